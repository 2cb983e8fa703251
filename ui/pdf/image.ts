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

/** The format name jsPDF needs for an image data URL. */
export function imageFormat(dataUrl: string): 'PNG' | 'JPEG' {
  return dataUrl.includes('image/png') ? 'PNG' : 'JPEG';
}
