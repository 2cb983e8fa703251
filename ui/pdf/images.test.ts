// Images in the invoice document as the screen shows them, read back with poppler: a JPEG's EXIF
// orientation applied without distortion, and only PNG or JPEG in the file whatever was stored.
import { execFileSync, spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterEach, beforeEach, describe, expect, test } from 'vitest';
import { readJpegInfo, setImageDecoder, type RGBA } from './image';
import { anyFormatDecoder, convertImage, dataUrlBytes, nodeImageDecoder, pngDataUrl } from '../test/pdf/images';
import { render, renderBytes, type Parts } from '../test/pdf/inspect';

beforeEach(() => setImageDecoder(nodeImageDecoder));
afterEach(() => setImageDecoder(null));

/** An EXIF APP1 segment holding only an orientation, in Motorola ("MM") or Intel ("II") order. */
function exifSegment(orientation: number, order: 'MM' | 'II' = 'MM'): Buffer {
  const tiff = Buffer.alloc(26);
  const big = order === 'MM';
  const u16 = (v: number, at: number) => (big ? tiff.writeUInt16BE(v, at) : tiff.writeUInt16LE(v, at));
  const u32 = (v: number, at: number) => (big ? tiff.writeUInt32BE(v, at) : tiff.writeUInt32LE(v, at));
  tiff.write(order, 0, 'ascii');
  u16(42, 2);
  u32(8, 4);
  u16(1, 8); // one entry
  u16(0x0112, 10);
  u16(3, 12); // SHORT
  u32(1, 14);
  u16(orientation, 18);
  u32(0, 22); // no next IFD
  const body = Buffer.concat([Buffer.from('Exif\0\0', 'latin1'), tiff]);
  const head = Buffer.from([0xff, 0xe1, 0, 0]);
  head.writeUInt16BE(body.length + 2, 2);
  return Buffer.concat([head, body]);
}

/** A JPEG with an EXIF segment put right after its start marker. */
const withExif = (jpeg: Buffer, app1: Buffer) => Buffer.concat([jpeg.subarray(0, 2), app1, jpeg.subarray(2)]);
const jpegUrl = (bytes: Buffer) => 'data:image/jpeg;base64,' + bytes.toString('base64');

// The marker as it shows: four quadrants of different colours, 120 × 80.
const SHOWN = { width: 120, height: 80 };
const QUADRANTS: RGBA[] = [
  [220, 30, 30, 255], // top left
  [30, 170, 30, 255], // top right
  [30, 30, 220, 255], // bottom left
  [240, 210, 20, 255], // bottom right
];
const quadrant = (s: number, t: number) => QUADRANTS[(t < 0.5 ? 0 : 2) + (s < 0.5 ? 0 : 1)];

/** Where a stored pixel (u, v) shows, for each orientation (both from the top-left, 0 to 1). */
const SHOWN_AT: Record<number, (u: number, v: number) => [number, number]> = {
  1: (u, v) => [u, v],
  2: (u, v) => [1 - u, v],
  3: (u, v) => [1 - u, 1 - v],
  4: (u, v) => [u, 1 - v],
  5: (u, v) => [v, u],
  6: (u, v) => [1 - v, u],
  7: (u, v) => [1 - v, 1 - u],
  8: (u, v) => [v, 1 - u],
};

/** The stored JPEG whose pixels, turned by the orientation, show the marker upright. */
function markerJpeg(orientation: number): Buffer {
  const [w, h] = orientation >= 5 ? [SHOWN.height, SHOWN.width] : [SHOWN.width, SHOWN.height];
  const png = pngDataUrl(w, h, (x, y) => quadrant(...SHOWN_AT[orientation]((x + 0.5) / w, (y + 0.5) / h)));
  return withExif(convertImage(dataUrlBytes(png), 'jpg'), exifSegment(orientation));
}

async function withPdf<T>(bytes: Uint8Array, fn: (file: string, dir: string) => T | Promise<T>): Promise<T> {
  const dir = mkdtempSync(join(tmpdir(), 'pdf-images-'));
  try {
    const file = join(dir, 'invoice.pdf');
    writeFileSync(file, bytes);
    return await fn(file, dir);
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

/** Page `page` drawn by poppler at one pixel per point. */
async function pagePixels(file: string, dir: string, page: number) {
  const base = join(dir, `page${page}`);
  execFileSync('pdftoppm', ['-png', '-r', '72', '-f', String(page), '-l', String(page), '-singlefile', file, base]);
  return nodeImageDecoder('data:image/png;base64,' + readFileSync(base + '.png').toString('base64'));
}

/** pdfimages -list: each image's encoding and resolution; poppler's complaints must be none. */
function listImages(file: string) {
  const run = spawnSync('pdfimages', ['-list', file], { encoding: 'utf8' });
  expect([run.status, run.stderr]).toEqual([0, '']);
  return run.stdout
    .trim()
    .split('\n')
    .slice(2)
    .map((row) => row.trim().split(/\s+/))
    .map((c) => ({ page: Number(c[0]), enc: c[8], xppi: Number(c[12]), yppi: Number(c[13]) }));
}

function qpdfCheck(file: string) {
  const run = spawnSync('qpdf', ['--check', file], { encoding: 'utf8' });
  expect([run.status, run.stderr], run.stdout).toEqual([0, '']);
  expect(run.stdout).toContain('No syntax or stream encoding errors found');
}

function expectNear(got: RGBA, want: RGBA, what: string) {
  const off = Math.max(...[0, 1, 2].map((i) => Math.abs(got[i] - want[i])));
  expect(off, `${what}: got ${got.slice(0, 3)}, want ${want.slice(0, 3)}`).toBeLessThanOrEqual(45);
}

/** The four quadrants' middles of the marker drawn with its top-left corner at (x, y). */
const middles = (x: number, y: number): Array<[number, number]> => [
  [x + 30, y + 20],
  [x + 90, y + 20],
  [x + 30, y + 60],
  [x + 90, y + 60],
];

describe('readJpegInfo', () => {
  const plain = convertImage(dataUrlBytes(pngDataUrl(30, 20, () => [200, 200, 200, 255])), 'jpg');
  const app1 = exifSegment(6);
  // The orientation's entry, counted from the segment's start: marker, length, "Exif\0\0", TIFF.
  const tagAt = 4 + 6 + 10;

  test.each([
    ['no EXIF', plain, { width: 30, height: 20, orientation: 1 }],
    ...[1, 2, 3, 4, 5, 6, 7, 8].map(
      (o) => [`orientation ${o}`, withExif(plain, exifSegment(o)), { width: 30, height: 20, orientation: o }] as const,
    ),
    ['Intel byte order', withExif(plain, exifSegment(8, 'II')), { width: 30, height: 20, orientation: 8 }],
    ['an orientation out of range', withExif(plain, exifSegment(9)), { width: 30, height: 20, orientation: 1 }],
    [
      'an orientation of the wrong type',
      withExif(plain, Buffer.from(app1).fill(4, tagAt + 3, tagAt + 4)),
      { width: 30, height: 20, orientation: 1 },
    ],
    [
      'an entry count past the segment',
      withExif(
        plain,
        Buffer.from(app1)
          .fill(0xff, tagAt - 2, tagAt)
          .fill(0, tagAt, tagAt + 2),
      ),
      { width: 30, height: 20, orientation: 1 },
    ],
    [
      'an IFD offset past the segment',
      withExif(plain, Buffer.from(app1).fill(0x7f, 4 + 6 + 4, 4 + 6 + 5)),
      { width: 30, height: 20, orientation: 1 },
    ],
    [
      'a segment that is not EXIF',
      withExif(plain, Buffer.from(app1).fill(0x41, 4, 8)),
      { width: 30, height: 20, orientation: 1 },
    ],
    ['cut inside the EXIF segment', withExif(plain, app1).subarray(0, 20), null],
    ['cut before the frame header', plain.subarray(0, 30), null],
    ['a length past the end', Buffer.from([0xff, 0xd8, 0xff, 0xe1, 0xff, 0xff, 0, 0]), null],
    ['garbage after the start marker', Buffer.from([0xff, 0xd8, 0xff, 0x00, 0x12, 0x34, 0x56]), null],
    ['not a JPEG', Buffer.from('GIF89a....'), null],
    ['empty', Buffer.alloc(0), null],
  ] as Array<[string, Buffer, object | null]>)('%s', (_n, bytes, info) => {
    expect(readJpegInfo(new Uint8Array(bytes))).toEqual(info);
  });

  test('fill bytes between segments are skipped', () => {
    const filled = Buffer.concat([
      plain.subarray(0, 2),
      Buffer.from([0xff, 0xff]),
      app1.subarray(1),
      plain.subarray(2),
    ]);
    expect(readJpegInfo(new Uint8Array(filled))).toEqual({ width: 30, height: 20, orientation: 6 });
  });
});

describe('EXIF orientation', () => {
  test.each([1, 2, 3, 4, 5, 6, 7, 8])('orientation %i: receipt and logo upright and undistorted', async (o) => {
    const url = jpegUrl(markerJpeg(o));
    const bytes = await renderBytes({
      profile: { header_style: 'minimal', logo_data: url },
      receipts: [{ label: 'Marker', dataUrl: url }],
    });
    await withPdf(bytes, async (file, dir) => {
      // Stored as it came: one image of the stored size each time, drawn at the size it shows.
      const images = listImages(file);
      expect(images.map((i) => [i.page, i.enc])).toEqual([
        [1, 'jpeg'],
        [2, 'jpeg'],
      ]);
      for (const image of images) expect(image.xppi, `page ${image.page}`).toBe(image.yppi);

      const page1 = await pagePixels(file, dir, 1);
      // The logo: right edge on the margin, top at 40.
      page1.samplePixels(middles(564 - 120, 40))!.forEach((px, i) => expectNear(px, QUADRANTS[i], `logo ${i}`));
      const page2 = await pagePixels(file, dir, 2);
      page2.samplePixels(middles(48, 70))!.forEach((px, i) => expectNear(px, QUADRANTS[i], `receipt ${i}`));
    });
  });

  test('a turned receipt is fitted by the size it shows', async () => {
    // 900 × 1200 as it shows (stored 1200 × 900, orientation 6): 490.5 × 654 in the 516 × 654 box.
    const stored = convertImage(dataUrlBytes(pngDataUrl(1200, 900, () => [90, 90, 90, 255])), 'jpg');
    // A camera's 64 KiB segment (a preview, a colour profile) before the orientation.
    const app2 = Buffer.concat([Buffer.from([0xff, 0xe2, 0xff, 0xfd]), Buffer.alloc(0xfffd - 2, 0x20)]);
    const receipts = [{ label: 'Portrait', dataUrl: jpegUrl(withExif(withExif(stored, exifSegment(6)), app2)) }];
    await withPdf(await renderBytes({ receipts }), (file) => {
      const [image] = listImages(file);
      // 1200 pixels over 654 points, 900 over 490.5: 132 pixels per inch both ways.
      expect([image.xppi, image.yppi]).toEqual([132, 132]);
    });
  });
});

describe('formats a PDF cannot hold', () => {
  const marker = pngDataUrl(SHOWN.width, SHOWN.height, (x, y) => quadrant(x / SHOWN.width, y / SHOWN.height));
  const svg =
    '<svg xmlns="http://www.w3.org/2000/svg" width="120" height="80">' +
    QUADRANTS.map(
      ([r, g, b], i) =>
        `<rect x="${(i % 2) * 60}" y="${i < 2 ? 0 : 40}" width="60" height="40" fill="rgb(${r},${g},${b})"/>`,
    ).join('') +
    '</svg>';
  const FORMATS: Array<[string, () => string]> = [
    ['SVG', () => 'data:image/svg+xml;base64,' + Buffer.from(svg).toString('base64')],
    ['WebP', () => 'data:image/webp;base64,' + convertImage(dataUrlBytes(marker), 'webp').toString('base64')],
    ['GIF', () => 'data:image/gif;base64,' + convertImage(dataUrlBytes(marker), 'gif').toString('base64')],
    ['BMP', () => 'data:image/bmp;base64,' + convertImage(dataUrlBytes(marker), 'bmp').toString('base64')],
    // The data URL's type is not what decides: these bytes are a GIF.
    ['GIF labelled PNG', () => 'data:image/png;base64,' + convertImage(dataUrlBytes(marker), 'gif').toString('base64')],
  ];
  const parts = (url: string): Parts => ({
    profile: { header_style: 'minimal', logo_data: url },
    client: { logo_data: url },
    receipts: [{ label: 'Marker', dataUrl: url }],
  });

  test.each(FORMATS)('%s receipt and logos are drawn through the decoder as PNG and JPEG', async (_n, url) => {
    setImageDecoder(anyFormatDecoder);
    await withPdf(await renderBytes(parts(url())), async (file, dir) => {
      qpdfCheck(file);
      // Logos as PNG (kept transparent; poppler lists them as "image"), the receipt as JPEG.
      expect(listImages(file).map((i) => [i.page, i.enc])).toEqual([
        [1, 'image'],
        [1, 'image'],
        [2, 'jpeg'],
      ]);
      const page2 = await pagePixels(file, dir, 2);
      page2.samplePixels(middles(48, 70))!.forEach((px, i) => expectNear(px, QUADRANTS[i], `receipt ${i}`));
    });
  });

  test.each(FORMATS)('%s that the decoder cannot re-encode is left out, never embedded raw', async (_n, url) => {
    // The decoder reads its size but offers no re-encoding.
    setImageDecoder(async (dataUrl) => {
      const { width, height } = await anyFormatDecoder(dataUrl);
      return { width, height, samplePixels: () => null };
    });
    const bytes = await renderBytes(parts(url()));
    const doc = await render(parts(url()));
    // The receipt keeps its page and title; no image anywhere; the client's company where it stands without a logo.
    expect(doc.pages).toBe(2);
    expect(doc.texts(2).some((t) => t.str === 'Receipt \u2014 Marker')).toBe(true);
    expect(doc.content.images).toEqual([]);
    expect(doc.text('Northgate Arena').y).toBeCloseTo(doc.text('BILL TO').y + 14, 3);
    await withPdf(bytes, (file) => {
      qpdfCheck(file);
      expect(listImages(file)).toEqual([]);
    });
  });
});
