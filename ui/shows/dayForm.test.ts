import { describe, expect, it } from 'vitest';
import { roleWith } from '../test/records';
import type { Shift } from '../data';
import { canSaveDay, dayFormFrom, defaultDayForm, outCrossesMidnight, shiftInputFrom, type DayForm } from './dayForm';

const form = (over: Partial<DayForm> = {}): DayForm => ({
  ...defaultDayForm([roleWith({ id: 4 })], '2026-01-05'),
  ...over,
});

function stored(over: Partial<Shift>): Shift {
  return {
    id: 9,
    show_id: 1,
    role_id: 4,
    in_time: '2026-01-05T08:00:00',
    out_time: '2026-01-05T18:00:00',
    notes: '',
    created_at: '2026-01-01 00:00:00',
    day_type: 'work',
    lunch_hours: 0,
    dinner_hours: 0,
    ...over,
  };
}

describe('a new day', () => {
  it('starts today in the first role, a work day from 08:00 to 18:00 without breaks', () => {
    expect(defaultDayForm([roleWith({ id: 4, name: 'A1' }), roleWith({ id: 2, name: 'b2' })], '2026-03-05')).toEqual({
      role_id: 4,
      date: '2026-03-05',
      day_type: 'work',
      in_time: '08:00',
      out_time: '18:00',
      out_next_day: false,
      lunch_hours: '',
      dinner_hours: '',
      notes: '',
    });
    expect(defaultDayForm([], '2026-03-05').role_id).toBe(0);
  });
});

describe('storing a day', () => {
  it.each<[string, Partial<DayForm>, string, string]>([
    [
      'the same date when out is later',
      { in_time: '08:00', out_time: '18:00' },
      '2026-01-05T08:00:00',
      '2026-01-05T18:00:00',
    ],
    [
      'the next date when out is earlier',
      { in_time: '20:00', out_time: '02:00' },
      '2026-01-05T20:00:00',
      '2026-01-06T02:00:00',
    ],
    [
      'the next date when out equals in (24 hours)',
      { in_time: '08:00', out_time: '08:00' },
      '2026-01-05T08:00:00',
      '2026-01-06T08:00:00',
    ],
    [
      'the next date with the mark set, even when out is later',
      { in_time: '22:00', out_time: '23:00', out_next_day: true },
      '2026-01-05T22:00:00',
      '2026-01-06T23:00:00',
    ],
    [
      'across the end of the year',
      { date: '2026-12-31', in_time: '22:00', out_time: '02:00' },
      '2026-12-31T22:00:00',
      '2027-01-01T02:00:00',
    ],
    [
      'across a leap day',
      { date: '2028-02-28', in_time: '23:30', out_time: '00:30' },
      '2028-02-28T23:30:00',
      '2028-02-29T00:30:00',
    ],
  ])('a work day: out on %s', (_case, over, inTime, outTime) => {
    const input = shiftInputFrom(form(over), 3);
    expect([input.in_time, input.out_time]).toEqual([inTime, outTime]);
  });

  it('a work day keeps its role, type, notes (untrimmed) and breaks; empty or negative breaks are 0', () => {
    expect(shiftInputFrom(form({ lunch_hours: '0.75', dinner_hours: '', notes: ' load in ' }), 3)).toEqual({
      show_id: 3,
      role_id: 4,
      day_type: 'work',
      notes: ' load in ',
      in_time: '2026-01-05T08:00:00',
      out_time: '2026-01-05T18:00:00',
      lunch_hours: 0.75,
      dinner_hours: 0,
    });
    for (const text of ['-1', '', ' ']) {
      expect(shiftInputFrom(form({ lunch_hours: text, dinner_hours: text }), 3)).toMatchObject({
        lunch_hours: 0,
        dinner_hours: 0,
      });
    }
  });

  it.each(['travel_full', 'travel_half'] as const)(
    'a %s day is stored at midnight with no breaks, whatever the work-day fields hold',
    (day_type) => {
      expect(
        shiftInputFrom(
          form({ day_type, in_time: '22:00', out_time: '02:00', out_next_day: true, lunch_hours: '1' }),
          3,
        ),
      ).toEqual({
        show_id: 3,
        role_id: 4,
        day_type,
        notes: '',
        in_time: '2026-01-05T00:00:00',
        out_time: '2026-01-05T00:00:00',
        lunch_hours: 0,
        dinner_hours: 0,
      });
    },
  );
});

describe('opening a stored day', () => {
  it('a day across midnight: its times, the hidden mark, and saved again with a later out it stays on the next date (25 hours)', () => {
    const opened = dayFormFrom(
      stored({ in_time: '2026-01-05T22:00:00', out_time: '2026-01-06T02:00:00', lunch_hours: 0.5, notes: 'strike' }),
    );
    expect(opened).toEqual({
      role_id: 4,
      date: '2026-01-05',
      day_type: 'work',
      in_time: '22:00',
      out_time: '02:00',
      out_next_day: true,
      lunch_hours: '0.5',
      dinner_hours: '',
      notes: 'strike',
    });
    expect(outCrossesMidnight(opened)).toBe(true);
    const later = { ...opened, out_time: '23:00' };
    expect(outCrossesMidnight(later)).toBe(false);
    expect(shiftInputFrom(later, 1).out_time).toBe('2026-01-06T23:00:00');
  });

  it('a day on one date has no mark', () => {
    expect(dayFormFrom(stored({})).out_next_day).toBe(false);
  });

  it('a travel day switched to a work day shows 00:00 for both times and saves as 24 hours', () => {
    const opened = dayFormFrom(
      stored({ day_type: 'travel_full', in_time: '2026-01-07T00:00:00', out_time: '2026-01-07T00:00:00' }),
    );
    expect(opened).toMatchObject({ day_type: 'travel_full', in_time: '00:00', out_time: '00:00', out_next_day: false });
    const work = { ...opened, day_type: 'work' as const };
    expect(outCrossesMidnight(work)).toBe(true);
    expect(shiftInputFrom(work, 1)).toMatchObject({ in_time: '2026-01-07T00:00:00', out_time: '2026-01-08T00:00:00' });
  });
});

describe('what can be saved', () => {
  it.each<[string, Partial<DayForm>, boolean]>([
    ['a complete work day', {}, true],
    ['no role', { role_id: 0 }, false],
    ['no date', { date: '' }, false],
    ['a work day without an in time', { in_time: '' }, false],
    ['a work day without an out time', { out_time: '' }, false],
    ['a travel day without times', { day_type: 'travel_half', in_time: '', out_time: '' }, true],
  ])('%s: %s', (_case, over, can) => {
    expect(canSaveDay(form(over))).toBe(can);
  });

  it('the next-day hint needs both times', () => {
    expect(outCrossesMidnight({ in_time: '08:00', out_time: '' })).toBe(false);
  });
});
