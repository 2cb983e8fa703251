// The drawing steps of the invoice document, top to bottom. Positions are points from the page's
// top-left corner; a text's position is its baseline's left end (right end, middle when aligned).
import { GState, type jsPDF } from 'jspdf';
import { autoTable, type CellInput, type UserOptions } from 'jspdf-autotable';
import { formatMoney } from '../data/money';
import type { Client, CompanyProfile, Invoice, InvoiceLineItem } from '../data/types';
import { drawCardBadges } from './badges';
import { BLACK, INK, RULE, grey, textColorOn, type RGB } from './color';
import { fitInto, imageFormat, loadImage, type DecodedImage } from './image';
import { formatLongDate, needsUnicodeFace, pdfText } from './text';
import { hasUnicodeFaces, registerUnicodeFace, type Face } from './unicodeFont';

export const PAGE_WIDTH = 612;
export const PAGE_HEIGHT = 792;
export const MARGIN = 48;
export const RIGHT = PAGE_WIDTH - MARGIN;
export const CONTENT_WIDTH = PAGE_WIDTH - 2 * MARGIN;
/** The lowest point a box may reach before it moves to a new page. */
export const BODY_LIMIT = PAGE_HEIGHT - 110;
/** Where the cursor starts on a new page. */
export const TOP = 56;

export interface Pens {
  doc: jsPDF;
  brand: RGB;
  onBrand: RGB;
}

/** The text as this document can print it: with the Unicode faces when they were loaded for it. */
function printed(doc: jsPDF, text: string, keepLineFeeds = false): string {
  return pdfText(text, keepLineFeeds, hasUnicodeFaces(doc));
}

/**
 * Sets the face for one text: Helvetica whenever it can draw the whole text, so such text prints
 * exactly as it always has, and the Unicode face of the same weight otherwise.
 */
function setFace(doc: jsPDF, face: Face, text: string): void {
  if (needsUnicodeFace(text)) {
    doc.setFont(registerUnicodeFace(doc, face), 'normal');
  } else {
    doc.setFont('helvetica', face);
  }
}

/** Writes one line of text; nothing for an empty text. */
export function put(
  doc: jsPDF,
  text: string,
  x: number,
  y: number,
  face: Face,
  size: number,
  color: RGB,
  align?: 'right' | 'center',
): void {
  const t = printed(doc, text);
  if (t === '') return;
  setFace(doc, face, t);
  doc.setFontSize(size);
  doc.setTextColor(color[0], color[1], color[2]);
  doc.text(t, x, y, align ? { align } : undefined);
}

function rule(doc: jsPDF, x1: number, y1: number, x2: number, y2: number, width: number, color: RGB) {
  doc.setLineWidth(width);
  doc.setDrawColor(color[0], color[1], color[2]);
  doc.line(x1, y1, x2, y2);
}

function joinParts(parts: Array<string | null | undefined>, separator: string): string {
  return parts
    .map((p) => (p ?? '').trim())
    .filter((p) => p !== '')
    .join(separator);
}

/** A logo or client logo: decoded when it is an image data URL, else (or when undecodable) none. */
export async function decodeLogo(dataUrl: string | null | undefined): Promise<DecodedImage | null> {
  if (!dataUrl || !dataUrl.startsWith('data:image')) return null;
  try {
    return await loadImage(dataUrl);
  } catch {
    return null;
  }
}

/** Draws an image; false when jsPDF cannot place it (the caller then lays out as without). */
function placeImage(doc: jsPDF, dataUrl: string, x: number, y: number, w: number, h: number): boolean {
  try {
    doc.addImage(dataUrl, imageFormat(dataUrl), x, y, w, h, undefined, 'FAST');
    return true;
  } catch {
    return false;
  }
}

export interface Logo {
  dataUrl: string;
  image: DecodedImage;
}

/** The full-width coloured band with the logo on the left and the business on the right. */
export function drawBandHeader(doc: jsPDF, profile: CompanyProfile, band: RGB, logo: Logo | null): number {
  // The band's text follows the band colour, which may come from the logo rather than the brand.
  const bandText = textColorOn(band);
  doc.setFillColor(band[0], band[1], band[2]);
  doc.rect(0, 0, PAGE_WIDTH, 96, 'F');
  if (logo) {
    const size = fitInto(logo.image, 230, 62);
    placeImage(doc, logo.dataUrl, MARGIN, (96 - size.height) / 2, size.width, size.height);
  }
  put(doc, profile.business_name, RIGHT, 34, 'bold', 15, bandText, 'right');
  const contact = [
    joinParts([profile.address1, profile.address2], ', '),
    joinParts([profile.city, profile.state, profile.zip], ', '),
    joinParts([profile.email, profile.phone], '   \u00b7   '),
  ].filter((line) => line !== '');
  contact.forEach((line, i) => put(doc, line, RIGHT, 50 + 12 * i, 'normal', 8.5, bandText, 'right'));
  return 96 + 34;
}

/** A thin brand stripe, the business on the left and the logo on the right. */
export function drawMinimalHeader(doc: jsPDF, profile: CompanyProfile, brand: RGB, logo: Logo | null): number {
  doc.setFillColor(brand[0], brand[1], brand[2]);
  doc.rect(0, 0, PAGE_WIDTH, 6, 'F');
  if (logo) {
    const size = fitInto(logo.image, 200, 84);
    placeImage(doc, logo.dataUrl, RIGHT - size.width, 40, size.width, size.height);
  }
  let y = TOP;
  put(doc, profile.business_name, MARGIN, y, 'bold', 16, BLACK);
  const contact = [
    profile.address1,
    profile.address2,
    joinParts([profile.city, profile.state, profile.zip], ', '),
    profile.email,
    profile.phone,
  ]
    .map((line) => (line ?? '').trim())
    .filter((line) => line !== '');
  for (const line of contact) {
    y += 14;
    put(doc, line, MARGIN, y, 'normal', 9.5, grey(90));
  }
  return y + 40;
}

/** "INVOICE", its number, and the amount due with the due date on the right; y is the title's baseline. */
export function drawTitle(pens: Pens, invoice: Invoice, y: number): number {
  const { doc, brand } = pens;
  put(doc, 'INVOICE', MARGIN, y, 'bold', 25, INK);
  put(doc, '#' + invoice.invoice_number, MARGIN, y + 16, 'normal', 10.5, grey(130));
  put(doc, 'A M O U N T   D U E', RIGHT, y - 14, 'bold', 7.5, grey(150), 'right');
  put(doc, formatMoney(invoice.total), RIGHT, y + 5, 'bold', 21, brand, 'right');
  const due = formatLongDate(invoice.due_date);
  if (due) put(doc, 'Due ' + due, RIGHT, y + 18, 'normal', 8.5, grey(130), 'right');
  y += 32;
  rule(doc, MARGIN, y, RIGHT, y, 0.8, RULE);
  return y + 24;
}

/** The client's block with the dates and PO number; y is the row of labels. */
export function drawBillTo(doc: jsPDF, invoice: Invoice, client: Client, clientLogo: Logo | null, y: number): number {
  const label = (text: string, x: number, align?: 'right') =>
    put(doc, text.toUpperCase(), x, y, 'bold', 7.5, grey(150), align);
  const po = invoice.po_number ?? '';
  label('Bill to', MARGIN);
  label('Issue date', MARGIN + 262);
  label('Due date', MARGIN + 368);
  if (po) label('PO #', RIGHT, 'right');

  const v = y + 14;
  put(doc, formatLongDate(invoice.issue_date), MARGIN + 262, v, 'normal', 9.5, grey(45));
  put(doc, formatLongDate(invoice.due_date), MARGIN + 368, v, 'normal', 9.5, grey(45));
  if (po) put(doc, po, RIGHT, v, 'normal', 9.5, grey(45), 'right');

  let companyLine = v;
  if (clientLogo) {
    const size = fitInto(clientLogo.image, 120, 30);
    if (placeImage(doc, clientLogo.dataUrl, MARGIN, y + 6, size.width, size.height)) {
      companyLine = y + 6 + size.height + 13;
    }
  }
  put(doc, client.company, MARGIN, companyLine, 'bold', 10.5, INK);

  const lines = [
    client.contact_name,
    client.address1,
    client.address2,
    joinParts([client.city, client.state, client.zip], ', '),
    client.email,
  ]
    .map((line) => (line ?? '').trim())
    .filter((line) => line !== '');
  let n = companyLine + 12;
  for (const line of lines) {
    put(doc, line, MARGIN, n, 'normal', 8.5, grey(110));
    n += 11;
  }
  if ((invoice.notes ?? '').trim()) {
    put(doc, 'Re: ' + invoice.notes, MARGIN, n + 2, 'italic', 8.5, grey(90));
    n += 14;
  }
  return Math.max(n, v + 12);
}

/** A faint rotated "PAID" behind the body of the first page. */
export function drawPaidMark(pens: Pens): void {
  const { doc, brand } = pens;
  try {
    doc.setPage(1);
    doc.saveGraphicsState();
    try {
      doc.setGState(new GState({ opacity: 0.08 }));
      doc.setFont('helvetica', 'bold');
      doc.setFontSize(120);
      doc.setTextColor(brand[0], brand[1], brand[2]);
      doc.text('PAID', PAGE_WIDTH / 2 - 130, PAGE_HEIGHT / 2 + 120, { angle: 30 });
    } finally {
      doc.restoreGraphicsState();
    }
  } catch {
    // The mark is decoration; the invoice is complete without it.
  }
}

export interface Sections {
  labor: InvoiceLineItem[];
  perDiem: InvoiceLineItem[];
  expense: InvoiceLineItem[];
}

export function splitSections(lines: readonly InvoiceLineItem[]): Sections {
  return {
    labor: lines.filter((l) => l.section === 'labor'),
    perDiem: lines.filter((l) => l.section === 'per_diem'),
    expense: lines.filter((l) => l.section === 'expense'),
  };
}

/** Plain day-rate lines read best as a four-column table; anything richer gets the detailed one. */
export function usesSimpleLayout(s: Sections): boolean {
  return (
    s.labor.length > 0 &&
    s.perDiem.length === 0 &&
    s.expense.length === 0 &&
    s.labor.every((l) => !l.role_name && !l.time_range && !l.detail && (l.hours === null || l.hours === undefined))
  );
}

function lastTableEnd(doc: jsPDF): number {
  return (doc as unknown as { lastAutoTable: { finalY: number } }).lastAutoTable.finalY;
}

/**
 * One table cell: a plain text for Helvetica, or the text with the Unicode family, which the
 * tables then also measure and wrap it with. `face` is the face its column is drawn in.
 */
function cellOf(doc: jsPDF) {
  return (text: string, face: Face = 'normal'): CellInput => {
    const t = printed(doc, text, true);
    if (!needsUnicodeFace(t)) return t;
    return { content: t, styles: { font: registerUnicodeFace(doc, face), fontStyle: 'normal' } };
  };
}

/** The line tables; y is the cursor below the bill-to block. */
export function drawLineTables(pens: Pens, sections: Sections, y: number): number {
  const { doc, brand, onBrand } = pens;
  const cell = cellOf(doc);
  const common: Partial<UserOptions> = {
    margin: { left: MARGIN, right: MARGIN, bottom: 78 },
    headStyles: {
      fillColor: [brand[0], brand[1], brand[2]],
      textColor: [onBrand[0], onBrand[1], onBrand[2]],
      fontStyle: 'bold',
    },
    theme: 'striped',
  };
  let first = true;
  const table = (options: UserOptions) => {
    autoTable(doc, { ...common, ...options, startY: first ? y + 20 : y });
    first = false;
    y = lastTableEnd(doc) + 16;
  };

  if (usesSimpleLayout(sections)) {
    table({
      head: [['Description', 'Qty', 'Rate', 'Amount']],
      body: sections.labor.map((l) => [
        cell(l.description),
        l.unit === 'flat' ? '1' : cell(`${l.quantity} ${l.unit}`),
        formatMoney(l.rate),
        formatMoney(l.amount),
      ]),
      styles: { font: 'helvetica', fontSize: 9.5, cellPadding: 6 },
      columnStyles: {
        1: { halign: 'right', cellWidth: 60 },
        2: { halign: 'right', cellWidth: 80 },
        3: { halign: 'right', cellWidth: 90 },
      },
    });
    return y;
  }

  if (sections.labor.length > 0) {
    table({
      head: [['Day', 'Role', 'In / Out', 'Hrs', 'Billing', 'Amount']],
      body: sections.labor.map((l) => [
        cell(l.description, 'bold'),
        cell(l.role_name),
        cell(l.time_range),
        l.hours === null || l.hours === undefined ? '\u2014' : String(l.hours),
        cell(l.detail),
        formatMoney(l.amount),
      ]),
      styles: { font: 'helvetica', fontSize: 8.5, cellPadding: 5 },
      columnStyles: {
        0: { cellWidth: 66, fontStyle: 'bold' },
        1: { cellWidth: 42 },
        2: { cellWidth: 106 },
        3: { cellWidth: 30, halign: 'right' },
        5: { cellWidth: 60, halign: 'right' },
      },
    });
  }
  const extras = [...sections.perDiem, ...sections.expense];
  if (extras.length > 0) {
    table({
      head: [['Per Diem & Expenses', 'Amount']],
      body: extras.map((l) => [cell(l.description), formatMoney(l.amount)]),
      styles: { font: 'helvetica', fontSize: 9, cellPadding: 5 },
      columnStyles: { 1: { cellWidth: 60, halign: 'right' } },
    });
  }
  return y;
}

export interface TotalsRow {
  label: string;
  amount: number;
}

const BOX_WIDTH = 252;

export function totalsBoxHeight(rows: number): number {
  return 17 * rows + 22;
}

/** The totals box on the right; the last row is the amount due. Moves to a new page when it would reach below the body. */
export function drawTotalsBox(pens: Pens, rows: TotalsRow[], y: number): number {
  const { doc, brand } = pens;
  const height = totalsBoxHeight(rows.length);
  const left = PAGE_WIDTH - MARGIN - BOX_WIDTH;
  if (y + height > BODY_LIMIT) {
    doc.addPage();
    y = TOP;
  }
  y += 6;
  doc.setFillColor(248, 249, 251);
  doc.setDrawColor(RULE[0], RULE[1], RULE[2]);
  doc.setLineWidth(0.8);
  doc.roundedRect(left, y, BOX_WIDTH, height, 7, 7, 'FD');

  const labelX = left + 13;
  const valueX = left + BOX_WIDTH - 13;
  let baseline = y + 22;
  rows.forEach((row, i) => {
    if (i === rows.length - 1) {
      rule(doc, labelX, baseline - 11, valueX, baseline - 11, 0.8, RULE);
      baseline += 3;
      put(doc, row.label, labelX, baseline, 'bold', 12.5, INK);
      put(doc, formatMoney(row.amount), valueX, baseline, 'bold', 12.5, brand, 'right');
    } else {
      put(doc, row.label, labelX, baseline, 'normal', 9.5, grey(90));
      put(doc, formatMoney(row.amount), valueX, baseline, 'normal', 9.5, grey(45), 'right');
    }
    baseline += 17;
  });
  return y + height;
}

export function howToPayHeight(hasPayLink: boolean, lines: number): number {
  return (hasPayLink ? 78 : 0) + 12 * lines + 28;
}

/** "How to pay": the online-payment panel when there is a link, then the payment lines. */
export function drawHowToPay(pens: Pens, payLink: string, lines: readonly string[], y: number): number {
  const { doc, brand, onBrand } = pens;
  if (y + howToPayHeight(payLink !== '', lines.length) > BODY_LIMIT) {
    doc.addPage();
    y = TOP;
  }
  y += 22;
  put(doc, 'How to pay', MARGIN, y, 'bold', 10.5, BLACK);
  y += 12;

  if (payLink) {
    doc.setFillColor(249, 250, 251);
    doc.setDrawColor(RULE[0], RULE[1], RULE[2]);
    doc.setLineWidth(0.8);
    doc.roundedRect(MARGIN, y, CONTENT_WIDTH, 60, 6, 6, 'FD');

    const button = { x: 64, y: y + 17, w: 150, h: 26 };
    doc.setFillColor(brand[0], brand[1], brand[2]);
    doc.roundedRect(button.x, button.y, button.w, button.h, 5, 5, 'F');
    put(doc, 'Pay this invoice online', button.x + button.w / 2, y + 33.5, 'bold', 11, onBrand, 'center');
    doc.link(button.x, button.y, button.w, button.h, { url: payLink });

    const side = button.x + button.w + 22;
    put(doc, 'Secure card payment \u2014 we accept:', side, y + 16, 'normal', 8, grey(110));
    drawCardBadges(doc, side, y + 22);

    // The badges leave the bold face set; the link text keeps it.
    const linkText = printed(doc, payLink);
    if (needsUnicodeFace(linkText)) setFace(doc, 'bold', linkText);
    doc.setFontSize(7.5);
    doc.setTextColor(130, 130, 130);
    doc.textWithLink(linkText, 64, y + 54, { url: payLink });
    y += 76;
  }

  for (const line of lines) {
    const heading = !line.startsWith('  ') && line.endsWith(':');
    put(doc, line, MARGIN, y, heading ? 'bold' : 'normal', 9.5, heading ? grey(60) : grey(90));
    y += 12;
  }
  return y;
}

/** The note at the bottom of the page; its last line always sits at the same baseline. */
export function drawFooterNote(doc: jsPDF, profile: CompanyProfile): void {
  const text =
    (profile.invoice_footer ?? '').trim() ||
    `Please remit payment within ${profile.payment_terms_days} days. Thank you!`;
  const lines = text.replace(/\r\n?/g, '\n').split('\n');
  const first = PAGE_HEIGHT - 62 - 11 * (lines.length - 1);
  lines.forEach((line, i) => put(doc, line, MARGIN, first + 11 * i, 'normal', 9, grey(120)));
}

export interface Receipt {
  label: string;
  dataUrl: string;
}

/** One page per receipt that can be decoded; an image that cannot be placed leaves its title alone. */
export async function addReceiptPages(doc: jsPDF, receipts: readonly Receipt[]): Promise<void> {
  for (const receipt of receipts) {
    let image: DecodedImage;
    try {
      image = await loadImage(receipt.dataUrl);
    } catch {
      continue;
    }
    doc.addPage();
    put(doc, 'Receipt \u2014 ' + receipt.label, MARGIN, 52, 'bold', 11, BLACK);
    const size = fitInto(image, CONTENT_WIDTH, PAGE_HEIGHT - 90 - 48);
    placeImage(doc, receipt.dataUrl, MARGIN, 70, size.width, size.height);
  }
}

/** The brand rule, the business name and "Page N of M" at the bottom of every page. */
export function drawPageFooters(pens: Pens, businessName: string): void {
  const { doc, brand } = pens;
  const pages = doc.getNumberOfPages();
  for (let page = 1; page <= pages; page++) {
    doc.setPage(page);
    rule(doc, MARGIN, PAGE_HEIGHT - 44, RIGHT, PAGE_HEIGHT - 44, 1.2, brand);
    put(doc, businessName, MARGIN, PAGE_HEIGHT - 30, 'normal', 8, grey(150));
    put(doc, `Page ${page} of ${pages}`, RIGHT, PAGE_HEIGHT - 30, 'normal', 8, grey(150), 'right');
  }
}
