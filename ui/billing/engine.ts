// Prices the days of one show. Pure functions: no storage, no clock, no state between calls.

import { roundMoney } from '../data/money';
import type { DayType } from '../data/types';
import { formatClockTime, formatShiftDate, plainNumber } from './format';
import { defaultRateRules, pricingRules, type RateRules } from './rules';

/** Every duration is the difference of two instants in milliseconds divided by this. */
export const msPerHour = 3_600_000;

/** One day to price, built by the caller from a stored day and its role. */
export interface BillableShift {
  id: number;
  /** Clock-in as an instant; midnight of the date for a travel day. */
  inTime: Date;
  /** Clock-out as an instant (may lie on the next date); midnight of the date for a travel day. */
  outTime: Date;
  roleName: string;
  dayRate: number;
  /** Empty means half the day rate; 0 is a rate of 0. */
  halfDayRate?: number | null;
  /** Any value other than the two travel types prices as a work day. */
  dayType: DayType | string;
  /** Lunch plus dinner; empty counts 0. */
  breakHours?: number | null;
}

export type PricedItemKind = 'day' | 'half_day' | 'straight' | 'ot' | 'dt' | 'travel_full' | 'travel_half';

export interface PricedItem {
  shiftId: number;
  kind: PricedItemKind;
  description: string;
  /** 1 for day, half-day and travel items; the hours, rounded to two decimals, for hour items. */
  quantity: number;
  /** The rounded unit price. */
  rate: number;
  /** Rounded to cents on its own; not necessarily quantity × rate. */
  amount: number;
  turnaround: boolean;
}

export interface ShiftBilling {
  shiftId: number;
  date: Date;
  roleName: string;
  /** Rounded to two decimals; 0 for travel days and days with nothing worked. */
  hoursWorked: number;
  turnaround: boolean;
  items: PricedItem[];
  total: number;
}

const emDash = '\u2014';
const enDash = '\u2013';
const dot = ' \u00b7 ';

function isTravel(dayType: string): boolean {
  return dayType === 'travel_full' || dayType === 'travel_half';
}

function halfRate(day: BillableShift): number {
  return day.halfDayRate == null ? day.dayRate / 2 : day.halfDayRate;
}

function breakHoursOf(day: BillableShift): number {
  const hours = day.breakHours;
  return typeof hours === 'number' && !Number.isNaN(hours) ? hours : 0;
}

function sumAmounts(items: PricedItem[]): number {
  let sum = 0;
  for (const item of items) sum += item.amount;
  return roundMoney(sum);
}

/** Prices the days, one result per day, ordered by in-time (equal in-times keep their given order). */
export function computeShifts(days: readonly BillableShift[], rules: RateRules = defaultRateRules): ShiftBilling[] {
  const usable = pricingRules(rules);
  // Array.prototype.sort is stable, which keeps days with equal in-times in their given order.
  const ordered = [...days].sort((a, b) => a.inTime.getTime() - b.inTime.getTime());
  const results: ShiftBilling[] = [];
  // The out-time of the previous work day; travel days neither start nor end a rest period.
  let clock: number | null = null;
  for (const day of ordered) {
    if (isTravel(day.dayType)) {
      results.push(priceTravelDay(day));
      continue;
    }
    const inMs = day.inTime.getTime();
    const outMs = day.outTime.getTime();
    // Elapsed time between the instants, so a night across a daylight-saving change counts its real hours.
    const elapsed = (outMs - inMs) / msPerHour;
    const worked = Number.isNaN(elapsed) ? 0 : Math.max(0, elapsed - breakHoursOf(day));
    // Strictly less; a negative gap (overlapping days) is a turnaround too.
    const turnaround = clock !== null && (inMs - clock) / msPerHour < usable.turnaroundHours;
    results.push(priceWorkDay(day, worked, turnaround, usable));
    clock = outMs;
  }
  return results;
}

/** Prices a full or half travel day; travel days never take the turnaround factor. */
export function priceTravelDay(day: BillableShift): ShiftBilling {
  const full = day.dayType === 'travel_full';
  const amount = roundMoney(full ? day.dayRate : halfRate(day));
  const item: PricedItem = {
    shiftId: day.id,
    kind: full ? 'travel_full' : 'travel_half',
    description: `${day.roleName} ${emDash} Travel Day (${full ? 'Full' : 'Half'})${dot}${formatShiftDate(day.inTime)}`,
    quantity: 1,
    rate: amount,
    amount,
    turnaround: false,
  };
  return {
    shiftId: day.id,
    date: day.inTime,
    roleName: day.roleName,
    hoursWorked: 0,
    turnaround: false,
    items: [item],
    total: amount,
  };
}

/** Prices one work day from its unrounded worked hours and its turnaround flag. */
export function priceWorkDay(
  day: BillableShift,
  workedHours: number,
  turnaround: boolean,
  rules: RateRules = defaultRateRules,
): ShiftBilling {
  const r = pricingRules(rules);
  const w = Number.isNaN(workedHours) ? 0 : workedHours;
  const result: ShiftBilling = {
    shiftId: day.id,
    date: day.inTime,
    roleName: day.roleName,
    hoursWorked: 0,
    turnaround,
    items: [],
    total: 0,
  };
  if (w <= 0) return result;

  const hourly = day.dayRate / r.dayHours;
  const factor = turnaround ? r.otMultiplier : 1;
  const suffix = turnaround ? ' (turnaround OT)' : '';
  const date = formatShiftDate(day.inTime);
  const breaks = breakHoursOf(day);
  const hoursText =
    `${plainNumber(roundMoney(w))} hrs (${formatClockTime(day.inTime)} ${enDash} ${formatClockTime(day.outTime)}` +
    (breaks > 0 ? `, less ${plainNumber(roundMoney(breaks))} hr meals` : '') +
    ')';
  const role = `${day.roleName} ${emDash} `;
  const push = (kind: PricedItemKind, description: string, quantity: number, rate: number, amount: number) => {
    result.items.push({ shiftId: day.id, kind, description, quantity, rate, amount, turnaround });
  };

  if (w <= r.halfDayMaxHours) {
    const amount = roundMoney(halfRate(day) * factor);
    push('half_day', `${role}Half Day${suffix}${dot}${date}${dot}${hoursText}`, 1, amount, amount);
  } else {
    const dayAmount = roundMoney(day.dayRate * factor);
    push('day', `${role}Day Rate${suffix}${dot}${date}${dot}${hoursText}`, 1, dayAmount, dayAmount);

    // Each band comes from the unrounded hours; only the final product is rounded to cents.
    const straight = Math.min(w, r.otAfterHours) - r.dayHours;
    if (straight > 0) {
      push(
        'straight',
        `${role}Hours ${plainNumber(r.dayHours)}${enDash}${plainNumber(r.otAfterHours)}${suffix}${dot}${date}`,
        roundMoney(straight),
        roundMoney(hourly * factor),
        roundMoney(straight * hourly * factor),
      );
    }
    // Overtime and double time keep their own multipliers, even on a turnaround day.
    const overtime = Math.min(w, r.dtAfterHours) - r.otAfterHours;
    if (overtime > 0) {
      push(
        'ot',
        `${role}Overtime (${plainNumber(r.otMultiplier)}x)${dot}${date}`,
        roundMoney(overtime),
        roundMoney(hourly * r.otMultiplier),
        roundMoney(overtime * hourly * r.otMultiplier),
      );
    }
    const doubleTime = w - r.dtAfterHours;
    if (doubleTime > 0) {
      push(
        'dt',
        `${role}Doubletime (${plainNumber(r.dtMultiplier)}x)${dot}${date}`,
        roundMoney(doubleTime),
        roundMoney(hourly * r.dtMultiplier),
        roundMoney(doubleTime * hourly * r.dtMultiplier),
      );
    }
  }
  result.hoursWorked = roundMoney(w);
  result.total = sumAmounts(result.items);
  return result;
}

/** The show's labour total: the rounded sum of the rounded day totals. */
export function sumShiftTotals(billings: readonly ShiftBilling[]): number {
  let sum = 0;
  for (const billing of billings) sum += billing.total;
  return roundMoney(sum);
}
