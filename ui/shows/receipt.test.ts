import { describe, expect, it } from 'vitest';
import { receiptSize } from './receipt';

describe('the stored size of a receipt', () => {
  it.each<[number, number, { width: number; height: number } | null]>([
    [1600, 1600, null],
    [1600, 900, null],
    [10, 1600, null],
    [3200, 1600, { width: 1600, height: 800 }],
    [1600, 3200, { width: 800, height: 1600 }],
    [1601, 1601, { width: 1600, height: 1600 }],
    [4032, 3024, { width: 1600, height: 1200 }],
    [2000, 1599, { width: 1600, height: 1279 }],
    // Rounded to the nearest pixel, and never to nothing.
    [3000, 1001, { width: 1600, height: 534 }],
    [20000, 2, { width: 1600, height: 1 }],
  ])('%i × %i → %j', (width, height, size) => {
    expect(receiptSize(width, height)).toEqual(size);
  });
});
