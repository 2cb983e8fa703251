// Calendar dates as the pages keep them: "YYYY-MM-DD" text in the local time zone.

function pad2(n: number): string {
  return String(n).padStart(2, '0');
}

/** The local calendar day of `date` (default: now) as YYYY-MM-DD. */
export function todayISO(date: Date = new Date()): string {
  return `${date.getFullYear()}-${pad2(date.getMonth() + 1)}-${pad2(date.getDate())}`;
}

const isoDate = /^(\d{4})-(\d{2})-(\d{2})/;

/**
 * The calendar date `n` days after `iso` (before it when `n` is negative). The date is taken at
 * local noon, so a daylight-saving change (never more than a few hours) cannot move it to another day.
 */
export function addDays(iso: string, n: number): string {
  const m = isoDate.exec(iso);
  if (!m) throw new RangeError(`Not a date: "${iso}"`);
  const date = new Date(Number(m[1]), Number(m[2]) - 1, Number(m[3]), 12, 0, 0, 0);
  // Years 0–99 would otherwise be read as 1900–1999.
  date.setFullYear(Number(m[1]));
  date.setDate(date.getDate() + n);
  return todayISO(date);
}
