// The expense dialog's form, and the labels of the expense categories.
import { plainNumber } from '../billing/format';
import { numberOf } from '../components/input';
import type { Expense, ExpenseCategory, ExpenseInput } from '../data';

/** The categories in the order of the Type select, with their labels. */
export const expenseCategoryLabels: Readonly<Record<ExpenseCategory, string>> = Object.freeze({
  flight: 'Flight',
  ground: 'Ground Transport',
  hotel: 'Hotel',
  misc: 'Misc',
});

/** A stored category's label; a category this version does not know shows as stored. */
export function categoryLabel(category: string): string {
  return (expenseCategoryLabels as Record<string, string>)[category] ?? category;
}

export interface ExpenseForm {
  category: ExpenseCategory;
  note: string;
  amount: string;
  /** YYYY-MM-DD, or empty. */
  expense_date: string;
  /** An image as a data URL, or empty. */
  receipt_data: string;
}

export function defaultExpenseForm(today: string): ExpenseForm {
  return { category: 'flight', note: '', amount: '', expense_date: today, receipt_data: '' };
}

/** Editing starts from the stored expense; an undated one gets today's date. */
export function expenseFormFrom(expense: Expense, today: string): ExpenseForm {
  return {
    category: expense.category as ExpenseCategory,
    note: expense.note ?? '',
    amount: plainNumber(expense.amount),
    expense_date: expense.expense_date || today,
    receipt_data: expense.receipt_data ?? '',
  };
}

/** An expense needs an amount above 0; a misc one also a note that is more than spaces. */
export function canSaveExpense(form: ExpenseForm): boolean {
  return numberOf(form.amount) > 0 && (form.category !== 'misc' || form.note.trim() !== '');
}

/** What the store saves: the note untrimmed, the date as in the form (may be empty). */
export function expenseInputFrom(form: ExpenseForm, showId: number): ExpenseInput {
  return {
    show_id: showId,
    category: form.category,
    note: form.note,
    amount: numberOf(form.amount),
    expense_date: form.expense_date,
    receipt_data: form.receipt_data,
  };
}
