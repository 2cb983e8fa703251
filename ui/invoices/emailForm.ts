// The e-mail dialog's form: how it is filled for an invoice, the hint under it, the colour of
// its status line, and the message that "Send" hands to the host.
import {
  formatMoney,
  type Client,
  type CompanyProfile,
  type EmailMessage,
  type Invoice,
  type SmtpConfig,
} from '../data';
import type { PdfAttachment } from '../pdf/invoicePdf';
import { pdfFileName } from '../pdf/fileName';
import { paymentLines } from '../pdf/payment';

export interface EmailForm {
  to: string;
  cc: string;
  subject: string;
  body: string;
}

export const SET_UP_EMAIL = 'Set up email first: My Company → Email sending (SMTP).';

export function emailSubject(invoice: Invoice): string {
  return (
    `Invoice ${invoice.invoice_number}` +
    (invoice.notes ? ` — ${invoice.notes}` : '') +
    (invoice.po_number ? ` (PO #${invoice.po_number})` : '')
  );
}

/** The message text: its lines joined by line feeds, with none after the last. */
export function emailBody(invoice: Invoice, client: Client | null, profile: CompanyProfile | null): string {
  const lines = [
    `Hi ${client ? client.contact_name || client.company : ''},`,
    '',
    `Please find attached invoice ${invoice.invoice_number}` +
      (invoice.notes ? ` for ${invoice.notes}` : '') +
      `. The total due is ${formatMoney(invoice.total)}, payable by ${invoice.due_date}.`,
    '',
  ];
  if (invoice.pay_link) lines.push('Pay online by card (Visa, Mastercard, Amex, Discover):', invoice.pay_link, '');
  const payment = profile ? paymentLines(profile) : [];
  if (payment.length > 0) lines.push('How to pay:', ...payment, '');
  lines.push('Thank you!', profile ? profile.business_name : '');
  if (profile?.phone) lines.push(profile.phone);
  return lines.join('\n');
}

/** The form as "✉ Email invoice" opens it. */
export function emailFormFor(invoice: Invoice, client: Client | null, profile: CompanyProfile | null): EmailForm {
  return { to: client?.email ?? '', cc: '', subject: emailSubject(invoice), body: emailBody(invoice, client, profile) };
}

/** The faint line under the form. */
export function emailHint(invoice: Invoice, desktop: boolean): string {
  if (!desktop)
    return 'In the browser version the PDF downloads and your mail app opens — attach the PDF before sending.';
  return `${pdfFileName(invoice.invoice_number)} will be attached automatically${invoice.status === 'draft' ? ' and the invoice marked as sent' : ''}.`;
}

/** The status line is red when it tells of a failure or of missing settings, green otherwise. */
export function emailStatusColour(status: string): string {
  return status.includes('failed') || status.includes('Set up') ? 'var(--red)' : 'var(--green)';
}

/** "Send" needs a recipient. */
export function canSend(form: EmailForm): boolean {
  return form.to.trim() !== '';
}

/** E-mail is set up when the stored settings name a server, a user and a sender address. */
export function smtpReady(config: SmtpConfig | null): config is SmtpConfig {
  return !!config && !!config.host && !!config.username && !!config.from_email;
}

/** To, subject and body as typed; a Cc of only spaces is no Cc. */
export function emailMessage(form: EmailForm, attachment: PdfAttachment): EmailMessage {
  return {
    to: form.to,
    cc: form.cc.trim() !== '' ? form.cc : null,
    subject: form.subject,
    body: form.body,
    attachment_name: attachment.filename,
    attachment_b64: attachment.base64,
  };
}
