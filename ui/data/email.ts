// The host's three e-mail commands. The SMTP password goes to the host's credential store and
// never comes back: the page can only ask whether one is saved for a user name.
import { invoke } from './ipc';
import type { EmailMessage, SmtpConfig } from './types';

/** Whether the credential store holds a readable password for this SMTP user name. */
export async function hasSmtpPassword(username: string): Promise<boolean> {
  return (await invoke<boolean>('has_smtp_password', { username })) === true;
}

/** Stores (or replaces) the password of this SMTP user name; rejects with the store's error text. */
export async function saveSmtpPassword(username: string, password: string): Promise<void> {
  await invoke('save_smtp_password', { username, password });
}

/** Sends one message through the user's SMTP server; rejects with the host's error text. */
export async function sendEmail(config: SmtpConfig, message: EmailMessage): Promise<void> {
  await invoke('send_invoice_email', { config, message });
}
