// Names beyond Helvetica's Windows-1252 set (Łódź, Nguyễn, Ελένη, Дмитрий) printed with the embedded
// Unicode faces, read back with pdf.js; and text Helvetica can draw printing exactly as before.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterEach, beforeEach, describe, expect, test } from 'vitest';
import { jsPDF } from 'jspdf';
import { setImageDecoder } from './image';
import { attachUnicodeFaces, loadUnicodeFaces, registerUnicodeFace } from './unicodeFont';
import { invoicePdfBase64 } from './invoicePdf';
import { clientWith, dayLine, invoiceWith, lineWith, profileWith } from '../test/records';
import { fixtureDataUrl, nodeImageDecoder } from '../test/pdf/images';
import { Doc, expectPen, render, renderBytes, type Parts } from '../test/pdf/inspect';
import { readPdf, type TextRun } from '../test/pdf/readPdf';

beforeEach(() => setImageDecoder(nodeImageDecoder));
afterEach(() => setImageDecoder(null));

type Face = 'normal' | 'bold' | 'italic';
const HELVETICA: Record<Face, string> = { normal: 'Helvetica', bold: 'Helvetica-Bold', italic: 'Helvetica-Oblique' };
const UNICODE: Record<Face, string> = {
  normal: 'LarkspanSans-Regular',
  bold: 'LarkspanSans-Bold',
  italic: 'LarkspanSans-Italic',
};
const DEJAVU: Record<Face, string> = { normal: 'DejaVuSans', bold: 'DejaVuSans-Bold', italic: 'DejaVuSans-Oblique' };

/** The faces each document embeds, as poppler's pdffonts lists them: name → embedded. */
function embeddedFonts(bytes: Uint8Array): Map<string, { embedded: boolean; unicode: boolean }> {
  const dir = mkdtempSync(join(tmpdir(), 'pdf-fonts-'));
  try {
    const file = join(dir, 'invoice.pdf');
    writeFileSync(file, bytes);
    const listing = execFileSync('pdffonts', [file], { encoding: 'utf8' }).split('\n').slice(2);
    const fonts = new Map<string, { embedded: boolean; unicode: boolean }>();
    for (const row of listing.filter((l) => l.trim() !== '')) {
      const cols = row.trim().split(/\s+/);
      // name, type words…, encoding, emb, sub, uni, object, generation
      fonts.set(cols[0], { embedded: cols.at(-5) === 'yes', unicode: cols.at(-3) === 'yes' });
    }
    return fonts;
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

// Each name as it is stored; the PDF must print its composed form.
const NAMES: Array<[string, string]> = [
  ['Polish', 'Łódź Świętokrzyska'],
  ['Vietnamese', 'Nguyễn Thị Hương'],
  ['Greek', 'Ελένη Παπαδοπούλου'],
  ['Russian', 'Дмитрий Иванов'],
  ['a decomposed é', 'Rene\u0301e Dubois'],
  ['Latin and Cyrillic on one line', 'Stage crew — Москва Арена'],
];

/** Where a name stands on the page, the text printed there and its face. */
interface Place {
  where: string;
  text: (name: string) => string;
  face: Face;
  find: (doc: Doc, text: string) => TextRun | undefined;
}

const on = (page: number, pred: (t: TextRun) => boolean) => (doc: Doc, text: string) => doc.all(text, page).find(pred);

// Every place a person's or a business's name can appear, in the two table layouts.
const SIMPLE_PLACES: Place[] = [
  { where: 'business name in the header', text: (n) => n, face: 'bold', find: on(1, (t) => t.y < 96) },
  { where: 'business name in the page footer', text: (n) => n, face: 'normal', find: on(1, (t) => t.y > 750) },
  { where: 'client company', text: (n) => n, face: 'bold', find: on(1, (t) => t.size === 10.5) },
  { where: 'client contact', text: (n) => n + ' (AP)', face: 'normal', find: on(1, (t) => t.size === 8.5) },
  { where: 'notes', text: (n) => 'Re: ' + n, face: 'italic', find: on(1, () => true) },
  { where: 'simple line description', text: (n) => n, face: 'normal', find: on(1, (t) => t.size === 9.5 && t.x < 60) },
  { where: 'payment details', text: (n) => '  Account name: ' + n, face: 'normal', find: on(1, () => true) },
  {
    where: 'footer note',
    text: (n) => 'Thank you, ' + n,
    face: 'normal',
    find: on(1, (t) => Math.abs(t.y - 730) < 0.01),
  },
  { where: 'receipt title', text: (n) => 'Receipt \u2014 ' + n, face: 'bold', find: on(2, () => true) },
];
const DETAILED_PLACES: Place[] = [
  // The day column is 66 wide: it holds a day's short label.
  { where: 'day column', text: (n) => n.split(' ')[0], face: 'bold', find: on(1, (t) => t.size === 8.5 && t.x < 60) },
  { where: 'billing column', text: (n) => n, face: 'normal', find: on(1, (t) => t.size === 8.5 && t.x > 280) },
  { where: 'expense description', text: (n) => n + ' hotel', face: 'normal', find: on(1, (t) => t.size === 9) },
];

function simpleInvoice(name: string): Parts {
  return {
    invoice: { notes: name },
    lines: [lineWith({ description: name })],
    profile: { business_name: name, pay_ach_name: name, invoice_footer: 'Thank you, ' + name },
    client: { company: name, contact_name: name + ' (AP)' },
    receipts: [{ label: name, dataUrl: fixtureDataUrl('receipt-wide.jpg') }],
  };
}

function detailedInvoice(name: string): Parts {
  return {
    lines: [
      dayLine(2, { description: name.split(' ')[0], detail: name }),
      lineWith({ section: 'expense', description: name + ' hotel', amount: 140 }),
    ],
  };
}

describe.each(NAMES)('%s: %s', (_kind, stored) => {
  const printed = stored.normalize('NFC');
  // Helvetica's set: Latin-1 and, of what these names use, the em dash.
  const fontsFor = (text: string) => (/[^\u0020-\u00ff\u2014]/u.test(text) ? UNICODE : HELVETICA);

  test.each([
    ['the four-column table and the rest of the invoice', simpleInvoice, SIMPLE_PLACES],
    ['the detailed tables', detailedInvoice, DETAILED_PLACES],
  ] as const)('prints as stored in %s', async (_n, invoice, places) => {
    const doc = await render(invoice(stored));
    for (const place of places) {
      const text = place.text(printed);
      const run = place.find(doc, text);
      expect(
        run,
        `${place.where}: ${JSON.stringify(text)} among ${JSON.stringify(doc.texts().map((t) => t.str))}`,
      ).toBeDefined();
      expect(run!.font, place.where).toBe(fontsFor(text)[place.face]);
    }
  });
});

describe('the Unicode faces', () => {
  test('a right-aligned name is measured in the face it is drawn in', async () => {
    const doc = await render({ profile: { business_name: 'Дмитрий Иванов — Звук и Свет' } });
    expectPen(doc.all('Дмитрий Иванов — Звук и Свет', 1)[0], { right: 564, y: 34, size: 15 });
  });

  test('a long description wraps inside its cell by the widths of the face it is drawn in', async () => {
    const words =
      'Аренда звукового оборудования для концерта на открытой площадке с монтажом и демонтажом, ' +
      'доставкой и настройкой';
    const doc = await render({
      lines: [dayLine(2), lineWith({ section: 'expense', description: words, amount: 980 })],
    });
    // The description column runs from 48 to 564 − 60, with 5 of padding on each side.
    const runs = doc.texts(1).filter((t) => t.font === UNICODE.normal && t.size === 9);
    expect(runs.length).toBeGreaterThan(1);
    expect(runs.map((t) => t.str).join(' ')).toBe(words);
    for (const run of runs) {
      expect(run.x).toBeCloseTo(53, 1);
      expect(run.x + run.width, run.str).toBeLessThanOrEqual(564 - 60 - 5 + 0.01);
    }
    // The row is as tall as its lines: the totals box starts below the last one.
    const last = runs.at(-1)!;
    expect(doc.text('Expense subtotal').y).toBeGreaterThan(last.y + 20);
  });

  test('text Helvetica can draw prints exactly as on an invoice without other scripts', async () => {
    const latin: Parts = {
      invoice: { notes: 'Spring tour', po_number: 'PO-7' },
      lines: [dayLine(2, { description: 'Mar 2' }), dayLine(3), lineWith({ section: 'expense', description: 'Hotel' })],
      client: { company: 'Dmitri & Co', contact_name: 'Pat Kim' },
    };
    const mixed: Parts = {
      ...latin,
      invoice: { ...latin.invoice, notes: 'Весенний тур' },
      lines: [dayLine(2, { description: 'Март 2' }), ...latin.lines!.slice(1)],
      client: { ...latin.client, company: 'Дмитрий & Co' },
    };
    const [a, b] = [await render(latin), await render(mixed)];
    const changed = new Set(['Re: Spring tour', 'Mar 2', 'Dmitri & Co', 'Re: Весенний тур', 'Март 2', 'Дмитрий & Co']);
    const rest = (doc: Doc) =>
      doc
        .texts()
        .filter((t) => !changed.has(t.str))
        .map(({ str, x, y, font, size, color }) => ({ str, x, y, font, size, color }));
    expect(rest(b)).toEqual(rest(a));
    expect(rest(a).length).toBeGreaterThan(30);
    expect(b.all('Дмитрий & Co')[0]).toMatchObject({ x: 48, y: a.all('Dmitri & Co')[0].y, font: UNICODE.bold });
  });

  test('a Latin invoice embeds no font; a non-Latin one embeds the faces it uses, with their Unicode maps', async () => {
    const latin = embeddedFonts(await renderBytes(simpleInvoice('Zoë Brontë')));
    expect([...latin.values()].some((f) => f.embedded)).toBe(false);
    expect(latin.has('Helvetica-Bold')).toBe(true);

    const greek = embeddedFonts(await renderBytes(simpleInvoice('Ελένη Παπαδοπούλου')));
    const embeddedNames = (fonts: typeof greek) =>
      [...fonts]
        .filter(([, f]) => f.embedded)
        .map(([name]) => name)
        .sort();
    expect(embeddedNames(greek)).toEqual(Object.values(UNICODE).sort());
    for (const face of Object.values(UNICODE)) expect(greek.get(face), face).toEqual({ embedded: true, unicode: true });

    // Only a contact line needs the Unicode faces: only the regular one is embedded.
    const contact = embeddedFonts(await renderBytes({ client: { contact_name: 'Дмитрий' } }));
    expect([...contact].filter(([, f]) => f.embedded).map(([name]) => name)).toEqual([UNICODE.normal]);

    // DejaVu Sans only for a text with a character Larkspan Sans lacks, and only that face.
    const rouble = embeddedFonts(
      await renderBytes({
        client: { contact_name: 'Дмитрий', address1: 'Оплата в ₽' },
        invoice: { notes: 'Гастроли' },
      }),
    );
    expect(embeddedNames(rouble)).toEqual([DEJAVU.normal, UNICODE.normal, UNICODE.italic].sort());
  });

  test('the e-mail attachment of a non-Latin invoice is the document the export saves', async () => {
    const parts = simpleInvoice('Дмитрий Иванов');
    const attachment = await invoicePdfBase64(
      invoiceWith(parts.invoice),
      parts.lines!,
      profileWith(parts.profile),
      clientWith(parts.client),
      parts.receipts,
    );
    const mailed = new Doc(await readPdf(new Uint8Array(Buffer.from(attachment.base64, 'base64'))));
    expect(new Set(mailed.all('Дмитрий Иванов').map((t) => t.font))).toEqual(new Set([UNICODE.bold, UNICODE.normal]));
    expect(mailed.texts()).toEqual((await render(parts)).texts());
  });

  test('characters the faces lack print as one "?" each, and the rest of the name stays', async () => {
    const doc = await render({
      client: { company: 'Иван 東京 😀', contact_name: '\u202eNUL\u0000 here' },
      lines: [lineWith({ description: 'سلام Łódź' })],
    });
    expect(doc.text('Иван ?? ?').font).toBe(UNICODE.bold);
    expect(doc.text('NUL here').font).toBe('Helvetica');
    expect(doc.text('???? Łódź').font).toBe(UNICODE.normal);
  });
});

// Larkspan Sans has Helvetica's widths, so a line holding one letter Helvetica lacks is as wide as
// the Helvetica lines around it: each pair drawn in the two faces and measured by pdf.js (the
// standard font's metrics against the embedded font's own widths).
describe('Larkspan Sans beside Helvetica', () => {
  const PAIRS: Array<[Face, string, string]> = [
    ['normal', 'ul. Piotrkowska 104', 'ul. Piotrkowska 104'],
    ['normal', 'Lodz, 90-926', 'Łódź, 90-926'],
    ['normal', 'Le Thi Lan, Ha Noi', 'Lê Thị Lan, Hà Nội'],
    ['normal', 'Load-in, 2 days × $1,234.50', 'Load-in, 2 days × $1,234.50'],
    ['normal', 'Ha Noi, Da Nang', 'Hà Nội, Đà Nẵng'],
    ['bold', 'Harbor Light & Sound', 'Harbor Light & Sound'],
    ['bold', 'Zolw Audio Sp. z o.o.', 'Żółw Audio Sp. z o.o.'],
    ['italic', 'Re: Spring tour load-in', 'Re: Spring tour load-in'],
    ['italic', 'Re: Krakow, Gdansk', 'Re: Kraków, Gdańsk'],
  ];

  test.each(PAIRS)('%s: %j and %j are as wide', async (face, helvetica, larkspan) => {
    const doc = new jsPDF({ unit: 'pt', format: 'letter' });
    attachUnicodeFaces(doc, await loadUnicodeFaces(['larkspan']));
    doc.setFontSize(10);
    doc.setFont('helvetica', face);
    doc.text(helvetica, 48, 100);
    doc.setFont(registerUnicodeFace(doc, face), 'normal');
    doc.text(larkspan, 48, 120);
    const [h, l] = (await readPdf(doc.output('arraybuffer'))).texts;
    expect([h.font, l.font]).toEqual([HELVETICA[face], UNICODE[face]]);
    expect(Math.abs(l.width - h.width) / h.width, `${l.width} against ${h.width}`).toBeLessThan(0.002);
  });
});
