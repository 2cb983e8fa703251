// The subtotal of one section of an invoice's lines: on the PDF and on the invoice detail, which
// shows it without loading the renderer.
import { roundMoney } from '../data/money';
import type { InvoiceLineItem, LineSection } from '../data/types';

/** The subtotal of one section of lines, in whole cents. */
export function sectionTotal(lines: readonly InvoiceLineItem[], section: LineSection | string): number {
  return roundMoney(lines.filter((l) => l.section === section).reduce((sum, l) => sum + (Number(l.amount) || 0), 0));
}
