import { describe, expect, it } from 'vitest';
import {
  computeShifts,
  defaultRateRules,
  msPerHour,
  priceTravelDay,
  priceWorkDay,
  sumShiftTotals,
  type BillableShift,
  type PricedItemKind,
  type RateRules,
  type ShiftBilling,
} from './index';
import { formatClockTime, formatDayLabel, formatShiftDate, plainNumber } from './format';

// Mid-January local times: no daylight-saving change falls between any two of them.
const at = (day: number, hour: number, minute = 0) => new Date(2026, 0, day, hour, minute);
const after = (start: Date, hours: number) => new Date(start.getTime() + hours * msPerHour);

function work(id: number, inTime: Date, outTime: Date, extra: Partial<BillableShift> = {}): BillableShift {
  return {
    id,
    inTime,
    outTime,
    roleName: 'A1',
    dayRate: 650,
    halfDayRate: null,
    dayType: 'work',
    breakHours: 0,
    ...extra,
  };
}
function travel(
  id: number,
  day: number,
  dayType: 'travel_full' | 'travel_half',
  extra: Partial<BillableShift> = {},
): BillableShift {
  return work(id, at(day, 0), at(day, 0), { dayType, ...extra });
}

type Item = [PricedItemKind, number, number, number]; // kind, quantity, rate, amount
const itemsOf = (billing: ShiftBilling): Item[] => billing.items.map((i) => [i.kind, i.quantity, i.rate, i.amount]);

// The platform's en-US data decides the space before AM/PM; it is either a space or a narrow no-break space.
const sp = formatClockTime(at(5, 8)).slice(4, 5);

describe('pricing one work day', () => {
  const rules12: RateRules = { ...defaultRateRules, otAfterHours: 12 };
  const cases: {
    name: string;
    day: BillableShift;
    rules?: RateRules;
    items: Item[];
    total: number;
    hours: number;
  }[] = [
    {
      name: '13 worked hours after 1.5 h of meals',
      day: work(1, at(5, 8), at(5, 22, 30), { breakHours: 1.5 }),
      items: [
        ['day', 1, 650, 650],
        ['ot', 3, 97.5, 292.5],
      ],
      total: 942.5,
      hours: 13,
    },
    {
      // Unrounded hours × 55.5 × 1.5, not 2.33 × 83.25 = 193.97.
      name: 'day rate 555 over 12h20m',
      day: work(1, at(5, 7), at(5, 19, 20), { dayRate: 555 }),
      items: [
        ['day', 1, 555, 555],
        ['ot', 2.33, 83.25, 194.25],
      ],
      total: 749.25,
      hours: 12.33,
    },
    {
      name: 'overtime product 140.625 rounds up',
      day: work(1, at(5, 8), at(5, 19, 30), { dayRate: 625 }),
      items: [
        ['day', 1, 625, 625],
        ['ot', 1.5, 93.75, 140.63],
      ],
      total: 765.63,
      hours: 11.5,
    },
    {
      name: '15 worked hours reach double time',
      day: work(1, at(5, 6), at(5, 21)),
      items: [
        ['day', 1, 650, 650],
        ['ot', 4, 97.5, 390],
        ['dt', 1, 130, 130],
      ],
      total: 1170,
      hours: 15,
    },
    {
      name: 'exactly 14 worked hours has no double time',
      day: work(1, at(5, 6), at(5, 20)),
      items: [
        ['day', 1, 650, 650],
        ['ot', 4, 97.5, 390],
      ],
      total: 1040,
      hours: 14,
    },
    {
      name: 'exactly 5 worked hours is a half day',
      day: work(1, at(5, 8), at(5, 13)),
      items: [['half_day', 1, 325, 325]],
      total: 325,
      hours: 5,
    },
    {
      name: '5.01 worked hours is a full day',
      day: work(1, at(5, 8), after(at(5, 8), 5.01)),
      items: [['day', 1, 650, 650]],
      total: 650,
      hours: 5.01,
    },
    {
      name: '7 worked hours is a full day alone',
      day: work(1, at(5, 8), at(5, 16), { breakHours: 1 }),
      items: [['day', 1, 650, 650]],
      total: 650,
      hours: 7,
    },
    {
      name: 'half-day rate 0 bills 0',
      day: work(1, at(5, 8), at(5, 12), { halfDayRate: 0 }),
      items: [['half_day', 1, 0, 0]],
      total: 0,
      hours: 4,
    },
    {
      name: 'a set half-day rate replaces half the day rate',
      day: work(1, at(5, 8), at(5, 12), { halfDayRate: 380 }),
      items: [['half_day', 1, 380, 380]],
      total: 380,
      hours: 4,
    },
    {
      name: 'an undefined half-day rate and break falls back like an empty one',
      day: work(1, at(5, 8), at(5, 12), { halfDayRate: undefined, breakHours: undefined }),
      items: [['half_day', 1, 325, 325]],
      total: 325,
      hours: 4,
    },
    {
      name: 'otAfterHours 12 gives straight time between 10 and 12',
      day: work(1, at(5, 7), at(5, 20)),
      rules: rules12,
      items: [
        ['day', 1, 650, 650],
        ['straight', 2, 65, 130],
        ['ot', 1, 97.5, 97.5],
      ],
      total: 877.5,
      hours: 13,
    },
    {
      name: 'otAfterHours below dayHours bills overtime inside the day-rate hours',
      day: work(1, at(5, 7), at(5, 19)),
      rules: { ...defaultRateRules, otAfterHours: 8 },
      items: [
        ['day', 1, 650, 650],
        ['ot', 4, 97.5, 390],
      ],
      total: 1040,
      hours: 12,
    },
    {
      name: 'dtAfterHours below otAfterHours gives no overtime item',
      day: work(1, at(5, 7), at(5, 19)),
      rules: { ...defaultRateRules, dtAfterHours: 9 },
      items: [
        ['day', 1, 650, 650],
        ['dt', 3, 130, 390],
      ],
      total: 1040,
      hours: 12,
    },
    {
      name: 'breaks as long as the elapsed time',
      day: work(1, at(5, 8), at(5, 10), { breakHours: 2 }),
      items: [],
      total: 0,
      hours: 0,
    },
    {
      name: 'out before in',
      day: work(1, at(5, 18), at(5, 8)),
      items: [],
      total: 0,
      hours: 0,
    },
    {
      name: 'an unreadable clock-out',
      day: work(1, at(5, 8), new Date(Number.NaN)),
      items: [],
      total: 0,
      hours: 0,
    },
    {
      name: 'an unknown day type prices as a work day',
      day: work(1, at(5, 8), at(5, 19), { dayType: 'rehearsal' }),
      items: [
        ['day', 1, 650, 650],
        ['ot', 1, 97.5, 97.5],
      ],
      total: 747.5,
      hours: 11,
    },
  ];

  it.each(cases)('$name', ({ day, rules, items, total, hours }) => {
    const [billing] = computeShifts([day], rules);
    expect(itemsOf(billing)).toEqual(items);
    expect(billing.total).toBe(total);
    expect(billing.hoursWorked).toBe(hours);
    expect(billing.turnaround).toBe(false);
    expect(billing.shiftId).toBe(1);
    expect(billing.date).toEqual(day.inTime);
    expect(billing.items.every((i) => i.shiftId === 1 && i.turnaround === false)).toBe(true);
  });

  it('keeps the pair of kind and description unique within a day', () => {
    const [billing] = computeShifts([work(1, at(5, 5), at(5, 22))], rules12);
    const keys = billing.items.map((i) => `${i.kind}|${i.description}`);
    expect(billing.items.map((i) => i.kind)).toEqual(['day', 'straight', 'ot', 'dt']);
    expect(new Set(keys).size).toBe(keys.length);
  });

  it.each([
    { name: 'a cleared dayHours', rules: { ...defaultRateRules, dayHours: 0 } },
    { name: 'a negative dayHours', rules: { ...defaultRateRules, dayHours: -10 } },
    {
      name: 'rule values that are not numbers',
      rules: { ...defaultRateRules, dayHours: Number.NaN, otMultiplier: Infinity },
    },
    { name: 'a rules record missing keys', rules: { dayHours: 10 } as RateRules },
  ])('prices $name with the defaults instead of infinite amounts', ({ rules }) => {
    const [billing] = computeShifts([work(1, at(5, 8), at(5, 21))], rules);
    expect(itemsOf(billing)).toEqual([
      ['day', 1, 650, 650],
      ['ot', 3, 97.5, 292.5],
    ]);
    expect(billing.items[1].description).toBe('A1 — Overtime (1.5x) · Jan 5, 2026');
  });
});

describe('turnaround days', () => {
  // Day one runs 8:00 AM to 12:30 AM of the next morning; day two starts at 7:00 AM: 6.5 hours of rest.
  const dayOne = work(1, at(12, 8), at(13, 0, 30));
  const cases: {
    name: string;
    previousOut: Date;
    start: Date;
    worked: number;
    rules?: RateRules;
    turnaround: boolean;
    items: Item[];
    total: number;
  }[] = [
    {
      name: '10 h after 6.5 h rest',
      previousOut: dayOne.outTime,
      start: at(13, 7),
      worked: 10,
      turnaround: true,
      items: [['day', 1, 975, 975]],
      total: 975,
    },
    {
      name: '11 h after 6.5 h rest: overtime is not raised again',
      previousOut: dayOne.outTime,
      start: at(13, 7),
      worked: 11,
      turnaround: true,
      items: [
        ['day', 1, 975, 975],
        ['ot', 1, 97.5, 97.5],
      ],
      total: 1072.5,
    },
    {
      name: 'a half day after 6.5 h rest',
      previousOut: dayOne.outTime,
      start: at(13, 7),
      worked: 4,
      turnaround: true,
      items: [['half_day', 1, 487.5, 487.5]],
      total: 487.5,
    },
    {
      name: 'exactly 8 h of rest',
      previousOut: at(12, 23),
      start: at(13, 7),
      worked: 10,
      turnaround: false,
      items: [['day', 1, 650, 650]],
      total: 650,
    },
    {
      name: 'a minute short of 8 h of rest',
      previousOut: at(12, 23, 1),
      start: at(13, 7),
      worked: 10,
      turnaround: true,
      items: [['day', 1, 975, 975]],
      total: 975,
    },
    {
      name: 'straight time is raised, overtime is not',
      previousOut: dayOne.outTime,
      start: at(13, 7),
      worked: 13,
      rules: { ...defaultRateRules, otAfterHours: 12 },
      turnaround: true,
      items: [
        ['day', 1, 975, 975],
        ['straight', 2, 97.5, 195],
        ['ot', 1, 97.5, 97.5],
      ],
      total: 1267.5,
    },
    {
      name: 'double time is not raised',
      previousOut: dayOne.outTime,
      start: at(13, 7),
      worked: 15,
      turnaround: true,
      items: [
        ['day', 1, 975, 975],
        ['ot', 4, 97.5, 390],
        ['dt', 1, 130, 130],
      ],
      total: 1495,
    },
    {
      name: 'overlapping days: negative rest',
      previousOut: at(12, 18),
      start: at(12, 17),
      worked: 6,
      turnaround: true,
      items: [['day', 1, 975, 975]],
      total: 975,
    },
  ];

  it.each(cases)('$name', ({ previousOut, start, worked, rules, turnaround, items, total }) => {
    const previous = work(1, at(12, 8), previousOut);
    const [first, second] = computeShifts([previous, work(2, start, after(start, worked))], rules);
    expect(first.turnaround).toBe(false);
    expect(second.turnaround).toBe(turnaround);
    expect(itemsOf(second)).toEqual(items);
    expect(second.total).toBe(total);
    expect(second.items.every((i) => i.turnaround === turnaround)).toBe(true);
  });

  it('measures the rest in sorted order, not in the given order', () => {
    const dayTwo = work(2, at(13, 7), at(13, 17));
    const result = computeShifts([dayTwo, dayOne]);
    expect(result.map((b) => [b.shiftId, b.turnaround])).toEqual([
      [1, false],
      [2, true],
    ]);
  });

  it('lets a day with nothing worked set the clock', () => {
    const cases: BillableShift[] = [
      work(1, at(12, 22), at(12, 21)), // out before in
      work(1, at(12, 19), at(12, 21), { breakHours: 3 }), // breaks longer than the day
    ];
    for (const empty of cases) {
      const [first, second] = computeShifts([empty, work(2, at(13, 3), at(13, 13))]);
      expect(first.items).toEqual([]);
      expect(second.turnaround).toBe(true); // 6 h after 9:00 PM
    }
  });

  it('takes the rest across travel days, which never carry the flag', () => {
    // Both travel days fall between the two work days: 11:00 PM to 6:00 AM is 7 hours of rest.
    const result = computeShifts([
      work(1, at(12, 8), at(12, 23)),
      travel(2, 13, 'travel_full'),
      work(3, at(13, 6), at(13, 16)),
      travel(4, 13, 'travel_half'),
    ]);
    expect(result.map((b) => [b.shiftId, b.turnaround])).toEqual([
      [1, false],
      [2, false],
      [4, false],
      [3, true],
    ]);
    expect(result.map((b) => b.total)).toEqual([1170, 650, 325, 975]);
  });

  it('never flags the first work day, even after a travel day', () => {
    const result = computeShifts([travel(1, 12, 'travel_full'), work(2, at(12, 1), at(12, 11))]);
    expect(result.map((b) => b.turnaround)).toEqual([false, false]);
  });

  it('takes the flag as given in priceWorkDay', () => {
    const day = work(7, at(5, 8), at(5, 8));
    expect(priceWorkDay(day, 0, true, defaultRateRules)).toEqual({
      shiftId: 7,
      date: day.inTime,
      roleName: 'A1',
      hoursWorked: 0,
      turnaround: true,
      items: [],
      total: 0,
    });
    expect(itemsOf(priceWorkDay(day, 10, true, defaultRateRules))).toEqual([['day', 1, 975, 975]]);
  });
});

describe('travel days', () => {
  const cases: { name: string; day: BillableShift; kind: PricedItemKind; amount: number; description: string }[] = [
    {
      name: 'full',
      day: travel(3, 14, 'travel_full'),
      kind: 'travel_full',
      amount: 650,
      description: 'A1 — Travel Day (Full) · Jan 14, 2026',
    },
    {
      name: 'half of the day rate',
      day: travel(3, 14, 'travel_half'),
      kind: 'travel_half',
      amount: 325,
      description: 'A1 — Travel Day (Half) · Jan 14, 2026',
    },
    {
      name: 'half at a set rate',
      day: travel(3, 14, 'travel_half', { halfDayRate: 300 }),
      kind: 'travel_half',
      amount: 300,
      description: 'A1 — Travel Day (Half) · Jan 14, 2026',
    },
    {
      name: 'half at a rate of 0',
      day: travel(3, 14, 'travel_half', { halfDayRate: 0 }),
      kind: 'travel_half',
      amount: 0,
      description: 'A1 — Travel Day (Half) · Jan 14, 2026',
    },
    {
      name: 'full ignores the half-day rate',
      day: travel(3, 14, 'travel_full', { halfDayRate: 0 }),
      kind: 'travel_full',
      amount: 650,
      description: 'A1 — Travel Day (Full) · Jan 14, 2026',
    },
    {
      name: 'a half cent rounds up',
      day: travel(3, 14, 'travel_half', { dayRate: 555.25 }),
      kind: 'travel_half',
      amount: 277.63,
      description: 'A1 — Travel Day (Half) · Jan 14, 2026',
    },
  ];

  it.each(cases)('$name', ({ day, kind, amount, description }) => {
    expect(priceTravelDay(day)).toEqual({
      shiftId: 3,
      date: day.inTime,
      roleName: 'A1',
      hoursWorked: 0,
      turnaround: false,
      items: [{ shiftId: 3, kind, description, quantity: 1, rate: amount, amount, turnaround: false }],
      total: amount,
    });
  });
});

describe('ordering', () => {
  it('orders by in-time, keeps equal in-times in their given order and leaves the input alone', () => {
    const days = [
      work(4, at(14, 8), at(14, 18)),
      work(2, at(13, 8), at(13, 18)),
      work(1, at(12, 8), at(12, 18)),
      travel(3, 13, 'travel_full'),
      work(5, at(13, 8), at(13, 12)),
    ];
    const given = structuredClone(days);
    expect(computeShifts(days).map((b) => b.shiftId)).toEqual([1, 3, 2, 5, 4]);
    expect(computeShifts([...days].reverse()).map((b) => b.shiftId)).toEqual([1, 3, 5, 2, 4]);
    expect(days).toEqual(given);
  });

  it('gives nothing for no days', () => {
    expect(computeShifts([])).toEqual([]);
    expect(sumShiftTotals([])).toBe(0);
  });

  it('sums day totals and rounds the sum', () => {
    const totals = (values: number[]) => values.map((total) => ({ total }) as ShiftBilling);
    expect(sumShiftTotals(totals([0.1, 0.2]))).toBe(0.3);
    expect(
      sumShiftTotals(
        computeShifts([work(1, at(5, 8), at(5, 22, 30), { breakHours: 1.5 }), travel(2, 6, 'travel_half')]),
      ),
    ).toBe(1267.5);
  });
});

describe('descriptions', () => {
  it('matches the day-rate example character for character', () => {
    expect([' ', '\u202f']).toContain(sp);
    const [billing] = computeShifts([work(1, at(5, 8), at(5, 22, 30), { breakHours: 1.5 })]);
    expect(billing.items[0].description).toBe(
      `A1 \u2014 Day Rate \u00b7 Jan 5, 2026 \u00b7 13 hrs (8:00${sp}AM \u2013 10:30${sp}PM, less 1.5 hr meals)`,
    );
    expect(billing.items[1].description).toBe('A1 \u2014 Overtime (1.5x) \u00b7 Jan 5, 2026');
  });

  it('writes every kind with its suffix, rule values unrounded and hours to two decimals', () => {
    const rules: RateRules = {
      ...defaultRateRules,
      dayHours: 9.5,
      otAfterHours: 12,
      dtAfterHours: 13,
      otMultiplier: 1.25,
      dtMultiplier: 2.125,
    };
    const previous = work(1, at(12, 8), at(12, 23, 30));
    // 14 h 20 m elapsed less 20 minutes of meals: 14 worked hours.
    const long = work(2, at(13, 6), at(13, 20, 20), { roleName: 'Stage Manager', breakHours: 1 / 3 });
    const short = work(3, at(15, 0, 30), at(15, 12), { breakHours: 7.5 });
    const [, day, half] = computeShifts([previous, long, short], rules);
    expect(day.items.map((i) => i.description)).toEqual([
      `Stage Manager — Day Rate (turnaround OT) · Jan 13, 2026 · 14 hrs (6:00${sp}AM – 8:20${sp}PM, less 0.33 hr meals)`,
      'Stage Manager — Hours 9.5–12 (turnaround OT) · Jan 13, 2026',
      'Stage Manager — Overtime (1.25x) · Jan 13, 2026',
      'Stage Manager — Doubletime (2.125x) · Jan 13, 2026',
    ]);
    expect(half.items.map((i) => i.description)).toEqual([
      `A1 — Half Day · Jan 15, 2026 · 4 hrs (12:30${sp}AM – 12:00${sp}PM, less 7.5 hr meals)`,
    ]);
  });

  it('rounds the hours text and leaves out the meals when there are none', () => {
    const [billing] = computeShifts([work(1, at(5, 7), at(5, 19, 20), { dayRate: 555 })]);
    expect(billing.items[0].description).toBe(`A1 — Day Rate · Jan 5, 2026 · 12.33 hrs (7:00${sp}AM – 7:20${sp}PM)`);
  });

  it('formats dates, clock times and numbers', () => {
    const clock: [Date, string][] = [
      [at(5, 0, 30), `12:30${sp}AM`],
      [at(5, 12), `12:00${sp}PM`],
      [at(5, 9, 5), `9:05${sp}AM`],
      [at(5, 23, 59), `11:59${sp}PM`],
    ];
    for (const [instant, text] of clock) expect(formatClockTime(instant)).toBe(text);
    expect(formatShiftDate(at(5, 23, 59))).toBe('Jan 5, 2026');
    expect(formatShiftDate(new Date(2026, 11, 31, 0, 0))).toBe('Dec 31, 2026');
    expect(formatShiftDate(new Date(Number.NaN))).toBe('');
    expect(formatDayLabel(at(5, 23, 59))).toBe('Mon, Jan 5');
    expect(formatDayLabel(new Date(2026, 11, 31, 0, 0))).toBe('Thu, Dec 31');
    expect(formatDayLabel(new Date(Number.NaN))).toBe('');
    expect(formatClockTime(new Date(Number.NaN))).toBe('');

    const numbers: [number, string][] = [
      [10, '10'],
      [9.5, '9.5'],
      [12.33, '12.33'],
      [123456.78, '123456.78'],
      [0.0000001, '0.0000001'],
      [-2.5e-7, '-0.00000025'],
      [1.5e21, '1500000000000000000000'],
      [1.2345e22, '12345000000000000000000'],
    ];
    for (const [value, text] of numbers) {
      expect(plainNumber(value)).toBe(text);
      expect(Number(plainNumber(value))).toBe(value);
    }
  });
});
