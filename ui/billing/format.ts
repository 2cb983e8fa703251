// Texts of the billing engine: dates, clock times and numbers as they appear in item descriptions.

// Created on first use so that they take the process's time zone as it stands then.
let dateFormat: Intl.DateTimeFormat | undefined;
let clockFormat: Intl.DateTimeFormat | undefined;
let dayFormat: Intl.DateTimeFormat | undefined;

function isValidInstant(instant: Date): boolean {
  return instant instanceof Date && !Number.isNaN(instant.getTime());
}

/** The local calendar date, en-US: "Jan 5, 2026". An unreadable instant gives "". */
export function formatShiftDate(instant: Date): string {
  if (!isValidInstant(instant)) return '';
  dateFormat ??= new Intl.DateTimeFormat('en-US', { month: 'short', day: 'numeric', year: 'numeric' });
  return dateFormat.format(instant);
}

/** The local weekday and date without the year, en-US: "Mon, Jan 5". An unreadable instant gives "". */
export function formatDayLabel(instant: Date): string {
  if (!isValidInstant(instant)) return '';
  dayFormat ??= new Intl.DateTimeFormat('en-US', { weekday: 'short', month: 'short', day: 'numeric' });
  return dayFormat.format(instant);
}

/** The local time on a twelve-hour clock, en-US: "8:00 AM", "12:30 AM" (half past midnight). An unreadable instant gives "". */
export function formatClockTime(instant: Date): string {
  if (!isValidInstant(instant)) return '';
  clockFormat ??= new Intl.DateTimeFormat('en-US', { hour: 'numeric', minute: '2-digit', hourCycle: 'h12' });
  return clockFormat.format(instant);
}

/**
 * The shortest decimal text that reads back as the same number, never in exponent form and
 * without thousands separators: 10, 9.5, 12.33, 0.0000001.
 */
export function plainNumber(value: number): string {
  if (!Number.isFinite(value)) return String(value);
  const text = String(value);
  const e = text.indexOf('e');
  if (e < 0) return text;
  const negative = text.startsWith('-');
  const mantissa = text.slice(negative ? 1 : 0, e);
  const exponent = Number(text.slice(e + 1));
  const [whole, fraction = ''] = mantissa.split('.');
  const digits = whole + fraction;
  const point = whole.length + exponent;
  const sign = negative ? '-' : '';
  if (point <= 0) return `${sign}0.${'0'.repeat(-point)}${digits}`;
  if (point >= digits.length) return sign + digits + '0'.repeat(point - digits.length);
  return `${sign}${digits.slice(0, point)}.${digits.slice(point)}`;
}
