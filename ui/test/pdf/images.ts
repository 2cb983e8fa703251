// Images for tests and benchmarks in Node, where the web view's Image element is missing:
// a PNG writer, and a decoder that reads PNG pixels and JPEG sizes.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { crc32, deflateSync, inflateSync } from 'node:zlib';
import type { DecodedImage, ImageDecoder, RGBA } from '../../pdf/image';

function chunk(type: string, data: Buffer): Buffer {
  const head = Buffer.alloc(8);
  head.writeUInt32BE(data.length, 0);
  head.write(type, 4, 'ascii');
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), data])) >>> 0, 0);
  return Buffer.concat([head, data, crc]);
}

/** An 8-bit RGBA PNG as a data URL, each pixel given by `pixel(x, y)`. */
export function pngDataUrl(width: number, height: number, pixel: (x: number, y: number) => RGBA): string {
  const raw = Buffer.alloc((width * 4 + 1) * height);
  for (let y = 0; y < height; y++) {
    const row = y * (width * 4 + 1);
    raw[row] = 0;
    for (let x = 0; x < width; x++) raw.set(pixel(x, y), row + 1 + x * 4);
  }
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(width, 0);
  ihdr.writeUInt32BE(height, 4);
  ihdr.set([8, 6, 0, 0, 0], 8);
  const png = Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', ihdr),
    chunk('IDAT', deflateSync(raw)),
    chunk('IEND', Buffer.alloc(0)),
  ]);
  return 'data:image/png;base64,' + png.toString('base64');
}

export function dataUrlBytes(dataUrl: string): Buffer {
  const m = /^data:([^,]*?)(;base64)?,(.*)$/s.exec(dataUrl);
  if (!m || !m[2]) throw new Error('Not a base64 data URL.');
  return Buffer.from(m[3], 'base64');
}

function paeth(a: number, b: number, c: number): number {
  const p = a + b - c;
  const pa = Math.abs(p - a);
  const pb = Math.abs(p - b);
  const pc = Math.abs(p - c);
  return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

function decodePng(bytes: Buffer): DecodedImage {
  if (bytes.length < 33 || bytes.readUInt32BE(0) !== 0x89504e47) throw new Error('Not a PNG.');
  let offset = 8;
  let width = 0;
  let height = 0;
  let colorType = 0;
  let depth = 0;
  const idat: Buffer[] = [];
  while (offset + 8 <= bytes.length) {
    const length = bytes.readUInt32BE(offset);
    const type = bytes.toString('ascii', offset + 4, offset + 8);
    const data = bytes.subarray(offset + 8, offset + 8 + length);
    if (data.length !== length) throw new Error('Truncated PNG.');
    if (type === 'IHDR') {
      width = data.readUInt32BE(0);
      height = data.readUInt32BE(4);
      depth = data[8];
      colorType = data[9];
    } else if (type === 'IDAT') idat.push(data);
    else if (type === 'IEND') break;
    offset += 12 + length;
  }
  if (!width || !height || idat.length === 0) throw new Error('Broken PNG.');
  const channels = { 0: 1, 2: 3, 4: 2, 6: 4 }[colorType];
  if (depth !== 8 || !channels) throw new Error('Only 8-bit grey, RGB and RGBA PNGs are read here.');
  const raw = inflateSync(Buffer.concat(idat));
  const stride = width * channels;
  const px = Buffer.alloc(stride * height);
  for (let y = 0; y < height; y++) {
    const filter = raw[y * (stride + 1)];
    for (let i = 0; i < stride; i++) {
      const v = raw[y * (stride + 1) + 1 + i];
      const a = i >= channels ? px[y * stride + i - channels] : 0;
      const b = y > 0 ? px[(y - 1) * stride + i] : 0;
      const c = y > 0 && i >= channels ? px[(y - 1) * stride + i - channels] : 0;
      const pred = [0, a, b, (a + b) >> 1, paeth(a, b, c)][filter];
      if (pred === undefined) throw new Error('Bad PNG filter.');
      px[y * stride + i] = (v + pred) & 0xff;
    }
  }
  const at = (x: number, y: number): RGBA => {
    if (x < 0 || y < 0 || x >= width || y >= height) return [0, 0, 0, 0];
    const p = px.subarray((y * width + x) * channels);
    if (channels === 1) return [p[0], p[0], p[0], 255];
    if (channels === 2) return [p[0], p[0], p[0], p[1]];
    return [p[0], p[1], p[2], channels === 4 ? p[3] : 255];
  };
  return { width, height, samplePixels: (points) => points.map(([x, y]) => at(x, y)) };
}

function decodeJpeg(bytes: Buffer): DecodedImage {
  if (bytes.length < 4 || bytes[0] !== 0xff || bytes[1] !== 0xd8) throw new Error('Not a JPEG.');
  let offset = 2;
  while (offset + 4 <= bytes.length) {
    if (bytes[offset] !== 0xff) throw new Error('Broken JPEG.');
    const marker = bytes[offset + 1];
    const length = bytes.readUInt16BE(offset + 2);
    const isFrame = marker >= 0xc0 && marker <= 0xcf && marker !== 0xc4 && marker !== 0xc8 && marker !== 0xcc;
    if (isFrame && offset + 9 <= bytes.length) {
      const height = bytes.readUInt16BE(offset + 5);
      const width = bytes.readUInt16BE(offset + 7);
      // Pixels would need a full JPEG decoder; tests read corner colours from PNGs only.
      return { width, height, samplePixels: () => null };
    }
    offset += 2 + length;
  }
  throw new Error('JPEG without a frame header.');
}

/** Decodes PNG and JPEG data URLs the way the web view would, as far as the renderer needs. */
export const nodeImageDecoder: ImageDecoder = async (dataUrl) => {
  const bytes = dataUrlBytes(dataUrl);
  if (bytes[0] === 0x89) return decodePng(bytes);
  return decodeJpeg(bytes);
};

/** Converts image bytes with ImageMagick ("png" is 8-bit RGBA; "jpg", "webp", "gif", "bmp"). */
export function convertImage(bytes: Buffer, to: string, from = ''): Buffer {
  // From a file: ImageMagick hands SVG to rsvg-convert (librsvg2-bin), which reads a file.
  const dir = mkdtempSync(join(tmpdir(), 'convert-'));
  try {
    const input = join(dir, 'in' + (from ? '.' + from : ''));
    writeFileSync(input, bytes);
    const out = to === 'png' ? 'png32' : to;
    return execFileSync('convert', [input, ...(to === 'jpg' ? ['-quality', '95'] : []), `${out}:-`], {
      maxBuffer: 64 << 20,
      stdio: ['ignore', 'pipe', 'pipe'],
    });
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

/**
 * The web view's decoder as far as other formats go: ImageMagick decodes what the web view would
 * (SVG, WebP, GIF, BMP) and its PNG stands in for the canvas that re-encodes it. PNG and JPEG as
 * `nodeImageDecoder`, which cannot re-encode.
 */
export const anyFormatDecoder: ImageDecoder = async (dataUrl) => {
  const m = /^data:([^,;]*)(;base64)?,(.*)$/s.exec(dataUrl);
  if (!m) throw new Error('Not a data URL.');
  const bytes = m[2] ? Buffer.from(m[3], 'base64') : Buffer.from(decodeURIComponent(m[3]), 'utf8');
  if (bytes[0] === 0x89 || bytes[0] === 0xff) return nodeImageDecoder(dataUrl);
  const from = m[1] === 'image/svg+xml' ? 'svg' : '';
  const png = convertImage(bytes, 'png', from);
  const decoded = decodePng(png);
  return {
    ...decoded,
    encode(format) {
      const out = format === 'PNG' ? png : convertImage(png, 'jpg');
      return `data:image/${format === 'PNG' ? 'png' : 'jpeg'};base64,` + out.toString('base64');
    },
  };
};

/** A file next to this one as a data URL (JPEG or PNG by its extension). */
export function fixtureDataUrl(name: string): string {
  const type = name.endsWith('.png') ? 'image/png' : 'image/jpeg';
  return `data:${type};base64,` + readFileSync(new URL(name, import.meta.url)).toString('base64');
}
