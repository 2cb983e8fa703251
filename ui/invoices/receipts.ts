// The receipt pages of an invoice's PDF: the receipt images of its show's expenses as they are now.
import { formatMoney, listExpenses, type Expense, type Invoice } from '../data';
import type { ReceiptAttachment } from '../pdf/invoicePdf';
import { categoryLabel } from '../shows/expenseForm';

/** "Hotel — two nights ($240.00)": the category, the note when there is one, the amount. */
export function receiptLabel(expense: Expense): string {
  return `${categoryLabel(expense.category)}${expense.note ? ` — ${expense.note}` : ''} (${formatMoney(expense.amount)})`;
}

/** One page per expense of the invoice's show whose receipt is an image; none without a show. */
export async function receiptAttachments(invoice: Invoice): Promise<ReceiptAttachment[]> {
  if (invoice.show_id === null || invoice.show_id === undefined) return [];
  const expenses = await listExpenses(invoice.show_id);
  return expenses
    .filter((e) => (e.receipt_data ?? '').startsWith('data:image'))
    .map((e) => ({ label: receiptLabel(e), dataUrl: e.receipt_data }));
}
