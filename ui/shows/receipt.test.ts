import { describe, expect, it } from 'vitest';
import { receiptBlob, receiptSize } from './receipt';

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

describe('the bytes a thumbnail shows', () => {
  it.each<[string, string, { type: string; bytes: number[] } | null]>([
    ['a JPEG', 'data:image/jpeg;base64,/9j/4A==', { type: 'image/jpeg', bytes: [0xff, 0xd8, 0xff, 0xe0] }],
    [
      'parameters before base64',
      'data:image/png;name=r.png;base64,iVBORw==',
      { type: 'image/png', bytes: [0x89, 0x50, 0x4e, 0x47] },
    ],
    ['no type', 'data:;base64,AAE=', { type: '', bytes: [0, 1] }],
    // Shown from the stored text as it is.
    ['not base64', 'data:image/svg+xml,%3Csvg%3E', null],
    ['broken base64', 'data:image/jpeg;base64,@@@', null],
    ['not a data URL', 'blob:x', null],
  ])('%s', async (_, dataUrl, expected) => {
    const blob = receiptBlob(dataUrl);
    expect(blob && { type: blob.type, bytes: [...new Uint8Array(await blob.arrayBuffer())] }).toEqual(expected);
  });
});
