import { dstZone, previousZone } from './dst-zone';
import { afterAll, describe, expect, it } from 'vitest';
import { computeShifts, type BillableShift } from './index';

// Fail the whole file at once if the zone did not take effect: every case below would prove nothing.
const winter = new Date(2026, 0, 15).getTimezoneOffset();
const summer = new Date(2026, 6, 15).getTimezoneOffset();
if (winter !== 300 || summer !== 240) {
  throw new Error(`time zone ${dstZone} did not take effect: offsets ${winter} and ${summer} minutes`);
}
if (Intl.DateTimeFormat().resolvedOptions().timeZone !== dstZone) {
  throw new Error(`date formatting does not use ${dstZone}`);
}

afterAll(() => {
  if (previousZone === undefined) delete process.env.TZ;
  else process.env.TZ = previousZone;
});

const local = (month: number, day: number, hour: number) => new Date(2026, month - 1, day, hour);
const work = (id: number, inTime: Date, outTime: Date): BillableShift => ({
  id,
  inTime,
  outTime,
  roleName: 'A1',
  dayRate: 650,
  halfDayRate: null,
  dayType: 'work',
  breakHours: 0,
});

describe('days across a daylight-saving change', () => {
  it('runs in a zone whose offset changes on those nights', () => {
    expect(local(3, 8, 6).getTimezoneOffset()).toBe(240);
    expect(local(3, 7, 20).getTimezoneOffset()).toBe(300);
    expect(local(11, 1, 6).getTimezoneOffset()).toBe(300);
    expect(local(10, 31, 20).getTimezoneOffset()).toBe(240);
  });

  it.each([
    {
      name: 'spring night, 8:00 PM to 6:00 AM',
      inTime: local(3, 7, 20),
      outTime: local(3, 8, 6),
      hours: 9,
      total: 650,
      date: 'Mar 7, 2026',
    },
    {
      name: 'autumn night, 8:00 PM to 6:00 AM',
      inTime: local(10, 31, 20),
      outTime: local(11, 1, 6),
      hours: 11,
      total: 747.5,
      date: 'Oct 31, 2026',
    },
  ])('$name counts elapsed hours', ({ inTime, outTime, hours, total, date }) => {
    const [billing] = computeShifts([work(1, inTime, outTime)]);
    expect(billing.hoursWorked).toBe(hours);
    expect(billing.total).toBe(total);
    expect(billing.items[0].description).toMatch(
      new RegExp(`^A1 — Day Rate · ${date} · ${hours} hrs \\(8:00.PM – 6:00.AM\\)$`),
    );
  });

  it.each([
    // Clock faces say 8 hours, but only 7 elapse when the clocks spring forward.
    {
      name: 'spring: 11:00 PM to 7:00 AM is 7 hours of rest',
      out: local(3, 7, 23),
      next: local(3, 8, 7),
      turnaround: true,
    },
    // Clock faces say 7 hours, but 8 elapse when the clocks fall back.
    {
      name: 'autumn: 11:00 PM to 6:00 AM is 8 hours of rest',
      out: local(10, 31, 23),
      next: local(11, 1, 6),
      turnaround: false,
    },
  ])('$name', ({ out, next, turnaround }) => {
    const previous = work(1, new Date(out.getTime() - 10 * 3_600_000), out);
    const [, day] = computeShifts([previous, work(2, next, new Date(next.getTime() + 10 * 3_600_000))]);
    expect(day.turnaround).toBe(turnaround);
    expect(day.total).toBe(turnaround ? 975 : 650);
  });
});
