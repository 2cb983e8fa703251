// Receipt photos are kept small enough to store and attach: an image whose longer side exceeds
// 1600 pixels is scaled down to it and stored as a JPEG; a smaller one is stored as chosen.
import { readDataUrl } from '../components/input';

export const receiptMaxSide = 1600;
export const receiptJpegQuality = 0.85;

/** The size a receipt is scaled to, or null when it is stored as it is. */
export function receiptSize(width: number, height: number): { width: number; height: number } | null {
  const longer = Math.max(width, height);
  if (longer <= receiptMaxSide) return null;
  const factor = receiptMaxSide / longer;
  // A very long, thin image still keeps a pixel across: a canvas of no pixels encodes as nothing.
  return { width: Math.max(1, Math.round(width * factor)), height: Math.max(1, Math.round(height * factor)) };
}

function decodeImage(dataUrl: string): Promise<HTMLImageElement> {
  return new Promise((resolve, reject) => {
    const image = new Image();
    image.onload = () =>
      image.naturalWidth > 0 && image.naturalHeight > 0 ? resolve(image) : reject(new Error('The image has no size.'));
    image.onerror = () => reject(new Error('The file is not an image that can be read.'));
    image.src = dataUrl;
  });
}

/** A chosen receipt file as the data URL to store. Rejects when it cannot be read or decoded as an image. */
export async function scaleReceiptImage(file: Blob): Promise<string> {
  const dataUrl = await readDataUrl(file);
  const image = await decodeImage(dataUrl);
  const size = receiptSize(image.naturalWidth, image.naturalHeight);
  if (!size) return dataUrl;
  const canvas = document.createElement('canvas');
  canvas.width = size.width;
  canvas.height = size.height;
  const context = canvas.getContext('2d');
  if (!context) throw new Error('The image could not be scaled.');
  // JPEG has no transparency: transparent parts become white paper, not black.
  context.fillStyle = '#ffffff';
  context.fillRect(0, 0, size.width, size.height);
  context.drawImage(image, 0, 0, size.width, size.height);
  return canvas.toDataURL('image/jpeg', receiptJpegQuality);
}

// Newer engines decode base64 straight into bytes, several times faster than atob and a copy.
const fromBase64 = (Uint8Array as { fromBase64?: (text: string) => Uint8Array }).fromBase64;

function base64Bytes(text: string): Uint8Array<ArrayBuffer> {
  if (fromBase64) return fromBase64(text) as Uint8Array<ArrayBuffer>;
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

/**
 * The image bytes of a base64 data URL, or null for any other text. The engine parses an image
 * address in full each time one is set, about 20 ms for a stored 1600-pixel receipt, so thumbnails
 * show their receipt through a short blob address made from these bytes instead.
 */
export function receiptBlob(dataUrl: string): Blob | null {
  const match = /^data:([^,;]*)((?:;[^,;]*)*);base64,/i.exec(dataUrl.slice(0, 200));
  if (!match) return null;
  try {
    return new Blob([base64Bytes(dataUrl.slice(match[0].length))], { type: match[1] });
  } catch {
    return null;
  }
}
