// The day dialog's form and how a day is stored: work days with their in and out times (the out
// time on the next date when it is not after the in time), travel days at midnight.
import { plainNumber } from '../billing/format';
import { numberOf, readableNumber } from '../components/input';
import { addDays, type DayType, type Role, type Shift, type ShiftInput } from '../data';
import { clockOf, dateOf, localDateTime } from './localTime';

export interface DayForm {
  /** 0 while no role is chosen. */
  role_id: number;
  /** YYYY-MM-DD. */
  date: string;
  day_type: DayType;
  /** HH:MM, 24-hour; work days only. */
  in_time: string;
  out_time: string;
  /**
   * Set when the stored day's out time fell on the next date. No control shows or changes it, so a
   * day across midnight keeps its out time on the next date when it is edited again.
   */
  out_next_day: boolean;
  lunch_hours: string;
  dinner_hours: string;
  notes: string;
}

export const DAY_TYPE_OPTIONS: readonly { value: DayType; label: string }[] = [
  { value: 'work', label: 'Work day (billed by hours)' },
  { value: 'travel_full', label: 'Travel day — full day rate' },
  { value: 'travel_half', label: 'Travel day — half day rate' },
];

/** A new day: today, the first active role (the roles come sorted by name), 08:00 to 18:00. */
export function defaultDayForm(roles: readonly Role[], today: string): DayForm {
  return {
    role_id: roles[0]?.id ?? 0,
    date: today,
    day_type: 'work',
    in_time: '08:00',
    out_time: '18:00',
    out_next_day: false,
    lunch_hours: '',
    dinner_hours: '',
    notes: '',
  };
}

const hoursText = (hours: number | null | undefined) =>
  typeof hours === 'number' && hours > 0 ? plainNumber(hours) : '';

/** Editing starts from the stored day: its date, its clock times, and whether out was on the next date. */
export function dayFormFrom(shift: Shift): DayForm {
  return {
    role_id: shift.role_id,
    date: dateOf(shift.in_time),
    day_type: shift.day_type as DayType,
    in_time: clockOf(shift.in_time),
    out_time: clockOf(shift.out_time),
    out_next_day: dateOf(shift.out_time) !== dateOf(shift.in_time),
    lunch_hours: hoursText(shift.lunch_hours),
    dinner_hours: hoursText(shift.dinner_hours),
    notes: shift.notes ?? '',
  };
}

export const isWorkDay = (form: Pick<DayForm, 'day_type'>) => form.day_type === 'work';

/**
 * A day needs a role and a date; a work day also both times, and meal breaks that are numbers or
 * empty (a travel day stores no breaks, so its hidden ones are not read).
 */
export function canSaveDay(form: DayForm): boolean {
  return (
    form.role_id !== 0 &&
    form.date !== '' &&
    (!isWorkDay(form) ||
      (form.in_time !== '' &&
        form.out_time !== '' &&
        readableNumber(form.lunch_hours) &&
        readableNumber(form.dinner_hours)))
  );
}

/** The out time is not after the in time, so it falls on the next date (HH:MM texts compare in clock order). */
export function outCrossesMidnight(form: Pick<DayForm, 'in_time' | 'out_time'>): boolean {
  return form.in_time !== '' && form.out_time !== '' && form.out_time <= form.in_time;
}

// Unpaid breaks are never negative: a negative break would bill hours nobody worked.
const breakHours = (text: string) => Math.max(0, numberOf(text));

/** What the store saves for the form. */
export function shiftInputFrom(form: DayForm, showId: number): ShiftInput {
  const common = { show_id: showId, role_id: form.role_id, day_type: form.day_type, notes: form.notes };
  if (!isWorkDay(form)) {
    const midnight = localDateTime(form.date, '00:00');
    return { ...common, in_time: midnight, out_time: midnight, lunch_hours: 0, dinner_hours: 0 };
  }
  const outDate = form.out_next_day || form.out_time <= form.in_time ? addDays(form.date, 1) : form.date;
  return {
    ...common,
    in_time: localDateTime(form.date, form.in_time),
    out_time: localDateTime(outDate, form.out_time),
    lunch_hours: breakHours(form.lunch_hours),
    dinner_hours: breakHours(form.dinner_hours),
  };
}
