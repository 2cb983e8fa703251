// Rendering an invoice and finding things in the result, for the layout tests.
import { expect } from 'vitest';
import type { Client, CompanyProfile, Invoice, InvoiceLineItem } from '../../data/types';
import { buildInvoicePdf, type ReceiptAttachment } from '../../pdf/invoicePdf';
import { clientWith, invoiceWith, lineWith, profileWith } from '../records';
import { readPdf, type Color, type PdfContent, type Shape, type TextRun } from './readPdf';

export interface Parts {
  invoice?: Partial<Invoice>;
  lines?: InvoiceLineItem[];
  profile?: Partial<CompanyProfile>;
  client?: Partial<Client>;
  receipts?: ReceiptAttachment[];
}

/** The invoice's PDF file, made from the parts given over the usual records. */
export async function renderBytes(parts: Parts = {}): Promise<Uint8Array> {
  const doc = await buildInvoicePdf(
    invoiceWith(parts.invoice),
    parts.lines ?? [lineWith()],
    profileWith(parts.profile),
    clientWith(parts.client),
    parts.receipts ?? [],
  );
  return new Uint8Array(doc.output('arraybuffer'));
}

export async function render(parts: Parts = {}): Promise<Doc> {
  return new Doc(await readPdf(await renderBytes(parts)));
}

export class Doc {
  constructor(readonly content: PdfContent) {}

  get pages() {
    return this.content.pages;
  }

  texts(page?: number): TextRun[] {
    return this.content.texts.filter((t) => page === undefined || t.page === page);
  }

  /** Every run whose text is exactly `str`. */
  all(str: string, page?: number): TextRun[] {
    return this.texts(page).filter((t) => t.str === str);
  }

  has(str: string, page?: number): boolean {
    return this.all(str, page).length > 0;
  }

  /** The one run whose text is exactly `str` (fails when there is none or several). */
  text(str: string, page?: number): TextRun {
    const found = this.all(str, page);
    expect(
      found.map((t) => t.str),
      `text ${JSON.stringify(str)}`,
    ).toEqual([str]);
    return found[0];
  }

  shapes(page?: number): Shape[] {
    return this.content.shapes.filter((s) => page === undefined || s.page === page);
  }

  /** Filled shapes with these bounds (±0.1). */
  shapesAt(left: number, top: number, right: number, bottom: number, page = 1): Shape[] {
    const near = (a: number, b: number) => Math.abs(a - b) <= 0.1;
    return this.shapes(page).filter(
      (s) => near(s.left, left) && near(s.top, top) && near(s.right, right) && near(s.bottom, bottom),
    );
  }
}

/** jsPDF writes colours with three decimals, so channels may be off by one or two. */
export function expectColor(actual: Color, expected: readonly number[], what = 'colour'): void {
  const ok = actual.every((c, i) => Math.abs(c - expected[i]) <= 2);
  expect(ok, `${what}: got ${actual.join(',')}, want ${expected.join(',')}`).toBe(true);
}

export interface Pen {
  x?: number;
  /** The right end of a right-aligned run (±1 for glyph widths). */
  right?: number;
  /** The middle of a centred run (±1). */
  center?: number;
  y?: number;
  font?: 'Helvetica' | 'Helvetica-Bold' | 'Helvetica-Oblique';
  size?: number;
  color?: readonly number[];
}

export function expectPen(run: TextRun, pen: Pen): void {
  const what = JSON.stringify(run.str);
  if (pen.x !== undefined) expect(run.x, `${what} x`).toBeCloseTo(pen.x, 1);
  if (pen.right !== undefined)
    expect(Math.abs(run.x + run.width - pen.right), `${what} right end ${run.x + run.width}`).toBeLessThanOrEqual(1);
  if (pen.center !== undefined)
    expect(Math.abs(run.x + run.width / 2 - pen.center), `${what} middle ${run.x + run.width / 2}`).toBeLessThanOrEqual(
      1,
    );
  if (pen.y !== undefined) expect(run.y, `${what} baseline`).toBeCloseTo(pen.y, 1);
  if (pen.font !== undefined) expect(run.font, `${what} font`).toBe(pen.font);
  if (pen.size !== undefined) expect(run.size, `${what} size`).toBeCloseTo(pen.size, 3);
  if (pen.color !== undefined) expectColor(run.color, pen.color, `${what} colour`);
}
