// What the show detail derives from its data: the priced days, the per-diem days and the totals,
// and the texts of a day as the page and its invoice show them.
import {
  computeShifts,
  formatClockTime,
  plainNumber,
  pricingRules,
  sumShiftTotals,
  type BillableShift,
  type PricedItem,
  type PricedItemKind,
  type RateRules,
  type ShiftBilling,
} from '../billing';
import { formatMoney, roundMoney, type Expense, type Role, type Shift, type Show } from '../data';
import { dateOf, parseLocalDateTime } from './localTime';

export interface ShowFigures {
  /** The days whose role is active, priced, in the engine's order (by in time). */
  pricedDays: ShiftBilling[];
  labourTotal: number;
  /** Distinct start dates of every stored day, whatever its role or type. */
  perDiemDays: number;
  /** The stored rate (never the text being typed), 0 when absent. */
  perDiemRate: number;
  perDiemAmount: number;
  expenseTotal: number;
  showTotal: number;
}

const mealHours = (shift: Shift) => (shift.lunch_hours ?? 0) + (shift.dinner_hours ?? 0);

/** The engine's input: the days whose role is among the active roles, each with its role's rates. */
export function billableShifts(shifts: readonly Shift[], activeRoles: readonly Role[]): BillableShift[] {
  const roles = new Map(activeRoles.map((r) => [r.id, r]));
  return shifts.flatMap((shift) => {
    const role = roles.get(shift.role_id);
    if (!role) return [];
    return [
      {
        id: shift.id,
        inTime: parseLocalDateTime(shift.in_time),
        outTime: parseLocalDateTime(shift.out_time),
        roleName: role.name,
        dayRate: role.day_rate,
        halfDayRate: role.half_day_rate,
        dayType: shift.day_type,
        breakHours: mealHours(shift),
      },
    ];
  });
}

/** Days on distinct calendar dates: two days on one date count once, a night counts for its start date. */
export function perDiemDayCount(shifts: readonly Shift[]): number {
  return new Set(shifts.map((s) => dateOf(s.in_time))).size;
}

export function showFigures(
  show: Show,
  shifts: readonly Shift[],
  activeRoles: readonly Role[],
  rules: RateRules,
  expenses: readonly Expense[],
): ShowFigures {
  const pricedDays = computeShifts(billableShifts(shifts, activeRoles), rules);
  const labourTotal = sumShiftTotals(pricedDays);
  const perDiemDays = perDiemDayCount(shifts);
  const perDiemRate = show.per_diem_rate ?? 0;
  const perDiemAmount = roundMoney(perDiemRate * perDiemDays);
  const expenseTotal = roundMoney(expenses.reduce((sum, e) => sum + e.amount, 0));
  return {
    pricedDays,
    labourTotal,
    perDiemDays,
    perDiemRate,
    perDiemAmount,
    expenseTotal,
    showTotal: roundMoney(labourTotal + perDiemAmount + expenseTotal),
  };
}

const TRAVEL_TEXT: Record<string, string> = { travel_full: 'Travel (full)', travel_half: 'Travel (half)' };

export const isTravelDay = (shift: Shift) => Object.hasOwn(TRAVEL_TEXT, shift.day_type);

function clockRange(shift: Shift): string {
  return `${formatClockTime(parseLocalDateTime(shift.in_time))} – ${formatClockTime(parseLocalDateTime(shift.out_time))}`;
}

/** The "In / Out" cell: "Travel (full)", or "8:00 AM – 8:00 PM · −1 hr meals". */
export function inOutText(shift: Shift): string {
  if (isTravelDay(shift)) return TRAVEL_TEXT[shift.day_type];
  const meals = mealHours(shift);
  return clockRange(shift) + (meals > 0 ? ` · −${plainNumber(meals)} hr meals` : '');
}

/** An invoice line's time range: "Travel (full)", or "8:00 AM – 8:00 PM (less 1 hr meals)". */
export function timeRangeText(shift: Shift): string {
  if (isTravelDay(shift)) return TRAVEL_TEXT[shift.day_type];
  const meals = mealHours(shift);
  return clockRange(shift) + (meals > 0 ? ` (less ${plainNumber(meals)} hr meals)` : '');
}

/** An item's label in the show detail's Billing column, with the multipliers priced with. */
export function itemLabel(item: Pick<PricedItem, 'kind' | 'quantity'>, rules: RateRules): string {
  const { otMultiplier, dtMultiplier } = pricingRules(rules);
  const q = plainNumber(item.quantity);
  const labels: Record<PricedItemKind, string> = {
    day: 'Day rate',
    half_day: 'Half day',
    straight: `${q} hr straight`,
    ot: `${q} hr OT (${plainNumber(otMultiplier)}x)`,
    dt: `${q} hr DT (${plainNumber(dtMultiplier)}x)`,
    travel_full: 'Travel day (full)',
    travel_half: 'Travel day (half)',
  };
  return labels[item.kind];
}

export const daysText = (n: number) => `${n} day${n === 1 ? '' : 's'}`;

/** Under the per-diem field: "3 days on this show → $165.00" (the amount only with a stored rate). */
export function perDiemHint(figures: ShowFigures): string {
  const days = `${daysText(figures.perDiemDays)} on this show`;
  return figures.perDiemRate > 0 ? `${days} → ${formatMoney(figures.perDiemAmount)}` : days;
}
