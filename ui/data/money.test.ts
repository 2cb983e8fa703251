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
  ])('%s → %s', (amount, text) => {
    expect(formatMoney(amount)).toBe(text);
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
