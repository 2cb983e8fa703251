// What the invoice detail's actions do beyond the store: export, e-mail and pay link. Each takes
// what the page loaded and answers the status text the page shows.
import { errorText } from '../components/errorText';
import {
  inDesktop,
  loadSmtpConfig,
  sendEmail,
  setInvoicePayLink,
  setInvoiceStatus,
  type Client,
  type CompanyProfile,
  type Invoice,
  type InvoiceLineItem,
} from '../data';
import { createPaymentLink } from '../payments';
import { loadPdfRenderer } from '../pdf/load';
import { emailMessage, SET_UP_EMAIL, smtpReady, type EmailForm } from './emailForm';
import { openMailApp } from './mailApp';
import { receiptAttachments } from './receipts';

/** An invoice ready to render: export and send do nothing without its profile and client. */
export interface Printable {
  invoice: Invoice;
  lines: readonly InvoiceLineItem[];
  profile: CompanyProfile;
  client: Client;
}

/** The PDF with its receipt pages where the user chooses (a download in the browser): its path or file name, null when cancelled. */
async function savePdf({ invoice, lines, profile, client }: Printable): Promise<string | null> {
  const receipts = await receiptAttachments(invoice);
  const { exportInvoicePdf } = await loadPdfRenderer();
  return exportInvoicePdf(invoice, lines, profile, client, receipts);
}

/** "Saved to …" with the path (or, in the browser, the file name); empty when the dialog was cancelled. */
export async function exportPdf(printable: Printable): Promise<string> {
  try {
    const saved = await savePdf(printable);
    return saved === null ? '' : `Saved to ${saved}`;
  } catch (error) {
    return `Export failed: ${errorText(error)}`;
  }
}

/** The dialog's status after a browser send: the mail app has the text, the user attaches the file. */
export const MAIL_APP_OPENED = 'The PDF was downloaded and your mail app opened — attach the PDF before sending.';

/**
 * How a send ended: e-mailed with the PDF attached (desktop), or the PDF downloaded and the mail
 * app opened (browser). `statusNotSaved` is the reason when the server took the message but the
 * draft could not then be marked as sent.
 */
export type SendResult = { kind: 'emailed'; statusNotSaved?: string } | { kind: 'mailApp' };

/** The page's line after a send the server accepted. */
export function emailedText(to: string, statusNotSaved?: string): string {
  if (statusNotSaved === undefined) return `Emailed to ${to} ✓`;
  return `Emailed to ${to} ✓ — but it could not be marked as sent: ${statusNotSaved}`;
}

/**
 * The mail app's address for the form: the recipient, then the subject and message, each encoded
 * whole (spaces as %20, line feeds as %0A), so that no character of theirs starts another field.
 * The recipient is encoded too, keeping only "@" and "," (the list separator) readable: an
 * address with "?", "&" or "#" in it must not add a Cc, a Bcc or cut the message off. No Cc.
 */
export function mailtoAddress(form: EmailForm): string {
  const to = encodeURIComponent(form.to).replace(/%40/g, '@').replace(/%2C/g, ',');
  return `mailto:${to}?subject=${encodeURIComponent(form.subject)}&body=${encodeURIComponent(form.body)}`;
}

/**
 * Sends the invoice with its PDF through the user's SMTP server and marks a draft as sent. Rejects
 * with an Error whose message is what the dialog shows: the missing settings, or "Send failed: "
 * and the reason (the host's text unchanged). Once the server has the message the send has
 * happened: a status write that fails then is answered, not thrown, so that the user is not led to
 * send it again. In a browser there is no SMTP: the PDF downloads, the mail app opens with the
 * form's text, and the invoice's status stays as it is.
 */
export async function sendInvoice(printable: Printable, form: EmailForm): Promise<SendResult> {
  if (!inDesktop) {
    try {
      const address = mailtoAddress(form);
      await savePdf(printable);
      openMailApp(address);
      return { kind: 'mailApp' };
    } catch (error) {
      throw new Error(`Send failed: ${errorText(error)}`, { cause: error });
    }
  }
  const config = await loadSmtpConfig();
  if (!smtpReady(config)) throw new Error(SET_UP_EMAIL);
  const { invoice, lines, profile, client } = printable;
  try {
    const receipts = await receiptAttachments(invoice);
    const { invoicePdfBase64 } = await loadPdfRenderer();
    const attachment = await invoicePdfBase64(invoice, lines, profile, client, receipts);
    await sendEmail(config, emailMessage(form, attachment));
  } catch (error) {
    throw new Error(`Send failed: ${errorText(error)}`, { cause: error });
  }
  if (invoice.status === 'draft') {
    try {
      await setInvoiceStatus(invoice.id, 'sent');
    } catch (error) {
      return { kind: 'emailed', statusNotSaved: errorText(error) };
    }
  }
  return { kind: 'emailed' };
}

/** The payment's description: the business name (the word "Invoice" without a profile), " — ", the number. */
export function payLinkDescription(invoice: Invoice, profile: CompanyProfile | null): string {
  return `${profile ? profile.business_name : 'Invoice'} — ${invoice.invoice_number}`;
}

/** Asks the hosted service for a card-payment link for the invoice's total and stores it on the invoice. */
export async function createPayLink(invoice: Invoice, profile: CompanyProfile | null): Promise<void> {
  const url = await createPaymentLink(invoice.total, payLinkDescription(invoice, profile));
  await setInvoicePayLink(invoice.id, url);
}
