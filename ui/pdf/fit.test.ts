// Long texts read back with pdf.js: a one-line text never runs over another or past the margins,
// a text that fits stays exactly where and how it was, and table cells keep words and numbers whole.
import { afterEach, beforeEach, describe, expect, test } from 'vitest';
import { setImageDecoder } from './image';
import { dayLine, lineWith } from '../test/records';
import { fixtureDataUrl, nodeImageDecoder, pngDataUrl } from '../test/pdf/images';
import { expectPen, render, type Doc, type Parts } from '../test/pdf/inspect';
import type { TextRun } from '../test/pdf/readPdf';

beforeEach(() => setImageDecoder(nodeImageDecoder));
afterEach(() => setImageDecoder(null));

const logo = pngDataUrl(200, 60, () => [0, 90, 160, 255]);
const words = (n: number, word = 'Spring') => Array.from({ length: n }, (_, i) => `${word}${i}`).join(' ');
const COMPANY =
  'Northgate Regional Performing Arts Center and Convention Hall Authority, Department of Event Production';

/** An invoice with every one-line field filled with an ordinary value, and a receipt. */
function ordinary(header_style: 'band' | 'minimal'): Parts {
  return {
    invoice: {
      invoice_number: 'INV-0042',
      po_number: 'PO-77',
      notes: 'Spring tour load-in',
      pay_link: 'https://pay.example/i/7',
      due_date: '2026-09-30',
    },
    lines: [dayLine(1), lineWith({ section: 'expense', description: 'Hotel', amount: 180 })],
    profile: {
      header_style,
      logo_data: logo,
      address1: '12 Pier Rd',
      city: 'Bay City',
      email: 'dana@harbor.test',
      phone: '555-0100',
      pay_other_notes: 'Venmo @dana',
      invoice_footer: 'Thanks for having me on the show!',
    },
    client: { company: 'Northgate Arena', contact_name: 'Pat Kim', address1: '1 Arena Way' },
    receipts: [{ label: 'Parking — Lot B ($38.20)', dataUrl: fixtureDataUrl('receipt-tall.jpg') }],
  };
}

/** Each case: the field made long, and the text it prints as when it fits. */
type Case = [string, (p: Parts) => void, string];
const CASES: Case[] = [
  ['business name', (p) => (p.profile!.business_name = words(14, 'Harbor')), 'Harbor Light & Sound'],
  ['address line', (p) => (p.profile!.address1 = words(16, 'Pier')), '12 Pier Rd'],
  ['e-mail and phone', (p) => (p.profile!.email = 'accounts.payable.' + 'x'.repeat(80) + '@harbor.test'), ''],
  ['invoice number', (p) => (p.invoice!.invoice_number = 'INV-' + '0123456789'.repeat(8)), '#INV-0042'],
  ['PO number', (p) => (p.invoice!.po_number = 'PO-2026-0045120-AMEND-03'), 'PO-77'],
  // A date the editor left as free text prints as typed.
  ['due date', (p) => (p.invoice!.due_date = 'when the venue settles the tour'), 'September 30, 2026'],
  ['PO number beyond Latin-1', (p) => (p.invoice!.po_number = 'PO-ŁDZ-2026/07/ÆØÅ-0001'), 'PO-77'],
  ['client company', (p) => (p.client!.company = COMPANY), 'Northgate Arena'],
  ['client contact', (p) => (p.client!.contact_name = words(20, 'Pat')), 'Pat Kim'],
  ['Re: line', (p) => (p.invoice!.notes = 'x'.repeat(10) + ' ' + words(15, 'Tour')), 'Re: Spring tour load-in'],
  ['pay link', (p) => (p.invoice!.pay_link = 'https://pay.example/i/' + 'a1b2c3d4'.repeat(16)), ''],
  ['payment line', (p) => (p.profile!.pay_other_notes = words(20, 'Venmo')), '  Venmo @dana'],
  ['footer note', (p) => (p.profile!.invoice_footer = words(22, 'Thanks')), 'Thanks for having me on the show!'],
  [
    'receipt title',
    (p) => (p.receipts![0].label = 'Parking — ' + words(12, 'Lot') + ' ($38.20)'),
    'Receipt — Parking — Lot B ($38.20)',
  ],
];

/**
 * The box a run's glyphs take: its advance, from the capitals' height to the descenders. pdf.js
 * measures with its own copy of the standard fonts' widths, up to a point off jsPDF's over a line.
 */
const SLACK = 2;
const box = (t: TextRun) => ({
  left: t.x + SLACK / 2,
  right: t.x + t.width - SLACK / 2,
  top: t.y - 0.72 * t.size,
  bottom: t.y + 0.22 * t.size,
});

function expectNoOverprint(doc: Doc) {
  for (let page = 1; page <= doc.pages; page++) {
    const runs = doc.texts(page).filter((t) => t.str.trim() !== '');
    for (const run of runs) {
      const b = box(run);
      expect(b.left, `${run.str} left`).toBeGreaterThanOrEqual(48);
      expect(b.right, `${run.str} right`).toBeLessThanOrEqual(564);
    }
    for (let i = 0; i < runs.length; i++)
      for (let j = i + 1; j < runs.length; j++) {
        const [a, b] = [box(runs[i]), box(runs[j])];
        const meet = a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
        expect(meet, `${JSON.stringify(runs[i].str)} over ${JSON.stringify(runs[j].str)}`).toBe(false);
      }
  }
}

const look = (t: TextRun) => ({ page: t.page, str: t.str, x: t.x, y: t.y, font: t.font, size: t.size });

describe.each(['band', 'minimal'] as const)('one-line texts, %s header', (header) => {
  test('the ordinary invoice prints no text over another', async () => {
    expectNoOverprint(await render(ordinary(header)));
  });

  test.each(CASES)('a long %s stays in its room; every other text is as before', async (_n, lengthen, short) => {
    const before = await render(ordinary(header));
    const parts = ordinary(header);
    lengthen(parts);
    const after = await render(parts);
    expectNoOverprint(after);

    // The texts that did not change print exactly as before.
    const beforeTexts = new Set(before.texts().map((t) => t.str));
    const afterTexts = new Set(after.texts().map((t) => t.str));
    const common = (t: TextRun) => t.str !== short && beforeTexts.has(t.str) && afterTexts.has(t.str);
    expect(after.texts().filter(common).map(look)).toEqual(before.texts().filter(common).map(look));
    expect(before.texts().filter(common).length).toBeGreaterThan(before.texts().length - 4);

    // The long one: at least 70 % of its size, and cut with "…" only once that is not enough.
    const added = after.texts().filter((t) => !beforeTexts.has(t.str));
    expect(added.length).toBeGreaterThan(0);
    for (const run of added) {
      const original = before.texts().find((t) => t.page === run.page && Math.abs(t.y - run.y) < 0.01);
      if (original) expect(run.size).toBeGreaterThanOrEqual(original.size * 0.7 - 0.001);
    }
  });
});

describe('a text wider than its room', () => {
  test('a little too wide: set smaller, whole, at its place', async () => {
    // 30 characters of PO number: too wide beside the due date at 9.5, whole at 70 %.
    const po = 'PO-2026-0045';
    const doc = await render({ invoice: { po_number: po, due_date: '2026-09-30' } });
    const run = doc.text(po);
    expectPen(run, { right: 564, y: 200, font: 'Helvetica', color: [45, 45, 45] });
    const due = doc.text('September 30, 2026');
    expect(run.size).toBeLessThan(9.5);
    expect(run.size).toBeGreaterThanOrEqual(9.5 * 0.7);
    expect(run.x).toBeGreaterThanOrEqual(due.x + due.width + 8 - 1);
  });

  test('far too wide: cut with "…" at 70 %; a receipt keeps its amount', async () => {
    const note =
      'Parking at the arena garage, level 3, for load-in, the two show days and strike, '.repeat(2) + 'overnight';
    const label = `Parking — ${note} ($38.20)`;
    const doc = await render({
      client: { company: COMPANY },
      receipts: [{ label, dataUrl: fixtureDataUrl('receipt-tall.jpg') }],
    });
    const company = doc.texts(1).find((t) => t.str.startsWith('Northgate Regional'))!;
    expect(company.str.endsWith('…')).toBe(true);
    expect(COMPANY.startsWith(company.str.slice(0, -1))).toBe(true);
    expectPen(company, { x: 48, y: 200, font: 'Helvetica-Bold', size: 10.5 * 0.7 });
    expect(company.x + company.width).toBeLessThanOrEqual(310 - 8 + 0.01);

    const title = doc.texts(2).find((t) => t.str.startsWith('Receipt'))!;
    expect(title.str).toMatch(/^Receipt — Parking — Parking at the arena .*… \(\$38\.20\)$/);
    expectPen(title, { x: 48, y: 52, size: 11 * 0.7 });
    expect(title.x + title.width).toBeLessThanOrEqual(564 + 0.01);
  });
});

describe('table cells', () => {
  const hrs = { left: 48 + 66 + 42 + 106, right: 48 + 66 + 42 + 106 + 30 };

  test.each([10.25, 11.25, 11.75, 12.25, 7.5, 123.75])('%s hours stay one number in the Hrs column', async (hours) => {
    const doc = await render({ lines: [dayLine(1, { hours })] });
    const run = doc.text(String(hours));
    expect(run.x).toBeGreaterThanOrEqual(hrs.left + 5 - 0.01);
    expectPen(run, { right: hrs.right - 5, y: doc.text('Mar 1').y });
  });

  test.each([
    ['Stagehand', 'Role'],
    ['Rigger', 'Role'],
  ])('the word %j stays one word under %s, on the row baseline', async (role_name) => {
    const doc = await render({ lines: [dayLine(1, { role_name })] });
    const run = doc.text(role_name);
    expectPen(run, { x: 48 + 66 + 5, y: doc.text('Mar 1').y });
    expect(run.x + run.width).toBeLessThanOrEqual(48 + 66 + 42 - 5 + 1);
    expect(run.size).toBeGreaterThanOrEqual(8.5 * 0.7 - 0.001);
  });

  test('a short word keeps the size; words still wrap at spaces; only a word past 70 % breaks', async () => {
    const doc = await render({
      lines: [
        dayLine(1, { role_name: 'A1' }),
        dayLine(2, { role_name: 'Lighting Director' }),
        dayLine(3, { role_name: 'Pyrotechnician' }),
      ],
    });
    expectPen(doc.text('A1'), { size: 8.5 });
    expect(['Lighting', 'Director'].map((w) => doc.text(w).size)).toEqual([8.5, 8.5]);
    expect(doc.text('Director').y).toBeGreaterThan(doc.text('Lighting').y);
    // Too long for 32 points even at 70 %: broken as before, at the smallest size.
    const pieces = doc.texts(1).filter((t) => t.x > 114 && t.x < 156 && 'Pyrotechnician'.includes(t.str));
    expect(pieces.map((t) => t.str).join('')).toBe('Pyrotechnician');
    expect(pieces.length).toBeGreaterThan(1);
  });

  test.each([
    ['Amount', { lines: [dayLine(1, { amount: 12345678.9 })] }, '$12,345,678.90', 564 - 5],
    [
      'Rate',
      { lines: [lineWith({ unit: 'days', quantity: 3, rate: 1234567.89, amount: 3703703.67 })] },
      '$1,234,567.89',
      48 + 286 + 60 + 80 - 6,
    ],
    [
      'expense amount',
      { lines: [lineWith({ section: 'expense', description: 'Truck', amount: 98765432.1 })] },
      '$98,765,432.10',
      564 - 5,
    ],
  ] as Array<[string, Parts, string, number]>)('a large %s stays one number', async (_n, parts, text, right) => {
    const doc = await render(parts);
    // Once in its column, once as the subtotal.
    const runs = doc.all(text).filter((t) => t.size < 12);
    expect(runs.filter((t) => t.y < doc.text('Labor subtotal').y - 20)).toHaveLength(1);
    expectPen(runs[0], { right });
  });
});
