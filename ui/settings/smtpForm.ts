// The e-mail card's form: the SMTP settings as typed, and a password that only ever holds what the
// user typed (the stored one never comes back from the host).
import { numberOf } from '../components';
import type { EmailMessage, SmtpConfig } from '../data';

export interface SmtpForm {
  host: string;
  /** As typed; stored as a number. */
  port: string;
  username: string;
  from_name: string;
  from_email: string;
  password: string;
}

export const DEFAULT_SMTP_PORT = 587;

export const defaultSmtpForm: Readonly<SmtpForm> = Object.freeze({
  host: '',
  port: String(DEFAULT_SMTP_PORT),
  username: '',
  from_name: '',
  from_email: '',
  password: '',
});

// The stored settings are read back as whatever JSON they hold; the form takes texts only.
const textOf = (value: unknown): string =>
  typeof value === 'string' ? value : typeof value === 'number' ? String(value) : '';

/** The form of stored settings, with an empty password. */
export function smtpFormFrom(config: SmtpConfig): SmtpForm {
  return {
    host: textOf(config.host),
    port: textOf(config.port),
    username: textOf(config.username),
    from_name: textOf(config.from_name),
    from_email: textOf(config.from_email),
    password: '',
  };
}

/** The port of the typed text: its number, or 587 when it is empty, 0 or not a number. */
export function smtpPort(text: string): number {
  const port = numberOf(text);
  return Number.isFinite(port) && port !== 0 ? port : DEFAULT_SMTP_PORT;
}

/** What is stored: the texts trimmed, the port as a number, never the password. */
export function smtpConfigFrom(form: SmtpForm): SmtpConfig {
  return {
    host: form.host.trim(),
    port: smtpPort(form.port),
    username: form.username.trim(),
    from_name: form.from_name.trim(),
    from_email: form.from_email.trim(),
  };
}

/** A test needs a host, a user name and a from address (spaces count as content). */
export function canSendTest(form: SmtpForm): boolean {
  return form.host !== '' && form.username !== '' && form.from_email !== '';
}

export const TEST_SUBJECT = 'Larkspan test email';
export const TEST_BODY = 'Your email settings work! Invoices you send will look like this, with the PDF attached.';

/** The test mail of saved settings: to the sender's own address, named "Larkspan" when no name is set. */
export function testEmail(saved: SmtpConfig): { config: SmtpConfig; message: EmailMessage } {
  return {
    config: { ...saved, from_name: saved.from_name === '' ? 'Larkspan' : saved.from_name },
    message: {
      to: saved.from_email,
      cc: null,
      subject: TEST_SUBJECT,
      body: TEST_BODY,
      attachment_name: null,
      attachment_b64: null,
    },
  };
}

/** The password field's label: it says so while a password is saved and none is typed. */
export function passwordLabel(passwordSaved: boolean, typed: string): string {
  return `Password ${passwordSaved && typed === '' ? '(saved ✓)' : ''}`;
}

/** Success texts carry a check mark. */
export function statusColor(status: string): string {
  return status.includes('✓') ? 'var(--green)' : 'var(--red)';
}
