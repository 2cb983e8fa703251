// The invoice editor's rows and header fields, every field as typed, and what saving makes of them.
import { plainNumber } from '../billing/format';
import { numberOf, readableNumber } from '../components/input';
import {
  roundMoney,
  type Invoice,
  type InvoiceHeader,
  type InvoiceLineItem,
  type LineItemInput,
  type LineSection,
} from '../data';

/** One row of the editor; every field is the text as typed. */
export interface LineForm {
  section: LineSection | string;
  description: string;
  role_name: string;
  time_range: string;
  /** Empty for none. */
  hours: string;
  detail: string;
  amount: string;
}

/** The header fields the editor changes. */
export type HeaderForm = Pick<InvoiceHeader, 'invoice_number' | 'issue_date' | 'due_date' | 'notes' | 'po_number'>;

/** One row per stored line, in the order given (the store's `sort_order`). */
export function lineFormsFrom(lines: readonly InvoiceLineItem[]): LineForm[] {
  return lines.map((l) => ({
    section: l.section,
    description: l.description,
    role_name: l.role_name,
    time_range: l.time_range,
    hours: l.hours === null || l.hours === undefined ? '' : plainNumber(l.hours),
    detail: l.detail,
    amount: plainNumber(l.amount),
  }));
}

export function headerFormFrom(invoice: Invoice): HeaderForm {
  const { invoice_number, issue_date, due_date, notes, po_number } = invoice;
  return { invoice_number, issue_date, due_date, notes, po_number };
}

/** A new row at the end: labour or expense (per-diem rows cannot be added). */
export function newLine(section: 'labor' | 'expense'): LineForm {
  return { section, description: '', role_name: '', time_range: '', hours: '', detail: '', amount: '0' };
}

const kept = (row: LineForm) => row.description.trim() !== '';

const readable = (row: LineForm) => readableNumber(row.amount) && readableNumber(row.hours);

/**
 * "New grand total": every row counts, those that saving drops too (an empty amount as 0); null
 * while an amount is not a number, which no total can count.
 */
export function editorTotal(rows: readonly LineForm[]): number | null {
  if (!rows.every((row) => readableNumber(row.amount))) return null;
  return roundMoney(rows.reduce((sum, row) => sum + numberOf(row.amount), 0));
}

/** Saving needs one row with a description, and every amount and hours a number or empty. */
export function canSaveLines(rows: readonly LineForm[]): boolean {
  return rows.some(kept) && rows.every(readable);
}

/** Hours are none when blank. */
function hoursOf(text: string): number | null {
  return text.trim() === '' ? null : numberOf(text);
}

/**
 * The rows with a description, each as one flat item: quantity 1, rate the typed amount, amount
 * that rounded to cents; the texts as typed.
 */
export function lineInputsFrom(rows: readonly LineForm[]): LineItemInput[] {
  return rows.filter(kept).map((row) => {
    const rate = numberOf(row.amount);
    return {
      description: row.description,
      quantity: 1,
      unit: 'flat',
      rate,
      amount: roundMoney(rate),
      section: row.section,
      detail: row.detail,
      role_name: row.role_name,
      time_range: row.time_range,
      hours: hoursOf(row.hours),
    };
  });
}

/** The store's header: the five fields as typed (untrimmed); client and show stay the invoice's. */
export function headerInputFrom(header: HeaderForm, invoice: Invoice): InvoiceHeader {
  return { ...header, client_id: invoice.client_id, show_id: invoice.show_id };
}
