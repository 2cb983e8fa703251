// The profile's cards: business details, invoicing defaults, invoice appearance and the tax profile.
import {
  Card,
  Field,
  Form,
  FormGrid,
  ImageFileInput,
  InputField,
  NumberField,
  SelectField,
  TextAreaField,
  type FormProps,
} from '../components';
import {
  FILING_STATUS_OPTIONS,
  footerHint,
  HEADER_COLOR_OPTIONS,
  HEADER_STYLE_OPTIONS,
  HOME_STATE_OPTIONS,
  pickerColor,
  STATE_OPTIONS,
  DEFAULT_BRAND_COLOR,
  type ProfileForm,
  type ProfileNumber,
} from './profileForm';

export interface ProfileCardProps {
  form: ProfileForm;
  onChange: (patch: Partial<ProfileForm>) => void;
  /** The page's "Save", below the cards: Enter in a one-line field of a card does what it does. */
  saveButton: SaveButton;
}

export type SaveButton = NonNullable<FormProps['outsideButton']>;

type TextField = { [K in keyof ProfileForm]-?: ProfileForm[K] extends string ? K : never }[keyof ProfileForm];

function binders({ form, onChange }: ProfileCardProps) {
  return {
    text: (field: TextField) => ({
      value: String(form[field] ?? ''),
      onChange: (v: string) => onChange({ [field]: v }),
    }),
    number: (field: ProfileNumber) => ({
      value: form[field],
      onChange: (v: string) => onChange({ [field]: v }),
    }),
  };
}

export function WelcomeCard({ inDesktop }: { inDesktop: boolean }) {
  return (
    <Card title="Welcome to Larkspan 👋" style={{ border: '1px solid var(--accent)' }}>
      <p className="muted" style={{ margin: 0 }}>
        Set up your business details below, then add your roles &amp; rates and your first client.{' '}
        {inDesktop
          ? 'Everything you enter stays on this computer — nothing is uploaded anywhere.'
          : 'Your data is stored in your own private account — no one else can see it.'}
      </p>
    </Card>
  );
}

export function BusinessCard(props: ProfileCardProps & { onLogoFile: (file: File) => void }) {
  const { form, onChange, onLogoFile } = props;
  const { text } = binders(props);
  return (
    <Card title="Business details">
      <Form outsideButton={props.saveButton}>
        <FormGrid>
          <InputField
            label="Business / your name *"
            placeholder="e.g. Jordan Rivera Audio LLC"
            {...text('business_name')}
          />
          <InputField label="Contact name" {...text('contact_name')} />
          <InputField label="Email" {...text('email')} />
          <InputField label="Phone" {...text('phone')} />
          <InputField label="Address line 1" {...text('address1')} />
          <InputField label="Address line 2" {...text('address2')} />
          <InputField label="City" {...text('city')} />
          <SelectField label="State" options={STATE_OPTIONS} {...text('state')} />
          <InputField label="ZIP" {...text('zip')} />
          <Field label="Logo (appears on invoices)">
            {(id) => (
              <>
                <ImageFileInput id={id} onFile={onLogoFile} />
                {form.logo_data !== '' && (
                  <img
                    src={form.logo_data}
                    alt="logo"
                    style={{
                      maxHeight: 48,
                      maxWidth: 160,
                      marginTop: 6,
                      objectFit: 'contain',
                      alignSelf: 'flex-start',
                    }}
                  />
                )}
              </>
            )}
          </Field>
          <Field
            label="Brand color (invoice accents)"
            hint="Used for the invoice title, totals, and the Pay Online button."
          >
            {(id) => (
              <div style={{ display: 'flex', alignItems: 'center', gap: 10 }}>
                <input
                  id={id}
                  type="color"
                  value={pickerColor(form.brand_color)}
                  onChange={(e) => onChange({ brand_color: e.target.value })}
                  style={{ width: 48, height: 38, padding: 2, cursor: 'pointer', flex: 'none' }}
                />
                <input
                  type="text"
                  aria-label="Brand color code"
                  placeholder={DEFAULT_BRAND_COLOR}
                  value={form.brand_color}
                  onChange={(e) => onChange({ brand_color: e.target.value })}
                  style={{ maxWidth: 120, minWidth: 0 }}
                />
              </div>
            )}
          </Field>
        </FormGrid>
      </Form>
    </Card>
  );
}

export function InvoicingCard(props: ProfileCardProps) {
  const { text, number } = binders(props);
  return (
    <Card title="Invoicing defaults">
      <Form outsideButton={props.saveButton}>
        <FormGrid>
          <NumberField label="Payment terms (days until due)" {...number('payment_terms_days')} />
          <InputField label="Invoice number prefix" {...text('invoice_prefix')} />
          <NumberField label="Next invoice number" {...number('next_invoice_number')} />
        </FormGrid>
      </Form>
    </Card>
  );
}

export function AppearanceCard(props: ProfileCardProps) {
  const { form } = props;
  const { text } = binders(props);
  return (
    <Card title="Invoice appearance" intro="Controls how your invoice PDF looks.">
      {/* Wide enough for the header styles' long names. */}
      <Form outsideButton={props.saveButton}>
        <FormGrid minColumn={340}>
          <SelectField label="Header style" options={HEADER_STYLE_OPTIONS} {...text('header_style')} />
          {form.header_style === 'band' && (
            <SelectField
              label="Header band color"
              options={HEADER_COLOR_OPTIONS}
              hint="“Match logo” blends the bar into your logo; for a transparent logo it uses your brand color."
              {...text('header_color')}
            />
          )}
          <TextAreaField
            label="Footer note (shown at the bottom of every invoice)"
            placeholder="e.g. Thanks for having me on the show! Net-30. Late payments accrue 1.5%/mo. EIN 12-3456789"
            hint={footerHint(form.payment_terms_days)}
            {...text('invoice_footer')}
          />
        </FormGrid>
      </Form>
    </Card>
  );
}

export function TaxCard(props: ProfileCardProps) {
  const { text } = binders(props);
  return (
    <Card
      title="Tax profile"
      intro="Used to estimate how much to set aside for taxes. Estimates only — not tax advice."
    >
      <Form outsideButton={props.saveButton}>
        <FormGrid minColumn={300}>
          <SelectField
            label="Home state (where you pay income tax)"
            options={HOME_STATE_OPTIONS}
            {...text('home_state')}
          />
          <SelectField label="Filing status" options={FILING_STATUS_OPTIONS} {...text('filing_status')} />
        </FormGrid>
      </Form>
    </Card>
  );
}
