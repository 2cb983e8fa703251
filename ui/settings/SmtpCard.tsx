// E-mail sending (desktop only): the SMTP settings, the password for the system keyring, a test mail.
import { Card, Form, FormGrid, InputField } from '../components';
import { canSendTest, passwordLabel, statusColor, type SmtpForm } from './smtpForm';

/** The example provider of the card's introduction. */
export const EXAMPLE_SMTP_HOST = 'smtp.gmail.com';
export const EXAMPLE_APP_PASSWORD_PAGE = 'https://myaccount.google.com/apppasswords';

export interface SmtpCardProps {
  form: SmtpForm;
  /** The business name, the sender name's placeholder. */
  businessName: string;
  /** A password is known to be in the keyring. */
  passwordSaved: boolean;
  status: string;
  sending: boolean;
  onChange: (patch: Partial<SmtpForm>) => void;
  onSave: () => void;
  onTest: () => void;
}

export function SmtpCard({
  form,
  businessName,
  passwordSaved,
  status,
  sending,
  onChange,
  onSave,
  onTest,
}: SmtpCardProps) {
  const text = (field: keyof SmtpForm) => ({ value: form[field], onChange: (v: string) => onChange({ [field]: v }) });
  return (
    <Card
      title="Email sending (SMTP)"
      intro={
        <>
          Send invoices straight from the app using your own email account. For Gmail use{' '}
          <code>{EXAMPLE_SMTP_HOST}</code>, port 587, and an{' '}
          <a href={EXAMPLE_APP_PASSWORD_PAGE} target="_blank" rel="noreferrer">
            app password
          </a>
          . Your password is stored in the system keychain, never in the app&apos;s database.
        </>
      }
    >
      <Form>
        <FormGrid>
          <InputField label="SMTP host" placeholder={EXAMPLE_SMTP_HOST} {...text('host')} />
          <InputField label="Port" type="number" placeholder="587" {...text('port')} />
          <InputField label="Username (usually your email)" {...text('username')} />
          <InputField
            label={passwordLabel(passwordSaved, form.password)}
            type="password"
            // Never offered to the engine's own password store.
            autoComplete="new-password"
            placeholder={passwordSaved ? '••••••••' : undefined}
            {...text('password')}
          />
          <InputField label="From name" placeholder={businessName} {...text('from_name')} />
          <InputField label="From email" {...text('from_email')} />
        </FormGrid>
        <div className="btn-row">
          <button type="submit" className="btn primary" onClick={onSave}>
            Save email settings
          </button>
          <button type="button" className="btn" disabled={sending || !canSendTest(form)} onClick={onTest}>
            {sending ? 'Sending…' : 'Send test email'}
          </button>
          {status !== '' && (
            <span role="status" style={{ color: statusColor(status) }}>
              {status}
            </span>
          )}
        </div>
      </Form>
    </Card>
  );
}
