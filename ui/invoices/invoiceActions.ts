// What the invoice detail's actions do beyond the store: export, e-mail and pay link. Each takes
// what the page loaded and answers the status text the page shows.
import { errorText } from '../components/errorText';
import {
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
import { receiptAttachments } from './receipts';

/** An invoice ready to render: export and send do nothing without its profile and client. */
export interface Printable {
  invoice: Invoice;
  lines: readonly InvoiceLineItem[];
  profile: CompanyProfile;
  client: Client;
}

/** "Saved to …" with the path (or, in the browser, the file name); empty when the dialog was cancelled. */
export async function exportPdf({ invoice, lines, profile, client }: Printable): Promise<string> {
  try {
    const receipts = await receiptAttachments(invoice);
    const { exportInvoicePdf } = await loadPdfRenderer();
    const saved = await exportInvoicePdf(invoice, lines, profile, client, receipts);
    return saved === null ? '' : `Saved to ${saved}`;
  } catch (error) {
    return `Export failed: ${errorText(error)}`;
  }
}

/**
 * Sends the invoice with its PDF through the user's SMTP server and marks a draft as sent. Rejects
 * with an Error whose message is what the dialog shows: the missing settings, or "Send failed: "
 * and the reason (the host's text unchanged). Browser mode's send, which downloads the PDF and
 * opens the mail app instead, is to branch off here.
 */
export async function sendInvoice({ invoice, lines, profile, client }: Printable, form: EmailForm): Promise<void> {
  const config = await loadSmtpConfig();
  if (!smtpReady(config)) throw new Error(SET_UP_EMAIL);
  try {
    const receipts = await receiptAttachments(invoice);
    const { invoicePdfBase64 } = await loadPdfRenderer();
    const attachment = await invoicePdfBase64(invoice, lines, profile, client, receipts);
    await sendEmail(config, emailMessage(form, attachment));
    if (invoice.status === 'draft') await setInvoiceStatus(invoice.id, 'sent');
  } catch (error) {
    throw new Error(`Send failed: ${errorText(error)}`);
  }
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
