import { describe, expect, it } from 'vitest';
import { defaultRateRules, priceWorkDay, type BillableShift, type RateRules } from '../billing';
import { roundMoney } from '../data';
import { roleWith } from '../test/records';
import { canSaveRole, roleFigures, roleFormFrom, roleInputFrom, type RoleForm } from './roleForm';
import { rulesProblem, rolesSubtitle } from './rulesForm';

const form = (over: Partial<RoleForm>): RoleForm => ({
  name: 'A1',
  description: '',
  day_rate: '850',
  half_day_rate: '',
  ...over,
});

describe('the role form', () => {
  it('starts from the stored role, its numbers as text and no half-day rate as empty', () => {
    expect(roleFormFrom(roleWith({ day_rate: 612.5, half_day_rate: null }))).toEqual({
      name: 'A1',
      description: 'FOH audio engineer',
      day_rate: '612.5',
      half_day_rate: '',
    });
    expect(roleFormFrom(roleWith({ half_day_rate: 0 })).half_day_rate).toBe('0');
    // Written out in digits, never in the exponent form a number field would not read back.
    const tiny = roleFormFrom(roleWith({ day_rate: 1e-7, half_day_rate: 1e21 }));
    expect(tiny).toMatchObject({ day_rate: '0.0000001', half_day_rate: '1000000000000000000000' });
    expect(canSaveRole(tiny)).toBe(true);
  });

  it.each<[string, Partial<RoleForm>, boolean]>([
    ['a name and a day rate', {}, true],
    ['a name of spaces', { name: '   ' }, false],
    ['an empty day rate', { day_rate: '' }, false],
    ['a day rate of 0', { day_rate: '0' }, false],
    ['a negative day rate', { day_rate: '-5' }, false],
    ['a day rate that is no number', { day_rate: 'abc' }, false],
    ['a day rate with a thousands comma', { day_rate: '1,200' }, false],
    ['a half-day rate that is no number', { half_day_rate: '12..5' }, false],
    ['an empty half-day rate', { half_day_rate: '' }, true],
  ])('with %s it can be saved: %s', (_case, over, ok) => {
    expect(canSaveRole(form(over))).toBe(ok);
  });

  it.each<[string, number | null]>([
    ['', null],
    ['0', 0],
    ['412.5', 412.5],
    [' 412.5 ', 412.5],
  ])('a half-day text of %j is stored as %s; the name goes as typed', (text, stored) => {
    expect(roleInputFrom(form({ name: ' A1 ', half_day_rate: text }))).toEqual({
      name: ' A1 ',
      description: '',
      day_rate: 850,
      half_day_rate: stored,
    });
  });
});

describe('the figures agree with what the billing engine bills', () => {
  const day: BillableShift = {
    id: 1,
    inTime: new Date(2026, 0, 5, 6),
    outTime: new Date(2026, 0, 5, 22),
    roleName: 'A1',
    dayRate: 850,
    halfDayRate: null,
    dayType: 'work',
    breakHours: 0,
  };
  const rules = (over: Partial<RateRules>): RateRules => ({ ...defaultRateRules, ...over });

  it.each<[string, RateRules, [number, number, number]]>([
    ['the defaults', rules({}), [85, 127.5, 170]],
    ['a 8-hour day', rules({ dayHours: 8 }), [106.25, 159.38, 212.5]],
    ['a day covering 0 hours (priced as the default 10)', rules({ dayHours: 0 }), [85, 127.5, 170]],
    ['a negative day', rules({ dayHours: -4 }), [85, 127.5, 170]],
    ['a stored rule that is no number', rules({ otMultiplier: 'x' as unknown as number }), [85, 127.5, 170]],
  ])('with %s', (_case, r, [hourly, ot, dt]) => {
    const f = roleFigures(850, null, r);
    expect([f.hourly, f.overtime, f.doubleTime].map(roundMoney)).toEqual([hourly, ot, dt]);
    const billed = priceWorkDay(day, 16, false, r).items;
    expect(billed.find((i) => i.kind === 'ot')?.rate).toBe(ot);
    expect(billed.find((i) => i.kind === 'dt')?.rate).toBe(dt);
  });

  it('the half day is the half-day rate, half the day rate without one, and 0 when it is 0', () => {
    expect([null, 0, 300].map((half) => roleFigures(850, half, defaultRateRules).halfDay)).toEqual([425, 0, 300]);
  });
});

describe('the rules form', () => {
  it('builds the subtitle from the rules as they stand', () => {
    expect(rolesSubtitle({ ...defaultRateRules, dayHours: 9.5, halfDayMaxHours: 4 })).toBe(
      'The positions you work and what you charge. Day rate covers a 9.5-hour day; half day covers 4 hours.',
    );
  });

  it.each([
    [10, null],
    [0.5, null],
    [0, 'Day rate covers (hours) must be more than 0.'],
    [-1, 'Day rate covers (hours) must be more than 0.'],
  ])('a day covering %d hours: %s', (dayHours, problem) => {
    expect(rulesProblem({ ...defaultRateRules, dayHours })).toBe(problem);
  });
});
