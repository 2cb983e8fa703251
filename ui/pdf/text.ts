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

// The standard Helvetica faces carry the Windows-1252 character set: Latin-1 plus these.
const cp1252Extras = new Set('€‚ƒ„…†‡ˆ‰Š‹ŒŽ‘’“”•–—˜™š›œžŸ');

function printable(ch: string): boolean {
  const c = ch.codePointAt(0)!;
  if (c >= 0x20 && c < 0x7f) return true;
  if (c >= 0xa0 && c <= 0xff) return true;
  return cp1252Extras.has(ch);
}

/**
 * Text the standard fonts can show. One character they lack would make jsPDF switch the whole
 * string to a two-byte encoding that prints as garbage, so such characters lose their accents
 * where that helps ("ő" → "o") and become "?" otherwise. Tabs become spaces; other control
 * characters are dropped. Line feeds are kept only when `keepLineFeeds` is set (table cells).
 */
export function pdfText(text: string, keepLineFeeds = false): string {
  let out = '';
  for (const ch of String(text ?? '').replace(/\r\n?/g, '\n')) {
    if (ch === '\n') out += keepLineFeeds ? '\n' : ' ';
    else if (ch === '\t') out += ' ';
    else if (printable(ch)) out += ch;
    else if (ch.codePointAt(0)! < 0xa0) continue;
    else {
      const base = ch.normalize('NFKD').replace(/\p{M}/gu, '');
      out += base.length > 0 && [...base].every(printable) ? base : '?';
    }
  }
  return out;
}
