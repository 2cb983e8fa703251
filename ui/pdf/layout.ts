// The drawing steps of the invoice document, top to bottom. Positions are points from the page's
// top-left corner; a text's position is its baseline's left end (right end, middle when aligned).
import { GState, type jsPDF } from 'jspdf';
import { autoTable, type CellInput, type Styles, type UserOptions } from 'jspdf-autotable';
import { formatMoney } from '../data/money';
import type { Client, CompanyProfile, Invoice, InvoiceLineItem } from '../data/types';
import { drawCardBadges } from './badges';
import { BLACK, INK, RULE, grey, textColorOn, type RGB } from './color';
import {
  dataUrlHead,
  fitInto,
  loadImage,
  orientedMatrix,
  orientedSize,
  readJpegInfo,
  sniffFormat,
  type DecodedImage,
} from './image';
import { formatLongDate, needsUnicodeFace, pdfText, unicodeFamily } from './text';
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
    doc.setFont(registerUnicodeFace(doc, face, unicodeFamily(text)), 'normal');
  } else {
    doc.setFont('helvetica', face);
  }
}

/** How far a one-line text may be set smaller before it is cut short instead. */
export const FIT_FLOOR = 0.7;
/** The least space between a text and its neighbour on the same line. */
export const GAP = 8;
const ELLIPSIS = '\u2026';
/**
 * jsPDF's Helvetica widths are rounded to tens of thousandths of the size ("0" 550, not 556);
 * readers draw with the true ones, up to about 1.2 % wider. A room is measured with that margin.
 */
const READER_WIDTH = 1.015;

/**
 * A line's width at `size` in the face set, as a reader draws it: without the kerning that jsPDF
 * counts in its measure but never writes into the file ("Ve" comes out 0.05 of the size narrower).
 */
function readerWidth(doc: jsPDF, text: string, size: number): number {
  return doc.getStringUnitWidth(text, { doKerning: false } as object) * size * READER_WIDTH;
}

/** Where a one-line text may reach: its width in points, and a tail that a cut keeps whole. */
export interface Room {
  width: number;
  /** Kept at the end when the text must be cut (a receipt title's amount). */
  keepTail?: RegExp;
}

/** The width of one line as `put` would draw it, at its full size. */
export function widthOf(doc: jsPDF, text: string, face: Face, size: number): number {
  const t = printed(doc, text);
  if (t === '') return 0;
  setFace(doc, face, t);
  return readerWidth(doc, t, size);
}

/**
 * The text and size that fit `room` with the face already set: the text as it is when it fits;
 * else set smaller, down to FIT_FLOOR of its size; past that cut at the end with "…" (before the
 * room's tail, when it has one). Never wrapped.
 */
function fitLine(doc: jsPDF, text: string, size: number, room: Room): { text: string; size: number } {
  const width = readerWidth(doc, text, size);
  if (width <= room.width) return { text, size };
  // Sizes in hundredths of a point, rounded down so that the text still fits.
  const floor = Math.round(size * FIT_FLOOR * 100) / 100;
  const shrunk = Math.floor(((size * room.width) / width) * 100) / 100;
  if (shrunk >= floor) return { text, size: shrunk };
  const tail = room.keepTail?.exec(text)?.[0] ?? '';
  const head = [...text.slice(0, text.length - tail.length)];
  const fits = (n: number) =>
    readerWidth(doc, head.slice(0, n).join('').trimEnd() + ELLIPSIS + tail, floor) <= room.width;
  // The longest start of the text that fits with the ellipsis (and the tail).
  let lo = 0;
  let hi = head.length;
  while (lo < hi) {
    const mid = (lo + hi + 1) >> 1;
    if (fits(mid)) lo = mid;
    else hi = mid - 1;
  }
  return { text: head.slice(0, lo).join('').trimEnd() + ELLIPSIS + tail, size: floor };
}

/**
 * Writes one line of text and answers the width drawn; nothing for an empty text. With a room, a
 * text wider than it is set smaller or cut short (`fitLine`); a text that fits is drawn as given.
 */
export function put(
  doc: jsPDF,
  text: string,
  x: number,
  y: number,
  face: Face,
  size: number,
  color: RGB,
  align?: 'right' | 'center',
  room?: Room,
): number {
  const t = printed(doc, text);
  if (t === '') return 0;
  setFace(doc, face, t);
  const fitted = room ? fitLine(doc, t, size, room) : { text: t, size };
  doc.setFontSize(fitted.size);
  doc.setTextColor(color[0], color[1], color[2]);
  const width = readerWidth(doc, fitted.text, fitted.size);
  if (align === 'right' && (fitted.size !== size || fitted.text !== t)) {
    // Set to fill its room: its right end placed by the width a reader draws it with.
    doc.text(fitted.text, x - width, y);
  } else {
    doc.text(fitted.text, x, y, align ? { align } : undefined);
  }
  return width;
}

/** Whether two texts' lines, each given by its baseline and size, share any height. */
function linesMeet(baseline: number, size: number, top: number, bottom: number): boolean {
  // Helvetica's capitals rise about 0.72 of the size; descenders fall about 0.22.
  return baseline - 0.75 * size < bottom && baseline + 0.25 * size > top;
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

/** An image ready for the document: decoded, its size as it shows, and what to embed. */
export interface PdfImage {
  image: DecodedImage;
  /** The size as the screen shows it (a JPEG's EXIF orientation applied), in pixels. */
  width: number;
  height: number;
  /** PNG or JPEG bytes for the file, with the orientation to draw them in; null when there are none. */
  embed: { dataUrl: string; format: 'PNG' | 'JPEG'; orientation: number } | null;
}

/** The longest side an image re-encoded for the document gets, as the stored receipts have at most. */
const ENCODED_SIDE = 1600;

/**
 * Decodes an image for the document; null when it cannot be decoded. PNG and JPEG go in as they
 * are stored (a JPEG drawn in its EXIF orientation); any other format is drawn by the decoder into
 * a PNG (logos, which may be transparent) or a JPEG (receipts), as a PDF holds no other kind.
 */
export async function prepareImage(dataUrl: string, kind: 'logo' | 'receipt'): Promise<PdfImage | null> {
  let image: DecodedImage;
  try {
    image = await loadImage(dataUrl);
  } catch {
    return null;
  }
  const format = sniffFormat(dataUrlHead(dataUrl, 8));
  if (format === 'JPEG') {
    // The frame header is near the start; a JPEG whose EXIF runs past 64 KiB is read whole.
    const info = readJpegInfo(dataUrlHead(dataUrl, 1 << 16)!) ?? readJpegInfo(dataUrlHead(dataUrl)!);
    if (!info) return { image, width: image.width, height: image.height, embed: null };
    return { image, ...orientedSize(info), embed: { dataUrl, format, orientation: info.orientation } };
  }
  if (format === 'PNG')
    return { image, width: image.width, height: image.height, embed: { dataUrl, format, orientation: 1 } };
  const wanted: 'PNG' | 'JPEG' = kind === 'logo' ? 'PNG' : 'JPEG';
  let encoded: string | null;
  try {
    encoded = image.encode?.(wanted, ENCODED_SIDE) ?? null;
  } catch {
    encoded = null; // a canvas the engine will not read back
  }
  const embed =
    encoded && sniffFormat(dataUrlHead(encoded, 8)) === wanted
      ? { dataUrl: encoded, format: wanted, orientation: 1 }
      : null;
  return { image, width: image.width, height: image.height, embed };
}

/** A logo or client logo: decoded when it is an image data URL, else (or when undecodable) none. */
export async function decodeLogo(dataUrl: string | null | undefined): Promise<PdfImage | null> {
  if (!dataUrl || !dataUrl.startsWith('data:image')) return null;
  return prepareImage(dataUrl, 'logo');
}

/**
 * Draws an image as it shows, fitted to w × h at (x, y); false when there is nothing to embed or
 * jsPDF cannot place it (the caller then lays out as without).
 */
function placeImage(doc: jsPDF, img: PdfImage, x: number, y: number, w: number, h: number): boolean {
  if (!img.embed) return false;
  const { dataUrl, format, orientation } = img.embed;
  try {
    if (orientation === 1) {
      doc.addImage(dataUrl, format, x, y, w, h, undefined, 'FAST');
      return true;
    }
    // Turned or mirrored: the unit square drawn through the orientation's matrix.
    doc.saveGraphicsState();
    try {
      doc.setCurrentTransformationMatrix(
        doc.Matrix(
          ...(orientedMatrix(orientation, x, y, w, h, PAGE_HEIGHT).map((v) => +v.toFixed(4)) as [
            number,
            number,
            number,
            number,
            number,
            number,
          ]),
        ),
      );
      doc.addImage(dataUrl, format, 0, PAGE_HEIGHT - 1, 1, 1, undefined, 'FAST');
    } finally {
      doc.restoreGraphicsState();
    }
    return true;
  } catch {
    return false;
  }
}

/** The full-width coloured band with the logo on the left and the business on the right. */
export function drawBandHeader(doc: jsPDF, profile: CompanyProfile, band: RGB, logo: PdfImage | null): number {
  // The band's text follows the band colour, which may come from the logo rather than the brand.
  const bandText = textColorOn(band);
  doc.setFillColor(band[0], band[1], band[2]);
  doc.rect(0, 0, PAGE_WIDTH, 96, 'F');
  // The lines on the right stop short of a logo that stands beside them.
  let logoBox: { right: number; top: number; bottom: number } | null = null;
  if (logo) {
    const size = fitInto(logo, 230, 62);
    const top = (96 - size.height) / 2;
    if (placeImage(doc, logo, MARGIN, top, size.width, size.height))
      logoBox = { right: MARGIN + size.width, top, bottom: top + size.height };
  }
  const room = (baseline: number, size: number): Room => ({
    width: RIGHT - (logoBox && linesMeet(baseline, size, logoBox.top, logoBox.bottom) ? logoBox.right + GAP : MARGIN),
  });
  put(doc, profile.business_name, RIGHT, 34, 'bold', 15, bandText, 'right', room(34, 15));
  const contact = [
    joinParts([profile.address1, profile.address2], ', '),
    joinParts([profile.city, profile.state, profile.zip], ', '),
    joinParts([profile.email, profile.phone], '   \u00b7   '),
  ].filter((line) => line !== '');
  contact.forEach((line, i) =>
    put(doc, line, RIGHT, 50 + 12 * i, 'normal', 8.5, bandText, 'right', room(50 + 12 * i, 8.5)),
  );
  return 96 + 34;
}

/** A thin brand stripe, the business on the left and the logo on the right. */
export function drawMinimalHeader(doc: jsPDF, profile: CompanyProfile, brand: RGB, logo: PdfImage | null): number {
  doc.setFillColor(brand[0], brand[1], brand[2]);
  doc.rect(0, 0, PAGE_WIDTH, 6, 'F');
  // The lines on the left stop short of a logo that stands beside them.
  let logoBox: { left: number; top: number; bottom: number } | null = null;
  if (logo) {
    const size = fitInto(logo, 200, 84);
    if (placeImage(doc, logo, RIGHT - size.width, 40, size.width, size.height))
      logoBox = { left: RIGHT - size.width, top: 40, bottom: 40 + size.height };
  }
  const room = (baseline: number, size: number): Room => ({
    width: (logoBox && linesMeet(baseline, size, logoBox.top, logoBox.bottom) ? logoBox.left - GAP : RIGHT) - MARGIN,
  });
  let y = TOP;
  put(doc, profile.business_name, MARGIN, y, 'bold', 16, BLACK, undefined, room(y, 16));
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
    put(doc, line, MARGIN, y, 'normal', 9.5, grey(90), undefined, room(y, 9.5));
  }
  return y + 40;
}

/** "INVOICE", its number, and the amount due with the due date on the right; y is the title's baseline. */
export function drawTitle(pens: Pens, invoice: Invoice, y: number): number {
  const { doc, brand } = pens;
  const invoiceWidth = put(doc, 'INVOICE', MARGIN, y, 'bold', 25, INK);
  const amountText = formatMoney(invoice.total);
  const amountRoom = { width: CONTENT_WIDTH - invoiceWidth - GAP };
  const dueDate = formatLongDate(invoice.due_date);
  const dueText = dueDate ? 'Due ' + dueDate : '';
  const dueRoom = { width: CONTENT_WIDTH / 2 };
  // The number on the left gives way to the amount and the due date on the right.
  const right = Math.max(
    Math.min(widthOf(doc, amountText, 'bold', 21), amountRoom.width),
    Math.min(widthOf(doc, dueText, 'normal', 8.5), dueRoom.width),
  );
  put(doc, '#' + invoice.invoice_number, MARGIN, y + 16, 'normal', 10.5, grey(130), undefined, {
    width: CONTENT_WIDTH - right - GAP,
  });
  put(doc, 'A M O U N T   D U E', RIGHT, y - 14, 'bold', 7.5, grey(150), 'right');
  put(doc, amountText, RIGHT, y + 5, 'bold', 21, brand, 'right', amountRoom);
  if (dueText) put(doc, dueText, RIGHT, y + 18, 'normal', 8.5, grey(130), 'right', dueRoom);
  y += 32;
  rule(doc, MARGIN, y, RIGHT, y, 0.8, RULE);
  return y + 24;
}

/** The client's block with the dates and PO number; y is the row of labels. */
export function drawBillTo(
  doc: jsPDF,
  invoice: Invoice,
  client: Client,
  clientLogo: PdfImage | null,
  y: number,
): number {
  const label = (text: string, x: number, align?: 'right') =>
    put(doc, text.toUpperCase(), x, y, 'bold', 7.5, grey(150), align);
  const po = invoice.po_number ?? '';
  label('Bill to', MARGIN);
  label('Issue date', MARGIN + 262);
  label('Due date', MARGIN + 368);
  if (po) label('PO #', RIGHT, 'right');

  const v = y + 14;
  const issueX = MARGIN + 262;
  const dueX = MARGIN + 368;
  put(doc, formatLongDate(invoice.issue_date), issueX, v, 'normal', 9.5, grey(45), undefined, {
    width: dueX - issueX - GAP,
  });
  // With a PO number the due date keeps room for a short one beside it, and the number gets the rest.
  const dueWidth = put(doc, formatLongDate(invoice.due_date), dueX, v, 'normal', 9.5, grey(45), undefined, {
    width: (po ? RIGHT - 48 : RIGHT) - dueX - GAP,
  });
  if (po) put(doc, po, RIGHT, v, 'normal', 9.5, grey(45), 'right', { width: RIGHT - dueX - dueWidth - GAP });

  let companyLine = v;
  if (clientLogo) {
    const size = fitInto(clientLogo, 120, 30);
    if (placeImage(doc, clientLogo, MARGIN, y + 6, size.width, size.height)) {
      companyLine = y + 6 + size.height + 13;
    }
  }
  // Level with the dates, the company stops short of the issue date.
  const companyRoom = linesMeet(companyLine, 10.5, v - 0.75 * 9.5, v + 0.25 * 9.5)
    ? issueX - GAP - MARGIN
    : CONTENT_WIDTH;
  put(doc, client.company, MARGIN, companyLine, 'bold', 10.5, INK, undefined, { width: companyRoom });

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
    put(doc, line, MARGIN, n, 'normal', 8.5, grey(110), undefined, { width: CONTENT_WIDTH });
    n += 11;
  }
  if ((invoice.notes ?? '').trim()) {
    put(doc, 'Re: ' + invoice.notes, MARGIN, n + 2, 'italic', 8.5, grey(90), undefined, { width: CONTENT_WIDTH });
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

/** One table's pen: its size, its cells' padding and each column's width. */
interface TablePen {
  size: number;
  padding: number;
  widths: readonly number[];
}

/**
 * One table cell of column `column`: a plain text for Helvetica, or the text with the Unicode
 * family, which the tables then also measure and wrap it with. `face` is the face its column is
 * drawn in. A word wider than its column is set smaller, to FIT_FLOOR of the size, before the
 * table would break it; a number (`whole`) is set as small as it must be to stay on one line.
 * A smaller cell keeps its row's baseline.
 */
function cellOf(doc: jsPDF, pen: TablePen) {
  return (text: string, column: number, face: Face = 'normal', whole = false): CellInput => {
    const t = printed(doc, text, true);
    const unicode = needsUnicodeFace(t);
    const styles: Partial<Styles> = unicode
      ? { font: registerUnicodeFace(doc, face, unicodeFamily(t)), fontStyle: 'normal' }
      : {};
    if (unicode) doc.setFont(styles.font!, 'normal');
    else doc.setFont('helvetica', face);
    const room = pen.widths[column] - 2 * pen.padding;
    const words = whole ? t.split('\n') : t.split(/\s+/);
    const widest = Math.max(0, ...words.map((w) => doc.getStringUnitWidth(w) * pen.size));
    // A hair under the room: the tables break a text that reaches it exactly.
    const fits = room - 0.01;
    if (widest > fits) {
      const shrunk = Math.floor(((pen.size * fits) / widest) * 100) / 100;
      const size = whole ? shrunk : Math.max(Math.round(pen.size * FIT_FLOOR * 100) / 100, shrunk);
      // autotable puts the first baseline 0.85 of the size below the padding.
      styles.fontSize = size;
      styles.cellPadding = {
        top: Math.round((pen.padding + 0.85 * (pen.size - size)) * 1000) / 1000,
        right: pen.padding,
        bottom: pen.padding,
        left: pen.padding,
      };
    }
    return Object.keys(styles).length === 0 ? t : { content: t, styles };
  };
}

/** The detailed labour table's columns: Day, Role, In / Out, Hrs, Billing (the rest), Amount. */
const LABOUR_WIDTHS = [66, 42, 106, 30, CONTENT_WIDTH - 66 - 42 - 106 - 30 - 60, 60];
/** The simple table's columns: Description (the rest), Qty, Rate, Amount. */
const SIMPLE_WIDTHS = [CONTENT_WIDTH - 60 - 80 - 90, 60, 80, 90];
/** The per-diem and expense table's columns: the description (the rest), Amount. */
const EXTRAS_WIDTHS = [CONTENT_WIDTH - 60, 60];

/** The line tables; y is the cursor below the bill-to block. */
export function drawLineTables(pens: Pens, sections: Sections, y: number): number {
  const { doc, brand, onBrand } = pens;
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
    const cell = cellOf(doc, { size: 9.5, padding: 6, widths: SIMPLE_WIDTHS });
    table({
      head: [['Description', 'Qty', 'Rate', 'Amount']],
      body: sections.labor.map((l) => [
        cell(l.description, 0),
        l.unit === 'flat' ? '1' : cell(`${l.quantity} ${l.unit}`, 1),
        cell(formatMoney(l.rate), 2, 'normal', true),
        cell(formatMoney(l.amount), 3, 'normal', true),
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
    const cell = cellOf(doc, { size: 8.5, padding: 5, widths: LABOUR_WIDTHS });
    table({
      head: [['Day', 'Role', 'In / Out', 'Hrs', 'Billing', 'Amount']],
      body: sections.labor.map((l) => [
        cell(l.description, 0, 'bold'),
        cell(l.role_name, 1),
        cell(l.time_range, 2),
        l.hours === null || l.hours === undefined ? '\u2014' : cell(String(l.hours), 3, 'normal', true),
        cell(l.detail, 4),
        cell(formatMoney(l.amount), 5, 'normal', true),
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
    const cell = cellOf(doc, { size: 9, padding: 5, widths: EXTRAS_WIDTHS });
    table({
      head: [['Per Diem & Expenses', 'Amount']],
      body: extras.map((l) => [cell(l.description, 0), cell(formatMoney(l.amount), 1, 'normal', true)]),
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

    // The badges leave the bold face set; the link text keeps it, and stays inside the panel.
    const linkText = printed(doc, payLink);
    if (needsUnicodeFace(linkText)) setFace(doc, 'bold', linkText);
    const fitted = fitLine(doc, linkText, 7.5, { width: RIGHT - 16 - 64 });
    doc.setFontSize(fitted.size);
    doc.setTextColor(130, 130, 130);
    doc.textWithLink(fitted.text, 64, y + 54, { url: payLink });
    y += 76;
  }

  for (const line of lines) {
    const heading = !line.startsWith('  ') && line.endsWith(':');
    put(doc, line, MARGIN, y, heading ? 'bold' : 'normal', 9.5, heading ? grey(60) : grey(90), undefined, {
      width: CONTENT_WIDTH,
    });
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
  lines.forEach((line, i) =>
    put(doc, line, MARGIN, first + 11 * i, 'normal', 9, grey(120), undefined, { width: CONTENT_WIDTH }),
  );
}

export interface Receipt {
  label: string;
  dataUrl: string;
}

/** One page per receipt that can be decoded; an image that cannot be placed leaves its title alone. */
export async function addReceiptPages(doc: jsPDF, receipts: readonly Receipt[]): Promise<void> {
  for (const receipt of receipts) {
    const image = await prepareImage(receipt.dataUrl, 'receipt');
    if (!image) continue;
    doc.addPage();
    // A long note gives way before the amount at the title's end.
    put(doc, 'Receipt \u2014 ' + receipt.label, MARGIN, 52, 'bold', 11, BLACK, undefined, {
      width: CONTENT_WIDTH,
      keepTail: RECEIPT_AMOUNT,
    });
    const size = fitInto(image, CONTENT_WIDTH, PAGE_HEIGHT - 90 - 48);
    placeImage(doc, image, MARGIN, 70, size.width, size.height);
  }
}

/** The amount that ends a receipt's label, " ($38.20)". */
const RECEIPT_AMOUNT = / \(-?\$[\d,]+\.\d{2}\)$/;

/** The brand rule, the business name and "Page N of M" at the bottom of every page. */
export function drawPageFooters(pens: Pens, businessName: string): void {
  const { doc, brand } = pens;
  const pages = doc.getNumberOfPages();
  for (let page = 1; page <= pages; page++) {
    doc.setPage(page);
    rule(doc, MARGIN, PAGE_HEIGHT - 44, RIGHT, PAGE_HEIGHT - 44, 1.2, brand);
    const count = `Page ${page} of ${pages}`;
    put(doc, businessName, MARGIN, PAGE_HEIGHT - 30, 'normal', 8, grey(150), undefined, {
      width: CONTENT_WIDTH - widthOf(doc, count, 'normal', 8) - GAP,
    });
    put(doc, count, RIGHT, PAGE_HEIGHT - 30, 'normal', 8, grey(150), 'right');
  }
}
