import { describe, expect, it } from 'vitest';
import { profileWith } from '../test/records';
import { balanceTile, estimateFor, ratePercent, setAsideSum, taxBalance } from './taxFigures';

const entry = (amount: number, entry_date = '2026-01-15') => ({ id: 1, entry_date, amount, note: '', created_at: '' });

describe('estimateFor', () => {
  it('estimates only once a home state is set, under the profile filing status', () => {
    expect(estimateFor(null, 60_000)).toBeNull();
    expect(estimateFor(profileWith({ home_state: '' }), 60_000)).toBeNull();
    expect(estimateFor(profileWith({ home_state: 'CA', filing_status: 'single' }), 60_000)).toMatchObject({
      stateName: 'California',
      totalTax: 13_960.43,
      effectiveRate: 0.2327,
    });
    expect(estimateFor(profileWith({ home_state: 'TX', filing_status: 'married_joint' }), 250_000)?.seTax).toBe(
      29_573.38,
    );
  });
});

describe('the money set aside against the estimate', () => {
  it('sums every entry unrounded, whatever its year', () => {
    expect(setAsideSum([])).toBe(0);
    expect(setAsideSum([entry(0.1, '2024-04-15'), entry(0.2)])).toBe(0.1 + 0.2);
  });

  it.each([
    ['short by a cent', 13_960.43, [13_960.42], 'Still to save', '$0.01', 'amber'],
    ['exactly covered', 13_960.43, [13_960.43], 'Cushion', '$0.00', 'green'],
    // 69.80 + 13,890.63 is 13,960.429999999998: covered to the cent, not "$0.00 to save".
    [
      'covered by entries whose binary sum falls a hair short',
      13_960.43,
      [69.8, 13_890.63],
      'Cushion',
      '$0.00',
      'green',
    ],
    ['more than covered (the value has no sign)', 100, [250.5], 'Cushion', '$150.50', 'green'],
    ['no estimate: all of it is cushion', 0, [500, 120], 'Cushion', '$620.00', 'green'],
    ['nothing at all', 0, [], 'Cushion', '$0.00', 'green'],
  ])('%s', (_, tax, amounts, label, value, tone) => {
    expect(balanceTile(tax, setAsideSum(amounts.map((a) => entry(a))))).toEqual({ label, value, tone });
  });

  it('takes the balance to whole cents', () => {
    expect(69.8 + 13_890.63).toBeLessThan(13_960.43);
    expect(taxBalance(13_960.43, 69.8 + 13_890.63)).toBe(0);
    expect(taxBalance(13_960.43, 10_000)).toBe(3_960.43);
    expect(taxBalance(100, 250.5)).toBe(-150.5);
  });
});

describe('ratePercent', () => {
  it.each([
    [0.2327, 23],
    [0.2006, 20],
    [0.235, 24], // halves upward, though 0.235 × 100 is 23.499999999999996
    [0.145, 15],
    [0.1449, 14],
    [0.005, 1],
    [0, 0],
  ])('%s is %s %%', (rate, percent) => {
    expect(ratePercent(rate)).toBe(percent);
  });
});
