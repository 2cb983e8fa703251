// Texts as the document prints them.

const isoDate = /^(\d{4})-(\d{2})-(\d{2})$/;
const longDate = new Intl.DateTimeFormat('en-US', { month: 'long', day: 'numeric', year: 'numeric' });

/**
 * "2026-01-05" → "January 5, 2026" (the day read at local midnight). An empty date prints as
 * nothing and a text that is not a real calendar date is printed as it stands.
 */
export function formatLongDate(iso: string): string {
  const text = (iso ?? '').trim();
  const m = isoDate.exec(text);
  if (!m) return text;
  const [y, mo, d] = [Number(m[1]), Number(m[2]), Number(m[3])];
  const date = new Date(2000, 0, 1);
  date.setFullYear(y, mo - 1, d);
  date.setHours(0, 0, 0, 0);
  if (date.getFullYear() !== y || date.getMonth() !== mo - 1 || date.getDate() !== d) return text;
  return longDate.format(date);
}

import { DEJAVU_COVERAGE, LIBERATION_COVERAGE } from './fonts/coverage';

// The standard Helvetica faces carry the Windows-1252 character set: Latin-1 plus these.
const cp1252Extras = new Set('€‚ƒ„…†‡ˆ‰Š‹ŒŽ‘’“”•–—˜™š›œžŸ');

function printable(ch: string): boolean {
  const c = ch.codePointAt(0)!;
  if (c >= 0x20 && c < 0x7f) return true;
  if (c >= 0xa0 && c <= 0xff) return true;
  return cp1252Extras.has(ch);
}

function covers(ranges: ReadonlyArray<readonly [number, number]>, ch: string): boolean {
  const c = ch.codePointAt(0)!;
  let lo = 0;
  let hi = ranges.length - 1;
  while (lo <= hi) {
    const mid = (lo + hi) >> 1;
    const [from, to] = ranges[mid];
    if (c < from) hi = mid - 1;
    else if (c > to) lo = mid + 1;
    else return true;
  }
  return false;
}

/** Whether the embedded Unicode faces have a glyph for the character (DejaVu Sans draws them all). */
export function unicodeFaceDraws(ch: string): boolean {
  return covers(DEJAVU_COVERAGE, ch);
}

/** The two embedded families: Larkspan Sans (Liberation Sans, cut down) and DejaVu Sans. */
export type Family = 'larkspan' | 'dejavu';

/**
 * The family for a text made by `pdfText` that Helvetica cannot print whole: Larkspan Sans, whose
 * widths and shapes are Helvetica's, whenever it draws every character; DejaVu Sans for a text
 * holding one of the few it lacks (archaic Greek, some punctuation and signs, "₽").
 */
export function unicodeFamily(text: string): Family {
  for (const ch of text) if (ch !== '\n' && !printable(ch) && !covers(LIBERATION_COVERAGE, ch)) return 'dejavu';
  return 'larkspan';
}

const mark = /^\p{M}$/u;
const format = /^\p{Cf}$/u;

/**
 * Text as the document can print it, composed first (NFC: "e" + U+0301 is "é"). With `unicode`
 * the embedded Unicode faces are there to draw what Helvetica cannot (see `needsUnicodeFace`);
 * without it only Helvetica's characters are kept, because one character it lacks would make
 * jsPDF switch the whole string to a two-byte encoding that prints as garbage. A character that
 * neither can draw loses its accents where that helps ("ő" → "o" without the Unicode faces) and
 * becomes "?" otherwise; a combining mark or an invisible format character (a direction mark, a
 * zero-width joiner) that cannot be drawn is left out, so "?" stands for one missing letter.
 * Tabs become spaces; other control characters are dropped. Line feeds are kept only when
 * `keepLineFeeds` is set (table cells).
 */
export function pdfText(text: string, keepLineFeeds = false, unicode = false): string {
  const drawable = (ch: string) => printable(ch) || (unicode && unicodeFaceDraws(ch));
  let out = '';
  for (const ch of String(text ?? '')
    .replace(/\r\n?/g, '\n')
    .normalize('NFC')) {
    if (ch === '\n') out += keepLineFeeds ? '\n' : ' ';
    else if (ch === '\t') out += ' ';
    else if (printable(ch)) out += ch;
    else if (ch.codePointAt(0)! < 0xa0 || format.test(ch)) continue;
    else if (drawable(ch)) out += ch;
    else if (mark.test(ch)) continue;
    else {
      const base = ch.normalize('NFKD').replace(/\p{M}/gu, '');
      out += base.length > 0 && [...base].every(drawable) ? base : '?';
    }
  }
  return out;
}

/** Whether text made by `pdfText` holds a character that Helvetica cannot draw. */
export function needsUnicodeFace(text: string): boolean {
  for (const ch of text) if (ch !== '\n' && !printable(ch)) return true;
  return false;
}
