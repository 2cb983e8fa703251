// The invoice as a US-Letter PDF: built afresh from the records on every call, then saved to a
// file the user picks or handed over as base64 for an e-mail attachment.
import { jsPDF } from 'jspdf';
import { inDesktop, invoke } from '../data/ipc';
import type { Client, CompanyProfile, Invoice, InvoiceLineItem } from '../data/types';
import { parseHexColor, textColorOn } from './color';
import { cornerColor } from './image';
import {
  addReceiptPages,
  decodeLogo,
  drawBandHeader,
  drawBillTo,
  drawFooterNote,
  drawHowToPay,
  drawLineTables,
  drawMinimalHeader,
  drawPageFooters,
  drawPaidMark,
  drawTitle,
  drawTotalsBox,
  splitSections,
  type Pens,
  type TotalsRow,
} from './layout';
import { pdfFileName } from './fileName';
import { paymentLines } from './payment';
import { sectionTotal } from './sections';
import { needsUnicodeFace, pdfText, unicodeFamily, type Family } from './text';
import { attachUnicodeFaces, loadUnicodeFaces } from './unicodeFont';

/** One receipt image to print on a page of its own. */
export interface ReceiptAttachment {
  label: string;
  dataUrl: string;
}

/** The finished PDF for an e-mail: file name and standard padded base64 (no data-URL prefix). */
export interface PdfAttachment {
  filename: string;
  base64: string;
}

export { sectionTotal };

/** The Unicode families that the records' texts need beyond Helvetica (images are not text). */
function unicodeFamiliesFor(
  invoice: Invoice,
  lines: readonly InvoiceLineItem[],
  profile: CompanyProfile,
  client: Client,
  receipts: readonly ReceiptAttachment[],
): Family[] {
  const texts = (record: object) =>
    Object.entries(record)
      .filter(([key, value]) => key !== 'logo_data' && typeof value === 'string')
      .map(([, value]) => value as string);
  const families = new Set<Family>();
  for (const text of [invoice, ...lines, profile, client].flatMap(texts).concat(receipts.map((r) => r.label))) {
    const printed = pdfText(text, true, true);
    if (needsUnicodeFace(printed)) families.add(unicodeFamily(printed));
  }
  return [...families];
}

export async function buildInvoicePdf(
  invoice: Invoice,
  lines: readonly InvoiceLineItem[],
  profile: CompanyProfile,
  client: Client,
  receipts: readonly ReceiptAttachment[] = [],
): Promise<jsPDF> {
  const doc = new jsPDF({ unit: 'pt', format: 'letter' });
  // Only an invoice with such text fetches the faces; the rest prints as it always has.
  const families = unicodeFamiliesFor(invoice, lines, profile, client, receipts);
  if (families.length > 0) attachUnicodeFaces(doc, await loadUnicodeFaces(families));
  const brand = parseHexColor(profile.brand_color);
  const pens: Pens = { doc, brand, onBrand: textColorOn(brand) };

  const logo = await decodeLogo(profile.logo_data);
  let y: number;
  if (profile.header_style === 'band') {
    const band = profile.header_color === 'auto' && logo ? cornerColor(logo.image, brand) : brand;
    y = drawBandHeader(doc, profile, band, logo);
  } else {
    y = drawMinimalHeader(doc, profile, brand, logo);
  }

  y = drawTitle(pens, invoice, y);
  y = drawBillTo(doc, invoice, client, await decodeLogo(client.logo_data), y);
  if (invoice.status === 'paid') drawPaidMark(pens);

  const sections = splitSections(lines);
  y = drawLineTables(pens, sections, y);

  const rows: TotalsRow[] = [{ label: 'Labor subtotal', amount: sectionTotal(lines, 'labor') }];
  if (sections.perDiem.length > 0) rows.push({ label: 'Per diem subtotal', amount: sectionTotal(lines, 'per_diem') });
  if (sections.expense.length > 0) rows.push({ label: 'Expense subtotal', amount: sectionTotal(lines, 'expense') });
  rows.push({ label: 'Amount due', amount: invoice.total });
  y = drawTotalsBox(pens, rows, y);

  const payLink = invoice.pay_link ?? '';
  const payment = paymentLines(profile);
  if (payLink !== '' || payment.length > 0) drawHowToPay(pens, payLink, payment, y);

  drawFooterNote(doc, profile);
  await addReceiptPages(doc, receipts);
  drawPageFooters(pens, profile.business_name);
  return doc;
}

/**
 * The browser's download of a file, started before this returns (jsPDF's own save starts it a
 * task later, after whatever the caller does next, such as pointing the page at a mailto address).
 */
function download(blob: Blob, filename: string): void {
  const url = URL.createObjectURL(blob);
  const link = document.createElement('a');
  link.href = url;
  link.download = filename;
  link.rel = 'noopener';
  link.click();
  // The browser reads the file from the address just after the click; it is dropped well after that.
  setTimeout(() => URL.revokeObjectURL(url), 40_000);
}

/**
 * Saves the invoice where the user chooses: the path written, or null when the dialog was
 * cancelled. Outside the desktop app the browser downloads it and the file name is answered.
 */
export async function exportInvoicePdf(
  invoice: Invoice,
  lines: readonly InvoiceLineItem[],
  profile: CompanyProfile,
  client: Client,
  receipts: readonly ReceiptAttachment[] = [],
): Promise<string | null> {
  const doc = await buildInvoicePdf(invoice, lines, profile, client, receipts);
  const filename = pdfFileName(invoice.invoice_number);
  if (!inDesktop) {
    download(doc.output('blob'), filename);
    return filename;
  }
  const path = await invoke<string | null>('plugin:dialog|save', {
    options: { defaultPath: filename, filters: [{ name: 'PDF', extensions: ['pdf'] }] },
  });
  if (path === null || path === undefined) return null;
  const bytes = new Uint8Array(doc.output('arraybuffer'));
  await invoke('plugin:fs|write_file', bytes, { headers: { path: encodeURIComponent(path) } });
  return path;
}

/** The invoice PDF for an e-mail attachment. */
export async function invoicePdfBase64(
  invoice: Invoice,
  lines: readonly InvoiceLineItem[],
  profile: CompanyProfile,
  client: Client,
  receipts: readonly ReceiptAttachment[] = [],
): Promise<PdfAttachment> {
  const doc = await buildInvoicePdf(invoice, lines, profile, client, receipts);
  const dataUrl = doc.output('datauristring');
  return { filename: pdfFileName(invoice.invoice_number), base64: dataUrl.slice(dataUrl.indexOf(',') + 1) };
}
