// Turning a show into a stored draft invoice: the next number, today's date and the due date, one
// labour line per priced day, a per-diem line and one line per expense.
import { formatDayLabel, plainNumber, type PricedItemKind } from '../billing';
import {
  addDays,
  createInvoice,
  formatMoney,
  loadProfile,
  nextInvoiceNumber,
  setShowStatus,
  todayISO,
  type CompanyProfile,
  type Expense,
  type InvoiceHeader,
  type LineItemInput,
  type Shift,
  type Show,
} from '../data';
import type { Navigate } from '../shell/nav';
import { categoryLabel } from './expenseForm';
import { daysText, isTravelDay, timeRangeText, type ShowFigures } from './showFigures';

/** What the show detail has loaded; typed but unsaved PO and per-diem text play no part. */
export interface LoadedShow {
  show: Show;
  shifts: readonly Shift[];
  expenses: readonly Expense[];
  figures: ShowFigures;
}

/** The text of one priced item inside a labour line's detail; unlike the show detail, no multipliers. */
export function billingLabel(kind: PricedItemKind, quantity: number, amount: number): string {
  const money = formatMoney(amount);
  const q = plainNumber(quantity);
  const texts: Record<PricedItemKind, string> = {
    day: `Day rate ${money}`,
    half_day: `Half day ${money}`,
    straight: `${q} hr straight ${money}`,
    ot: `${q} hr OT ${money}`,
    dt: `${q} hr DT ${money}`,
    travel_full: `Travel day (full) ${money}`,
    travel_half: `Travel day (half) ${money}`,
  };
  return texts[kind];
}

/** A show is invoiced from its priced days and its expenses; a per-diem rate alone is not enough. */
export function canInvoice({ figures, expenses }: Pick<LoadedShow, 'figures' | 'expenses'>): boolean {
  return figures.pricedDays.length > 0 || expenses.length > 0;
}

/** Payment terms in days: the profile's, or 30 without a profile or a value. */
export function paymentTerms(profile: CompanyProfile | null): number {
  const days = profile?.payment_terms_days;
  return typeof days === 'number' && Number.isFinite(days) ? days : 30;
}

export function invoiceHeaderFor(show: Show, invoiceNumber: string, issueDate: string, dueDate: string): InvoiceHeader {
  return {
    invoice_number: invoiceNumber,
    client_id: show.client_id,
    show_id: show.id,
    issue_date: issueDate,
    due_date: dueDate,
    notes: show.venue ? `${show.name} — ${show.venue}` : show.name,
    po_number: show.po_number ?? '',
  };
}

/** The lines in order: labour (one per priced day, by in time), per diem, expenses (by date, then id). */
export function invoiceLinesFor({ shifts, expenses, figures }: LoadedShow): LineItemInput[] {
  const byId = new Map(shifts.map((s) => [s.id, s]));
  const labour = figures.pricedDays.map((day): LineItemInput => {
    const shift = byId.get(day.shiftId)!;
    const items = day.items.map((item) => billingLabel(item.kind, item.quantity, item.amount)).join(' · ');
    return {
      description: formatDayLabel(day.date),
      role_name: day.roleName,
      time_range: timeRangeText(shift),
      hours: isTravelDay(shift) ? null : day.hoursWorked,
      detail: (day.turnaround ? 'Turnaround OT · ' : '') + items,
      section: 'labor',
      quantity: 1,
      unit: 'day',
      rate: day.total,
      amount: day.total,
    };
  });
  const perDiem: LineItemInput[] =
    figures.perDiemRate > 0 && figures.perDiemDays > 0
      ? [
          {
            description: `Per Diem — ${daysText(figures.perDiemDays)} @ ${formatMoney(figures.perDiemRate)}`,
            role_name: '',
            time_range: '',
            hours: null,
            detail: '',
            section: 'per_diem',
            quantity: figures.perDiemDays,
            unit: 'days',
            rate: figures.perDiemRate,
            amount: figures.perDiemAmount,
          },
        ]
      : [];
  const spent = expenses.map((e): LineItemInput => ({
    description:
      categoryLabel(e.category) + (e.note ? ` — ${e.note}` : '') + (e.expense_date ? ` · ${e.expense_date}` : ''),
    role_name: '',
    time_range: '',
    hours: null,
    detail: '',
    section: 'expense',
    quantity: 1,
    unit: 'flat',
    rate: e.amount,
    amount: e.amount,
  }));
  return [...labour, ...perDiem, ...spent];
}

/**
 * Stores the show's invoice and opens it. The number is taken before the invoice is stored and
 * stays taken if a later step fails; the show is marked invoiced only once its invoice is stored.
 */
export async function createInvoiceFromShow(loaded: LoadedShow, navigate: Navigate): Promise<void> {
  const profile = await loadProfile();
  const invoiceNumber = await nextInvoiceNumber();
  const issueDate = todayISO();
  const dueDate = addDays(issueDate, paymentTerms(profile));
  const id = await createInvoice(
    invoiceHeaderFor(loaded.show, invoiceNumber, issueDate, dueDate),
    invoiceLinesFor(loaded),
  );
  await setShowStatus(loaded.show.id, 'invoiced');
  navigate({ name: 'invoiceDetail', id });
}
