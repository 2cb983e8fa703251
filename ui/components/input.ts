// What the pages make of their inputs.

/**
 * What a number field reads as a number: plain decimal digits with at most one point (".5" and a
 * half-typed "5." too), an optional leading minus, spaces around it ignored. Nothing else: no
 * thousands separators, exponents or signs of other kinds. "1,200" is twelve hundred to one reader
 * and 1.2 to another, so a text like it is refused with a hint at the field, never guessed.
 */
const PLAIN_NUMBER = /^-?(?:\d+\.?\d*|\.\d+)$/;

/** Shown at a number field whose text is not a number. */
export const NUMBER_HINT = 'Type a number without commas, e.g. 1200 or 12.5';

/** The text is empty (spaces only) or a number: every field whose text is not refuses to be stored. */
export function readableNumber(text: string): boolean {
  return !Number.isNaN(numberOf(text));
}

/**
 * The number in a field's text: an empty text is 0, and a text that is not a number (see
 * `readableNumber`) is NaN, so that it can never pass for 0 in a total or a store write.
 */
export function numberOf(text: string): number {
  const trimmed = text.trim();
  if (trimmed === '') return 0;
  if (!PLAIN_NUMBER.test(trimmed)) return NaN;
  const n = Number(trimmed);
  return Number.isFinite(n) ? n : NaN;
}

/** A chosen file read whole as a data URL of its own type. Rejects when the file cannot be read. */
export function readDataUrl(file: Blob): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () =>
      typeof reader.result === 'string' ? resolve(reader.result) : reject(new Error('The file could not be read.'));
    reader.onerror = () => reject(reader.error ?? new Error('The file could not be read.'));
    reader.readAsDataURL(file);
  });
}
