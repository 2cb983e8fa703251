import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { parseHexColor, textColorOn, type RGB } from './color';
import { logoCornerColor, loadImage, setImageDecoder } from './image';
import { sectionTotal } from './invoicePdf';
import { paymentLines } from './payment';
import { readFileSync } from 'node:fs';
import { DEJAVU_COVERAGE, LIBERATION_COVERAGE } from './fonts/coverage';
import { formatLongDate, needsUnicodeFace, pdfText, unicodeFaceDraws, unicodeFamily } from './text';
import { lineWith, profileWith } from '../test/records';
import { nodeImageDecoder, pngDataUrl } from '../test/pdf/images';

/** The characters a TrueType file maps to glyphs (its Unicode BMP cmap, format 4). */
function cmapOf(font: Buffer): Set<number> {
  const tables = font.readUInt16BE(4);
  let cmap = -1;
  for (let i = 0; i < tables; i++) {
    if (font.toString('latin1', 12 + 16 * i, 16 + 16 * i) === 'cmap') cmap = font.readUInt32BE(20 + 16 * i);
  }
  const found = new Set<number>();
  for (let i = 0; i < font.readUInt16BE(cmap + 2); i++) {
    const [platform, encoding] = [font.readUInt16BE(cmap + 4 + 8 * i), font.readUInt16BE(cmap + 6 + 8 * i)];
    const sub = cmap + font.readUInt32BE(cmap + 8 + 8 * i);
    if (platform !== 3 || encoding !== 1 || font.readUInt16BE(sub) !== 4) continue;
    const segments = font.readUInt16BE(sub + 6) / 2;
    const ends = sub + 14;
    const starts = ends + 2 * segments + 2;
    const deltas = starts + 2 * segments;
    const offsets = deltas + 2 * segments;
    for (let s = 0; s < segments; s++) {
      const [start, end] = [font.readUInt16BE(starts + 2 * s), font.readUInt16BE(ends + 2 * s)];
      const [delta, offset] = [font.readUInt16BE(deltas + 2 * s), font.readUInt16BE(offsets + 2 * s)];
      for (let c = start; c <= end && c !== 0xffff; c++) {
        const glyph =
          offset === 0 ? (c + delta) & 0xffff : font.readUInt16BE(offsets + 2 * s + offset + 2 * (c - start));
        if (glyph !== 0) found.add(c);
      }
    }
  }
  return found;
}

const FALLBACK: RGB = [245, 166, 35];

describe('parseHexColor', () => {
  test.each([
    ['#FFFFFF', [255, 255, 255]],
    ['#000000', [0, 0, 0]],
    ['#f5a623', [245, 166, 35]],
    ['1a2B3c', [0x1a, 0x2b, 0x3c]],
    ['  #102030 ', [16, 32, 48]],
    ['#fff', FALLBACK],
    ['red', FALLBACK],
    ['', FALLBACK],
    ['#12345', FALLBACK],
    ['#1234567', FALLBACK],
    ['##123456', FALLBACK],
    ['#12345g', FALLBACK],
  ] as Array<[string, RGB]>)('%j → %j', (text, rgb) => {
    expect(parseHexColor(text)).toEqual(rgb);
  });

  test('absent text and a custom fallback', () => {
    expect(parseHexColor(undefined)).toEqual(FALLBACK);
    expect(parseHexColor('nope', [1, 2, 3])).toEqual([1, 2, 3]);
  });
});

describe('textColorOn', () => {
  const dark: RGB = [20, 22, 27];
  const white: RGB = [255, 255, 255];
  test.each([
    ['white', [255, 255, 255], dark],
    ['black', [0, 0, 0], white],
    ['brightness exactly 0.6', [153, 153, 153], white],
    ['just above 0.6', [153, 153, 154], dark],
    ['default brand orange', [245, 166, 35], dark],
    ['pure green (0.587)', [0, 255, 0], white],
    ['yellow', [255, 255, 0], dark],
  ] as Array<[string, RGB, RGB]>)('%s', (_name, background, text) => {
    expect(textColorOn(background)).toEqual(text);
  });
});

describe('logo corner colour', () => {
  beforeEach(() => setImageDecoder(nodeImageDecoder));
  afterEach(() => setImageDecoder(null));

  // An 8×8 logo whose four sampled pixels (one in from each corner) have the given RGBA values;
  // every other pixel is opaque red so that sampling the wrong pixel shows.
  function logo(corners: Array<[number, number, number, number]>): string {
    const at = new Map([
      ['1,1', corners[0]],
      ['6,1', corners[1]],
      ['1,6', corners[2]],
      ['6,6', corners[3]],
    ]);
    return pngDataUrl(8, 8, (x, y) => at.get(`${x},${y}`) ?? [255, 0, 0, 255]);
  }

  test.each([
    [
      'mean alpha 159.75 gives the fallback',
      logo([
        [0, 0, 0, 159],
        [0, 0, 0, 160],
        [0, 0, 0, 160],
        [0, 0, 0, 160],
      ]),
      FALLBACK,
    ],
    [
      'mean alpha 160 gives the rounded mean colour',
      logo([
        [10, 20, 30, 160],
        [11, 21, 31, 160],
        [10, 20, 30, 160],
        [11, 20, 31, 160],
      ]),
      [11, 20, 31], // 10.5 → 11, 20.25 → 20, 30.5 → 31
    ],
    [
      'opaque white corners',
      logo([
        [255, 255, 255, 255],
        [255, 255, 255, 255],
        [255, 255, 255, 255],
        [255, 255, 255, 255],
      ]),
      [255, 255, 255],
    ],
  ] as Array<[string, string, RGB]>)('%s', async (_name, dataUrl, expected) => {
    expect(await logoCornerColor(dataUrl, FALLBACK)).toEqual(expected);
  });

  test('falls back when the image cannot be read', async () => {
    expect(await logoCornerColor('data:image/png;base64,bm90IGFuIGltYWdl', FALLBACK)).toEqual(FALLBACK);
    // A 1×1 image has no pixel one in from its corners: they read as transparent.
    expect(
      await logoCornerColor(
        pngDataUrl(1, 1, () => [0, 0, 255, 255]),
        FALLBACK,
      ),
    ).toEqual(FALLBACK);
    // No drawing surface.
    setImageDecoder(async () => ({ width: 10, height: 10, samplePixels: () => null }));
    expect(await logoCornerColor('data:image/png;base64,AA==', FALLBACK)).toEqual(FALLBACK);
    setImageDecoder(async () => ({
      width: 10,
      height: 10,
      samplePixels: () => {
        throw new Error('tainted');
      },
    }));
    expect(await logoCornerColor('data:image/png;base64,AA==', FALLBACK)).toEqual(FALLBACK);
  });

  test('loadImage reports natural size and refuses what it cannot decode', async () => {
    const img = await loadImage(pngDataUrl(37, 5, () => [0, 0, 0, 255]));
    expect([img.width, img.height]).toEqual([37, 5]);
    await expect(loadImage('data:image/jpeg;base64,AAAA')).rejects.toThrow();
    setImageDecoder(async () => ({ width: 0, height: 0, samplePixels: () => null }));
    await expect(loadImage('data:image/png;base64,AA==')).rejects.toThrow();
  });
});

describe('formatLongDate', () => {
  test.each([
    ['2026-01-05', 'January 5, 2026'],
    ['2026-12-31', 'December 31, 2026'],
    ['2024-02-29', 'February 29, 2024'],
    ['0999-07-04', 'July 4, 999'],
    ['', ''],
    ['2026-02-30', '2026-02-30'],
    ['2026-13-01', '2026-13-01'],
    ['soon', 'soon'],
  ])('%j → %j', (iso, text) => {
    expect(formatLongDate(iso)).toBe(text);
  });
});

describe('pdfText', () => {
  test.each([
    ['plain ASCII', 'Invoice #7 (final)', 'Invoice #7 (final)'],
    ['Latin-1 and Windows-1252 marks stay', 'Zoë — 5 € · “ok” … ™', 'Zoë — 5 € · “ok” … ™'],
    ['accents beyond Latin-1 are dropped', 'Dvořák Łódź Nguyễn', 'Dvorák ?ódz Nguyen'],
    ['other scripts become ?', 'Tokyo 東京', 'Tokyo ??'],
    ['line breaks and tabs become spaces', 'a\r\nb\nc\td', 'a b c d'],
    ['control characters are dropped', 'a\u0007b\u0085c', 'abc'],
  ])('%s', (_name, input, output) => {
    expect(pdfText(input)).toBe(output);
  });

  test('table cells keep their line feeds', () => {
    expect(pdfText('one\r\ntwo', true)).toBe('one\ntwo');
  });

  // What each font can draw: Helvetica alone, and with the embedded Unicode faces beside it.
  test.each([
    ['a decomposed é is composed, which Helvetica draws', 'Rene\u0301e', 'Renée', 'Renée', false],
    ['Latin Extended, Vietnamese', 'Łódź Dvořák Nguyễn', '?ódz Dvorák Nguyen', 'Łódź Dvořák Nguyễn', true],
    ['Greek and Cyrillic', 'Ελένη Дмитрий', '????? ???????', 'Ελένη Дмитрий', true],
    ['a mark with no precomposed letter stays on its letter', 'q\u0303', 'q', 'q\u0303', true],
    ['CJK and emoji: one "?" each, the rest kept', 'Иван 東京 😀', '???? ?? ?', 'Иван ?? ?', true],
    [
      'an emoji with its variation selector and joiners',
      'a\u2764\ufe0f \u{1f468}\u200d\u{1f469}',
      'a? ??',
      'a? ??',
      false,
    ],
    ['right-to-left override and marks are left out', '\u202eabc\u202c \u200fx', 'abc x', 'abc x', false],
    ['Arabic and Hebrew are not drawn', 'سلام שלום', '???? ????', '???? ????', false],
    ['NUL and other controls are dropped', 'Ан\u0000на\u0007', '????', 'Анна', true],
  ])('%s', (_name, input, helvetica, unicode, needsFace) => {
    expect(pdfText(input)).toBe(helvetica);
    expect(needsUnicodeFace(pdfText(input))).toBe(false);
    expect(pdfText(input, false, true)).toBe(unicode);
    expect(needsUnicodeFace(pdfText(input, false, true))).toBe(needsFace);
  });

  test.each([
    ['DejaVu Sans', DEJAVU_COVERAGE, ['DejaVuSans.ttf', 'DejaVuSans-Bold.ttf', 'DejaVuSans-Oblique.ttf']],
    [
      'Larkspan Sans',
      LIBERATION_COVERAGE,
      ['LarkspanSans-Regular.ttf', 'LarkspanSans-Bold.ttf', 'LarkspanSans-Italic.ttf'],
    ],
  ] as const)('every character %s is said to draw is in its committed font files', (_n, coverage, files) => {
    for (const file of files) {
      const cmap = cmapOf(readFileSync(new URL('./fonts/' + file, import.meta.url)));
      for (const [from, to] of coverage)
        for (let c = from; c <= to; c++) expect(cmap.has(c), `${file} U+${c.toString(16)}`).toBe(true);
      expect(unicodeFaceDraws('\u4e1c')).toBe(cmap.has(0x4e1c));
    }
  });

  // Larkspan Sans (Liberation Sans) draws Vietnamese, Greek with its accents and Cyrillic; DejaVu
  // Sans only what it lacks.
  test.each([
    ['Polish', 'Łódź, 90-926', 'larkspan'],
    ['Vietnamese', 'Nguyễn Thị Hương, Hà Nội', 'larkspan'],
    ['Greek with polytonic accents', 'Ελένη Παπαδοπούλου ᾅ ῷ', 'larkspan'],
    ['Russian and Ukrainian', 'Дмитрий Іванів Ґанна', 'larkspan'],
    ['an arrow', 'Load-in → Strike', 'larkspan'],
    ['the rouble sign', 'Оплата 500 ₽', 'dejavu'],
    ['archaic Greek', 'Ͱ Ϗ', 'dejavu'],
    ['the numero sign', '№ 7', 'larkspan'],
    ['a diagonal arrow', 'Stage ↗ left', 'dejavu'],
  ])('%s is drawn in %s', (_n, text, family) => {
    const printed = pdfText(text, false, true);
    expect(printed).toBe(text);
    expect(unicodeFamily(printed)).toBe(family);
  });
});

describe('paymentLines', () => {
  test.each([
    ['nothing to say', {}, []],
    [
      'every section, untrimmed values in their order',
      {
        pay_check_to: 'Dana Reyes ',
        pay_check_address: '12 Pier Rd, Bay City, CA 94000',
        pay_ach_bank: 'First Coast',
        pay_ach_name: 'Harbor LLC',
        pay_ach_routing: '123456789',
        pay_ach_account: '000111222',
        pay_other_notes: 'Venmo @dana',
      },
      [
        'Check:',
        '  Payable to: Dana Reyes ',
        '  Mail to: 12 Pier Rd, Bay City, CA 94000',
        '',
        'Bank transfer / ACH:',
        '  Account name: Harbor LLC',
        '  Bank: First Coast',
        '  Routing #: 123456789',
        '  Account #: 000111222',
        '',
        'Other:',
        '  Venmo @dana',
      ],
    ],
    ['check address only', { pay_check_address: 'PO Box 9' }, ['Check:', '  Mail to: PO Box 9']],
    [
      'the only bank detail encrypted: the bank section disappears',
      { pay_check_to: 'Dana', pay_ach_account: 'enc:v1:QUJD' },
      ['Check:', '  Payable to: Dana'],
    ],
    [
      'encrypted bank details are left out, the rest stays',
      {
        pay_ach_bank: 'First Coast',
        pay_ach_routing: 'enc:v1:xx',
        pay_ach_account: '42',
        pay_other_notes: 'enc:v1:yy',
      },
      ['Bank transfer / ACH:', '  Bank: First Coast', '  Account #: 42'],
    ],
    [
      'check fields are never treated as encrypted',
      { pay_check_to: 'enc:v1:literally' },
      ['Check:', '  Payable to: enc:v1:literally'],
    ],
    [
      'other notes: one trimmed line per non-blank line',
      { pay_other_notes: '  Zelle: dana@example.com  \n\n   \r\n\tPayPal @harbor\r\n' },
      ['Other:', '  Zelle: dana@example.com', '  PayPal @harbor'],
    ],
    ['other notes of blank lines only say nothing', { pay_other_notes: '  \n \n' }, []],
    [
      'bank then other: one empty line between',
      { pay_ach_name: 'H', pay_other_notes: 'x' },
      ['Bank transfer / ACH:', '  Account name: H', '', 'Other:', '  x'],
    ],
  ])('%s', (_name, fields, expected) => {
    expect(paymentLines(profileWith(fields))).toEqual(expected);
  });
});

describe('sectionTotal', () => {
  const lines = [
    lineWith({ section: 'labor', amount: 0.1 }),
    lineWith({ section: 'labor', amount: 0.2 }),
    lineWith({ section: 'expense', amount: 10.005 }),
    lineWith({ section: 'per_diem', amount: 55 }),
    lineWith({ section: 'per_diem', amount: 55 }),
  ];
  test.each([
    ['labor', 0.3],
    ['expense', 10.01],
    ['per_diem', 110],
    ['other', 0],
  ])('%s → %s', (section, total) => {
    expect(sectionTotal(lines, section)).toBe(total);
  });
});

describe('the web view decoder', () => {
  // Stand-ins for the page's Image element and canvas: the image "decodes" when its source is
  // set, a data URL containing "bad" fails, and the canvas answers pixels from a function.
  let context: { drawImage: () => void; getImageData: (x: number, y: number) => { data: number[] } } | null;
  const drawn: Array<[number, number]> = [];
  beforeEach(() => {
    drawn.length = 0;
    context = {
      drawImage: () => {},
      getImageData: (x, y) => {
        drawn.push([x, y]);
        return { data: [x, y, 7, 200] };
      },
    };
    class FakeImage {
      naturalWidth = 0;
      naturalHeight = 0;
      onload: (() => void) | null = null;
      onerror: (() => void) | null = null;
      set src(url: string) {
        queueMicrotask(() => {
          if (url.includes('bad')) this.onerror?.();
          else {
            this.naturalWidth = 40;
            this.naturalHeight = 10;
            this.onload?.();
          }
        });
      }
    }
    vi.stubGlobal('Image', FakeImage);
    vi.stubGlobal('document', { createElement: () => ({ width: 0, height: 0, getContext: () => context }) });
    setImageDecoder(null);
  });
  afterEach(() => vi.unstubAllGlobals());

  test('natural size, corner pixels one in from each corner, and failures', async () => {
    const img = await loadImage('data:image/png;base64,AA==');
    expect([img.width, img.height]).toEqual([40, 10]);
    expect(await logoCornerColor('data:image/png;base64,AA==', FALLBACK)).toEqual([20, 5, 7]);
    expect(drawn).toEqual([
      [1, 1],
      [38, 1],
      [1, 8],
      [38, 8],
    ]);
    await expect(loadImage('data:image/png;base64,bad')).rejects.toThrow('could not be decoded');
    expect(await logoCornerColor('data:image/png;base64,bad', FALLBACK)).toEqual(FALLBACK);
    context = null;
    expect(await logoCornerColor('data:image/png;base64,AA==', FALLBACK)).toEqual(FALLBACK);
  });
});
