import { afterAll, beforeAll, describe, expect, test } from 'vitest';
import { addDays, todayISO } from './dates';

// The local time zone is what these helpers are about: run them where the clocks change, and check
// that the zone really took effect (a January and a July noon with different offsets).
const zones = ['America/New_York', 'Pacific/Auckland', 'America/Santiago'] as const;
let savedTZ: string | undefined;

function useZone(zone: string): void {
  process.env.TZ = zone;
  const winter = new Date(2026, 0, 15, 12).getTimezoneOffset();
  const summer = new Date(2026, 6, 15, 12).getTimezoneOffset();
  if (winter === summer) throw new Error(`time zone ${zone} did not take effect`);
}

beforeAll(() => {
  savedTZ = process.env.TZ;
});
afterAll(() => {
  if (savedTZ === undefined) delete process.env.TZ;
  else process.env.TZ = savedTZ;
});

describe.each(zones)('in %s', (zone) => {
  beforeAll(() => useZone(zone));

  test.each([
    ['2026-01-31', 30, '2026-03-02'],
    ['2026-01-31', 1, '2026-02-01'],
    ['2026-12-31', 1, '2027-01-01'],
    ['2028-02-28', 1, '2028-02-29'],
    ['2028-02-29', 1, '2028-03-01'],
    ['2027-02-28', 1, '2027-03-01'],
    ['2026-03-02', -30, '2026-01-31'],
    ['2026-01-01', -1, '2025-12-31'],
    ['2028-03-01', -1, '2028-02-29'],
    ['2026-05-05', 0, '2026-05-05'],
    ['2026-06-15', 365, '2027-06-15'],
    // A time after the date is ignored: only the calendar day counts.
    ['2026-06-15T23:30:00', 1, '2026-06-16'],
  ])('addDays(%s, %i) = %s', (iso, n, expected) => {
    expect(addDays(iso, n)).toBe(expected);
  });

  // Every daylight-saving change of 2026 in these zones (day of the change, the day before, the day after),
  // stepped over one day at a time both ways.
  const changes: Record<(typeof zones)[number], [string, string, string][]> = {
    'America/New_York': [
      ['2026-03-08', '2026-03-07', '2026-03-09'],
      ['2026-11-01', '2026-10-31', '2026-11-02'],
    ],
    'Pacific/Auckland': [
      ['2026-04-05', '2026-04-04', '2026-04-06'],
      ['2026-09-27', '2026-09-26', '2026-09-28'],
    ],
    // Here the clocks change at midnight, so that day has no (or two) local midnights.
    'America/Santiago': [
      ['2026-04-05', '2026-04-04', '2026-04-06'],
      ['2026-09-06', '2026-09-05', '2026-09-07'],
    ],
  };
  test.each(changes[zone])('one day at a time across the change on %s', (day, before, after) => {
    expect(addDays(before, 1)).toBe(day);
    expect(addDays(day, 1)).toBe(after);
    expect(addDays(after, -1)).toBe(day);
    expect(addDays(day, -1)).toBe(before);
    expect(addDays(before, 2)).toBe(after);
    expect(addDays(after, -2)).toBe(before);
  });

  // Late evening and early morning are where a UTC-based date would be a day off in one zone or another.
  test.each([
    [[2026, 2, 5, 0, 0, 0], '2026-03-05'],
    [[2026, 2, 5, 12, 0, 0], '2026-03-05'],
    [[2026, 2, 5, 23, 59, 59], '2026-03-05'],
    [[2026, 0, 1, 0, 30, 0], '2026-01-01'],
    [[2025, 11, 31, 23, 30, 0], '2025-12-31'],
  ] as [[number, number, number, number, number, number], string][])(
    'todayISO of local %j = %s',
    ([y, mo, d, h, mi, s], expected) => {
      expect(todayISO(new Date(y, mo, d, h, mi, s))).toBe(expected);
    },
  );

  test('todayISO defaults to the local date of now', () => {
    const before = todayISO(new Date());
    const today = todayISO();
    const after = todayISO(new Date());
    expect([before, after]).toContain(today);
    expect(today).toMatch(/^\d{4}-\d{2}-\d{2}$/);
  });
});

test('addDays refuses text that is not a date', () => {
  for (const bad of ['', 'tomorrow', '03/05/2026']) {
    expect(() => addDays(bad, 1)).toThrow(RangeError);
  }
});
