// Payment options: how clients pay. In browser mode the bank details are encrypted with a key made
// from the sign-in password; while no key opens them the card asks for that password instead.
import { Card, Field, Form, FormGrid, InputField, TextAreaField } from '../components';
import type { SaveButton } from './ProfileCards';
import type { ProfileForm } from './profileForm';

export interface KeyPrompt {
  /** "locked": stored details no key opens yet; "first": typed details wait for a key to be saved. */
  mode: 'locked' | 'first';
  password: string;
  unlocking: boolean;
  /** Why the last unlock failed, or "". */
  error: string;
  onPassword: (text: string) => void;
  onUnlock: () => void;
}

export interface PaymentCardProps {
  form: ProfileForm;
  inDesktop: boolean;
  /** Browser mode only, while the password is wanted. */
  keyPrompt: KeyPrompt | null;
  onChange: (patch: Partial<ProfileForm>) => void;
  /** The page's "Save": Enter in a one-line field of the card does what it does. */
  saveButton: SaveButton;
}

const INTRO =
  'How your clients can pay you. Anything you fill in appears in a “How to pay” section on your invoices (PDF and email). Leave blank to hide.';

export function PaymentCard({ form, inDesktop, keyPrompt, onChange, saveButton }: PaymentCardProps) {
  const text = (field: keyof ProfileForm) => ({
    value: String(form[field] ?? ''),
    onChange: (v: string) => onChange({ [field]: v }),
  });
  const locked = keyPrompt?.mode === 'locked';
  return (
    <Card title="Payment options" intro={INTRO}>
      <Form outsideButton={saveButton}>
        <h3>Check</h3>
        {/* Wide enough for a whole mailing address. */}
        <FormGrid minColumn={300}>
          <InputField label="Make checks payable to" placeholder={form.business_name} {...text('pay_check_to')} />
          <InputField
            label="Mail checks to (address)"
            placeholder="123 Main St, City, ST 00000"
            {...text('pay_check_address')}
          />
        </FormGrid>
        {locked ? (
          <>
            <h3>Bank transfer / ACH &amp; notes</h3>
            <UnlockForm prompt={keyPrompt}>
              🔒 Your bank details are encrypted and can&apos;t be read on this device yet. Enter your password to
              unlock them.
            </UnlockForm>
          </>
        ) : (
          <>
            <h3>Bank transfer / ACH</h3>
            <FormGrid>
              <InputField label="Bank name" {...text('pay_ach_bank')} />
              <InputField label="Account holder name" {...text('pay_ach_name')} />
              <InputField label="Routing number" {...text('pay_ach_routing')} />
              <InputField label="Account number" {...text('pay_ach_account')} />
            </FormGrid>
            <h3>Other</h3>
            <FormGrid>
              <TextAreaField
                label="Other payment notes (Zelle, Venmo, PayPal, etc.)"
                placeholder="Zelle: you@example.com · Venmo: @your-name"
                {...text('pay_other_notes')}
              />
            </FormGrid>
            {keyPrompt && (
              <div style={{ marginTop: 16 }}>
                <UnlockForm prompt={keyPrompt}>
                  🔒 Enter your password so your bank details can be encrypted before they&apos;re saved.
                </UnlockForm>
              </div>
            )}
          </>
        )}
      </Form>
      <p className="faint" style={{ marginTop: 14, marginBottom: 0 }}>
        {inDesktop
          ? 'Your data stays on this computer.'
          : "🔒 Your bank details and payment notes are encrypted in your browser before they're saved — stored only as unreadable ciphertext, so no one but you (not even us) can read them."}
      </p>
    </Card>
  );
}

function UnlockForm({ prompt, children }: { prompt: KeyPrompt; children: string | string[] }) {
  return (
    <>
      <p className="muted" style={{ marginTop: 0 }}>
        {children}
      </p>
      <div className="form-grid" style={{ alignItems: 'end' }}>
        <InputField
          label="Password"
          type="password"
          autoComplete="current-password"
          value={prompt.password}
          onChange={prompt.onPassword}
          onKeyDown={(e) => {
            if (e.key !== 'Enter') return;
            // Enter here unlocks, and never also saves the profile around it.
            e.preventDefault();
            if (prompt.password !== '' && !prompt.unlocking) prompt.onUnlock();
          }}
        />
        <Field label="">
          {() => (
            <button
              type="button"
              className="btn"
              style={{ alignSelf: 'flex-start' }}
              disabled={prompt.unlocking || prompt.password === ''}
              onClick={prompt.onUnlock}
            >
              {prompt.unlocking ? 'Unlocking…' : 'Unlock'}
            </button>
          )}
        </Field>
      </div>
      {prompt.error !== '' && (
        <p role="alert" style={{ color: 'var(--red)', fontSize: 13, marginBottom: 0 }}>
          {prompt.error}
        </p>
      )}
    </>
  );
}
