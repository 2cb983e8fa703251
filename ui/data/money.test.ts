import { describe, expect, test } from 'vitest';
import { formatMoney, roundMoney } from './money';

describe('formatMoney', () => {
  test.each([
    [0, '$0.00'],
    [1234.5, '$1,234.50'],
    [1000000, '$1,000,000.00'],
    [-12.5, '-$12.50'],
    [-0.5, '-$0.50'],
    [-1234567.891, '-$1,234,567.89'],
    // Cents come from the shortest decimal form, halves away from zero.
    [1.005, '$1.01'],
    [2.675, '$2.68'],
    [0.125, '$0.13'],
    [-0.125, '-$0.13'],
    // Nothing that shows as zero carries a minus sign.
    [-0, '$0.00'],
    [0.3 - (0.1 + 0.2), '$0.00'],
    [-0.004, '$0.00'],
    [-0.005, '-$0.01'],
    // Halves that carry into the dollars and the thousands.
    [0.995, '$1.00'],
    [999999.995, '$1,000,000.00'],
    [-9.995, '-$10.00'],
    // Long and tiny amounts, whose shortest form is written with an exponent.
    [1e21, '$1,000,000,000,000,000,000,000.00'],
    [-1.5e22, '-$15,000,000,000,000,000,000,000.00'],
    [12345678901234567000, '$12,345,678,901,234,567,000.00'],
    [1e-7, '$0.00'],
    [5e-324, '$0.00'],
    [-5e-3, '-$0.01'],
    [NaN, '$NaN'],
    [Infinity, '$∞'],
    [-Infinity, '-$∞'],
  ])('%s → %s', (amount, text) => {
    expect(formatMoney(amount)).toBe(text);
  });

  // The engine's own en-US currency form, which the text must equal byte for byte (but for the
  // minus sign of an amount that shows as zero).
  const intl = new Intl.NumberFormat('en-US', { style: 'currency', currency: 'USD' });
  const expected = (amount: number) => {
    const text = intl.format(amount);
    return text === '-$0.00' ? '$0.00' : text;
  };

  test('gives the text of Intl.NumberFormat over amounts of every size', () => {
    // A fixed sequence (xorshift), so that a failure is the same on every run.
    let state = 0x9e3779b9;
    const random = () => {
      state ^= state << 13;
      state ^= state >>> 17;
      state ^= state << 5;
      return (state >>> 0) / 2 ** 32;
    };
    const amounts: number[] = [];
    for (let i = 0; i < 10000; i++) {
      const sign = random() < 0.5 ? -1 : 1;
      const magnitude = 10 ** Math.floor(random() * 30 - 9);
      amounts.push(sign * random() * magnitude);
      // Whole cents and exact half cents, as typed amounts and their sums give them.
      const cents = Math.floor(random() * 10 ** Math.floor(random() * 12));
      amounts.push(sign * (cents / 100), sign * ((cents + 0.5) / 100), sign * (cents / 100 + 0.005));
    }
    for (let k = -12; k <= 25; k++) amounts.push(10 ** k, -(10 ** k), 10 ** k - 0.005, 5 * 10 ** k);
    const wrong = amounts.filter((a) => formatMoney(a) !== expected(a));
    expect(wrong.map((a) => [a, formatMoney(a), expected(a)])).toEqual([]);
  });
});

describe('roundMoney', () => {
  test.each([
    // ×100 in double precision, then halves toward +∞, with no correction of representation error.
    [1.005, 1],
    [0.285, 0.28],
    [1.255, 1.25],
    [8.345, 8.35],
    [0.125, 0.13],
    [-0.125, -0.12],
    [-0.025, -0.02],
    [0.1 + 0.2, 0.3],
    [1234.5678, 1234.57],
    [-1234.5678, -1234.57],
    [19.999, 20],
    [42, 42],
  ])('%s → %s', (amount, rounded) => {
    expect(roundMoney(amount)).toBe(rounded);
  });
});
