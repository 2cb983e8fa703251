// Image decoding for the invoice document. The web view decodes with an Image element and reads
// pixels through a canvas; anything else (tests, benchmarks in Node) installs its own decoder.
import type { RGB } from './color';

export type RGBA = [number, number, number, number];

export interface DecodedImage {
  /** Natural size in pixels. */
  width: number;
  height: number;
  /**
   * RGBA of single pixels of the image drawn at its natural size; a pixel outside the image reads
   * as transparent black. Null when no 2-D drawing surface is available.
   */
  samplePixels(points: ReadonlyArray<readonly [number, number]>): RGBA[] | null;
  /**
   * The image drawn as it shows, re-encoded as a PNG or JPEG data URL, its longer side at most
   * `maxSide` pixels; null (or absent) when it cannot be. Used for the formats a PDF cannot hold.
   */
  encode?(format: 'PNG' | 'JPEG', maxSide: number): string | null;
}

/** Decodes a data URL; rejects when the data is not an image that can be decoded. */
export type ImageDecoder = (dataUrl: string) => Promise<DecodedImage>;

function webViewDecoder(dataUrl: string): Promise<DecodedImage> {
  return new Promise((resolve, reject) => {
    if (typeof Image === 'undefined' || typeof document === 'undefined') {
      reject(new Error('No image decoder is available.'));
      return;
    }
    const img = new Image();
    img.onload = () => {
      const width = img.naturalWidth;
      const height = img.naturalHeight;
      if (!width || !height) {
        reject(new Error('The image has no size.'));
        return;
      }
      resolve({
        width,
        height,
        encode(format, maxSide) {
          const scale = Math.min(1, maxSide / Math.max(width, height));
          const canvas = document.createElement('canvas');
          canvas.width = Math.max(1, Math.round(width * scale));
          canvas.height = Math.max(1, Math.round(height * scale));
          const ctx = canvas.getContext('2d');
          if (!ctx) return null;
          if (format === 'JPEG') {
            // JPEG has no transparency: what was transparent prints on the page's white.
            ctx.fillStyle = '#ffffff';
            ctx.fillRect(0, 0, canvas.width, canvas.height);
          }
          ctx.drawImage(img, 0, 0, canvas.width, canvas.height);
          const url = canvas.toDataURL(format === 'PNG' ? 'image/png' : 'image/jpeg', 0.92);
          return url.startsWith(format === 'PNG' ? 'data:image/png' : 'data:image/jpeg') ? url : null;
        },
        samplePixels(points) {
          const canvas = document.createElement('canvas');
          canvas.width = width;
          canvas.height = height;
          const ctx = canvas.getContext('2d');
          if (!ctx) return null;
          ctx.drawImage(img, 0, 0);
          return points.map(([x, y]) => {
            const d = ctx.getImageData(x, y, 1, 1).data;
            return [d[0], d[1], d[2], d[3]] as RGBA;
          });
        },
      });
    };
    img.onerror = () => reject(new Error('The image could not be decoded.'));
    img.src = dataUrl;
  });
}

let decoder: ImageDecoder = webViewDecoder;

/** Replaces the image decoder; null restores the web view's. */
export function setImageDecoder(fn: ImageDecoder | null): void {
  decoder = fn ?? webViewDecoder;
}

/** The decoded image with its natural size; rejects when the data cannot be decoded. */
export async function loadImage(dataUrl: string): Promise<DecodedImage> {
  const img = await decoder(dataUrl);
  if (!(img.width > 0) || !(img.height > 0)) throw new Error('The image has no size.');
  return img;
}

/**
 * Mean colour of four pixels one in from each corner; the fallback when they are mostly
 * transparent (mean alpha below 160) or cannot be read.
 */
export function cornerColor(img: DecodedImage, fallback: RGB): RGB {
  const { width: w, height: h } = img;
  let px: RGBA[] | null;
  try {
    px = img.samplePixels([
      [1, 1],
      [w - 2, 1],
      [1, h - 2],
      [w - 2, h - 2],
    ]);
  } catch {
    return fallback;
  }
  if (!px || px.length !== 4) return fallback;
  const mean = (i: number) => (px[0][i] + px[1][i] + px[2][i] + px[3][i]) / 4;
  if (mean(3) < 160) return fallback;
  return [Math.round(mean(0)), Math.round(mean(1)), Math.round(mean(2))];
}

/** The colour at the logo's corners (for a header band that blends into it), or the fallback. */
export async function logoCornerColor(dataUrl: string, fallback: RGB): Promise<RGB> {
  try {
    return cornerColor(await loadImage(dataUrl), fallback);
  } catch {
    return fallback;
  }
}

/** Shrinks (never enlarges) an image to fit a box, keeping its proportions. */
export function fitInto(img: { width: number; height: number }, boxWidth: number, boxHeight: number) {
  const scale = Math.min(boxWidth / img.width, boxHeight / img.height, 1);
  return { width: img.width * scale, height: img.height * scale };
}

/** The first bytes of a base64 data URL's data (or all of it), or null when it is not one. */
export function dataUrlHead(dataUrl: string, bytes = Infinity): Uint8Array | null {
  const comma = dataUrl.indexOf(',');
  if (comma < 0 || !/;base64$/i.test(dataUrl.slice(0, comma))) return null;
  // Four base64 characters are three bytes; a cut mid-group is dropped.
  let data = dataUrl.slice(comma + 1).replace(/\s+/g, '');
  if (Number.isFinite(bytes)) data = data.slice(0, Math.ceil(bytes / 3) * 4);
  data = data.slice(0, data.length - (data.length % 4));
  try {
    const text = atob(data);
    const out = new Uint8Array(text.length);
    for (let i = 0; i < text.length; i++) out[i] = text.charCodeAt(i);
    return out;
  } catch {
    return null;
  }
}

/** What the bytes are, whatever the data URL's type says: only PNG and JPEG go into a PDF as they are. */
export function sniffFormat(bytes: Uint8Array | null): 'PNG' | 'JPEG' | null {
  if (!bytes) return null;
  const png = [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a];
  if (bytes.length >= 8 && png.every((b, i) => bytes[i] === b)) return 'PNG';
  if (bytes.length >= 3 && bytes[0] === 0xff && bytes[1] === 0xd8 && bytes[2] === 0xff) return 'JPEG';
  return null;
}

export interface JpegInfo {
  /** The stored pixels' size, before any orientation. */
  width: number;
  height: number;
  /** The EXIF orientation, 1 to 8; 1 when there is none or it cannot be read. */
  orientation: number;
}

/**
 * Reads a JPEG's frame size and EXIF orientation. Every read is checked against the segment it
 * belongs to, so truncated or garbage data gives orientation 1 (or null without a frame).
 */
export function readJpegInfo(bytes: Uint8Array): JpegInfo | null {
  const u16 = (at: number) => (bytes[at] << 8) | bytes[at + 1];
  if (sniffFormat(bytes) !== 'JPEG') return null;
  let orientation = 1;
  let at = 2;
  while (at + 4 <= bytes.length) {
    if (bytes[at] !== 0xff) return null;
    const marker = bytes[at + 1];
    if (marker === 0xff) {
      at += 1; // fill byte
      continue;
    }
    if (marker === 0x01 || (marker >= 0xd0 && marker <= 0xd8)) {
      at += 2;
      continue;
    }
    if (marker === 0xd9 || marker === 0xda) return null; // image data before any frame header
    const length = u16(at + 2);
    const end = at + 2 + length;
    if (length < 2 || end > bytes.length) return null;
    const isFrame = marker >= 0xc0 && marker <= 0xcf && marker !== 0xc4 && marker !== 0xc8 && marker !== 0xcc;
    if (isFrame) {
      if (length < 7) return null;
      const height = u16(at + 5);
      const width = u16(at + 7);
      return width > 0 && height > 0 ? { width, height, orientation } : null;
    }
    if (marker === 0xe1 && orientation === 1) orientation = exifOrientation(bytes.subarray(at + 4, end));
    at = end;
  }
  return null;
}

/** The orientation tag of IFD0 in an APP1 segment's body; 1 when absent or unreadable. */
function exifOrientation(app1: Uint8Array): number {
  const exif = [0x45, 0x78, 0x69, 0x66, 0, 0];
  if (app1.length < 14 || !exif.every((b, i) => app1[i] === b)) return 1;
  const tiff = app1.subarray(6);
  const little = tiff[0] === 0x49 && tiff[1] === 0x49;
  if (!little && !(tiff[0] === 0x4d && tiff[1] === 0x4d)) return 1;
  const u16 = (at: number) => (little ? tiff[at] | (tiff[at + 1] << 8) : (tiff[at] << 8) | tiff[at + 1]);
  const u32 = (at: number) => (little ? u16(at) + u16(at + 2) * 65536 : u16(at) * 65536 + u16(at + 2));
  if (u16(2) !== 42) return 1;
  const ifd = u32(4);
  if (ifd < 8 || ifd + 2 > tiff.length) return 1;
  const count = u16(ifd);
  for (let i = 0; i < count; i++) {
    const entry = ifd + 2 + 12 * i;
    if (entry + 12 > tiff.length) return 1;
    // Orientation: tag 0x0112, one SHORT (type 3) held in the entry itself.
    if (u16(entry) === 0x0112) {
      const value = u16(entry + 2) === 3 && u32(entry + 4) === 1 ? u16(entry + 8) : 1;
      return value >= 1 && value <= 8 ? value : 1;
    }
  }
  return 1;
}

/** Orientations 5 to 8 turn the stored image a quarter: its width shows as the height. */
export function orientedSize(info: JpegInfo): { width: number; height: number } {
  return info.orientation >= 5
    ? { width: info.height, height: info.width }
    : { width: info.width, height: info.height };
}

/**
 * The PDF transformation (a b c d e f, y upward from the page's bottom) that draws an image's
 * unit square into the box at (x, y) from the top-left, w × h as shown, for an EXIF orientation.
 * Each orientation is the stored pixel (u, v), from the top-left, shown at (s, t) in the box.
 */
export function orientedMatrix(
  orientation: number,
  x: number,
  y: number,
  w: number,
  h: number,
  pageHeight: number,
): [number, number, number, number, number, number] {
  // s = sa·a + sb·b + s0 and t = ta·a + tb·b + t0, with (a, b) = (u, 1 − v) the image space.
  const maps: Record<number, [number, number, number, number, number, number]> = {
    1: [1, 0, 0, 0, -1, 1], // as stored
    2: [-1, 0, 1, 0, -1, 1], // mirrored left to right
    3: [-1, 0, 1, 0, 1, 0], // turned half round
    4: [1, 0, 0, 0, 1, 0], // mirrored top to bottom
    5: [0, -1, 1, 1, 0, 0], // mirrored along the main diagonal
    6: [0, 1, 0, 1, 0, 0], // turned a quarter clockwise
    7: [0, 1, 0, -1, 0, 1], // mirrored along the other diagonal
    8: [0, -1, 1, -1, 0, 1], // turned a quarter anticlockwise
  };
  const [sa, sb, s0, ta, tb, t0] = maps[orientation] ?? maps[1];
  return [w * sa, -h * ta, w * sb, -h * tb, x + w * s0, pageHeight - y - h * t0];
}
