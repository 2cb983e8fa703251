// A day's times are stored as local date-time texts without a zone ("2026-01-05T08:00:00"). They
// are always read as local time, never as UTC, so a day keeps its date in every time zone.

const LOCAL_DATE_TIME = /^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2})(?::(\d{2}))?/;

/** The instant a stored local date-time names; an unreadable text gives an invalid date. */
export function parseLocalDateTime(text: string): Date {
  const m = LOCAL_DATE_TIME.exec(text ?? '');
  if (!m) return new Date(Number.NaN);
  const [year, month, day, hour, minute, second] = m.slice(1).map((part) => Number(part ?? 0));
  const instant = new Date(year, month - 1, day, hour, minute, second);
  // Years 0–99 would otherwise be read as 1900–1999.
  if (year < 100) instant.setFullYear(year, month - 1, day);
  return instant;
}

/** The calendar date (YYYY-MM-DD) of a stored local date-time. */
export function dateOf(text: string): string {
  return (text ?? '').slice(0, 10);
}

/** The clock time (HH:MM, 24-hour) of a stored local date-time, as it was stored. */
export function clockOf(text: string): string {
  return (text ?? '').slice(11, 16);
}

/** The stored form of a date and an HH:MM clock time: seconds are always zero. */
export function localDateTime(date: string, clock: string): string {
  return `${date}T${clock.slice(0, 5)}:00`;
}
