// Colours of the invoice document: RGB triples of 0–255.

export type RGB = readonly [number, number, number];

/** The brand colour used when the profile's colour cannot be read. */
export const DEFAULT_BRAND: RGB = [245, 166, 35];
export const DARK_TEXT: RGB = [20, 22, 27];
export const WHITE: RGB = [255, 255, 255];
export const BLACK: RGB = [0, 0, 0];
export const INK: RGB = [25, 28, 34];
export const RULE: RGB = [226, 228, 232];

export function grey(n: number): RGB {
  return [n, n, n];
}

const hexColor = /^#?([0-9a-f]{6})$/i;

/** "#f5a623" or "f5a623" (any case, surrounding blanks allowed); anything else gives the fallback. */
export function parseHexColor(text: string | null | undefined, fallback: RGB = DEFAULT_BRAND): RGB {
  const m = hexColor.exec((text ?? '').trim());
  if (!m) return fallback;
  const n = parseInt(m[1], 16);
  return [(n >> 16) & 0xff, (n >> 8) & 0xff, n & 0xff];
}

/**
 * Dark text on light backgrounds, white otherwise. The brightness test
 * (0.299 r + 0.587 g + 0.114 b) / 255 > 0.6 is done in whole numbers so that a colour sitting
 * exactly on the threshold is not pushed over it by rounding.
 */
export function textColorOn(background: RGB): RGB {
  const [r, g, b] = background;
  return 299 * r + 587 * g + 114 * b > 153000 ? DARK_TEXT : WHITE;
}
