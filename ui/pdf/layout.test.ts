// The invoice document read back with pdf.js: where each text, box, image and link lands.
import { jsPDF } from 'jspdf';
import { afterEach, beforeEach, describe, expect, test } from 'vitest';
import type { InvoiceLineItem } from '../data/types';
import { drawCardBadges } from './badges';
import type { RGB } from './color';
import { setImageDecoder } from './image';
import { drawHowToPay, drawTotalsBox, type Pens } from './layout';
import { dayLine, lineWith } from '../test/records';
import { fixtureDataUrl, nodeImageDecoder, pngDataUrl } from '../test/pdf/images';
import { Doc, expectColor, expectPen, render } from '../test/pdf/inspect';
import { readPdf } from '../test/pdf/readPdf';

const BRAND: RGB = [245, 166, 35];
const DARK: RGB = [20, 22, 27];
const WHITE: RGB = [255, 255, 255];
const INK: RGB = [25, 28, 34];

beforeEach(() => setImageDecoder(nodeImageDecoder));
afterEach(() => setImageDecoder(null));

const solid = (w: number, h: number, rgba: [number, number, number, number]) => pngDataUrl(w, h, () => rgba);

type RGBA = [number, number, number, number];

/** An 8×8 logo whose four corner samples (one pixel in) are given, and whose other pixels are bright red. */
function cornerLogo(corners: RGBA[]): string {
  const at = new Map([
    ['1,1', corners[0]],
    ['6,1', corners[1]],
    ['1,6', corners[2]],
    ['6,6', corners[3]],
  ]);
  return pngDataUrl(8, 8, (x, y) => at.get(`${x},${y}`) ?? [255, 0, 0, 255]);
}
const corners = (rgba: RGBA): RGBA[] => [rgba, rgba, rgba, rgba];

/** The business name in the page header (it also appears in the page footer). */
const headerName = (doc: Doc) => doc.all('Harbor Light & Sound', 1).filter((t) => t.y < 100)[0];
/** The run on the same baseline as `row` to the right of x 400 (a value column). */
const valueBeside = (doc: Doc, row: { y: number; page: number }) =>
  doc.texts(row.page).find((t) => Math.abs(t.y - row.y) < 0.01 && t.x > 400)!;

const bandRect = (doc: Doc) => doc.shapesAt(0, 0, 612, 96);

/** The fill colour of the table heads: the first head cell's rectangle. */
function headFill(doc: Doc, headText: string) {
  const head = doc.all(headText)[0];
  const cell = doc
    .shapes(head.page)
    .find((s) => s.paint === 'fill' && s.left <= head.x && s.right > head.x && s.top < head.y && s.bottom > head.y);
  expect(cell, `cell under ${headText}`).toBeDefined();
  return cell!.fill;
}

describe('band header', () => {
  test('business name and three contact lines, right-aligned on the band', async () => {
    const doc = await render({
      profile: {
        address1: '12 Pier Rd',
        address2: 'Suite 4',
        city: 'Bay City',
        state: 'CA',
        zip: '94000',
        email: 'dana@harbor.test',
        phone: '555-0100',
      },
    });
    expect(bandRect(doc)).toHaveLength(1);
    expectColor(bandRect(doc)[0].fill, BRAND, 'band');
    expectPen(headerName(doc), { right: 564, y: 34, font: 'Helvetica-Bold', size: 15, color: DARK });
    const pen = { right: 564, font: 'Helvetica', size: 8.5, color: DARK } as const;
    expectPen(doc.text('12 Pier Rd, Suite 4'), { ...pen, y: 50 });
    expectPen(doc.text('Bay City, CA, 94000'), { ...pen, y: 62 });
    expectPen(doc.text('dana@harbor.test   \u00b7   555-0100'), { ...pen, y: 74 });
    expectPen(doc.text('INVOICE'), { x: 48, y: 130 });
  });

  test.each([
    ['only an e-mail address', { email: 'dana@harbor.test' }, [['dana@harbor.test', 50]]],
    ['only a phone', { phone: '555-0100' }, [['555-0100', 50]]],
    [
      'second address part and zip',
      { address2: 'Unit B', zip: '94000' },
      [
        ['Unit B', 50],
        ['94000', 62],
      ],
    ],
    [
      'city line and e-mail',
      { state: 'CA', email: 'x@y.test' },
      [
        ['CA', 50],
        ['x@y.test', 62],
      ],
    ],
  ] as Array<[string, object, Array<[string, number]>]>)(
    'contact lines move up over empty ones: %s',
    async (_n, profile, expected) => {
      const doc = await render({ profile });
      const contact = doc.texts(1).filter((t) => t.size === 8.5 && t.y < 96);
      expect(contact.map((t) => [t.str, t.y])).toEqual(expected);
    },
  );

  test.each([
    ['a wide logo is shrunk to 230 wide', 460, 40, { width: 230, height: 20 }],
    ['a tall logo is shrunk to 62 high', 100, 124, { width: 50, height: 62 }],
    ['a small logo is never enlarged', 40, 20, { width: 40, height: 20 }],
  ])('%s and centred in the band', async (_n, w, h, size) => {
    const doc = await render({ profile: { logo_data: solid(w, h, [0, 90, 160, 255]) } });
    expect(doc.content.images).toHaveLength(1);
    const img = doc.content.images[0];
    expect(img.left).toBeCloseTo(48, 3);
    expect(img.width).toBeCloseTo(size.width, 3);
    expect(img.height).toBeCloseTo(size.height, 3);
    expect(img.top).toBeCloseTo((96 - size.height) / 2, 3);
  });

  test.each([
    ['a logo that is not an image data URL', 'https://example.test/logo.png'],
    ['a logo that cannot be decoded', 'data:image/png;base64,bm90IGEgcG5n'],
  ])('%s is left out', async (_n, logo_data) => {
    const doc = await render({ profile: { logo_data, header_color: 'auto' } });
    expect(doc.content.images).toHaveLength(0);
    expectColor(bandRect(doc)[0].fill, BRAND, 'band');
    expectPen(doc.text('INVOICE'), { y: 130 });
  });

  // Corner samples decide the band colour only with "auto"; table heads and the pay button keep
  // following the brand colour whatever the band does.
  test.each([
    [
      'auto, corner alpha mean 159.75: brand band',
      'auto',
      cornerLogo([
        [20, 40, 60, 159],
        [20, 40, 60, 160],
        [20, 40, 60, 160],
        [20, 40, 60, 160],
      ]),
      BRAND,
      DARK,
    ],
    [
      'auto, corner alpha mean 160: their rounded mean colour',
      'auto',
      cornerLogo([
        [20, 40, 60, 160],
        [21, 41, 61, 160],
        [20, 40, 60, 160],
        [21, 40, 61, 160],
      ]),
      [21, 40, 61],
      WHITE,
    ],
    ['auto, light corners: dark band text', 'auto', cornerLogo(corners([250, 250, 240, 255])), [250, 250, 240], DARK],
    ['auto without a logo: brand band', 'auto', '', BRAND, DARK],
    ['brand with a logo: brand band', 'brand', cornerLogo(corners([20, 40, 60, 255])), BRAND, DARK],
  ] as Array<[string, string, string, RGB, RGB]>)('%s', async (_n, header_color, logo, band, bandText) => {
    const doc = await render({
      profile: { header_color, logo_data: logo, pay_check_to: 'Dana' },
      invoice: { pay_link: 'https://pay.example/i/7' },
    });
    expectColor(bandRect(doc)[0].fill, band, 'band');
    expectPen(headerName(doc), { color: bandText });
    expectColor(headFill(doc, 'Description'), BRAND, 'table head');
    expectPen(doc.text('Description'), { color: DARK });
    expectPen(doc.text('Pay this invoice online'), { color: DARK });
  });
});

describe('minimal header', () => {
  test.each(['minimal', '', 'classic'])(
    'header style %j draws the stripe, the name and contact lines',
    async (header_style) => {
      const doc = await render({
        profile: {
          header_style,
          address1: '12 Pier Rd',
          address2: 'Suite 4',
          city: 'Bay City',
          zip: '94000',
          email: 'dana@harbor.test',
          phone: '555-0100',
          logo_data: solid(400, 100, [0, 0, 0, 255]),
        },
      });
      expect(bandRect(doc)).toHaveLength(0);
      const stripe = doc.shapesAt(0, 0, 612, 6);
      expect(stripe).toHaveLength(1);
      expectColor(stripe[0].fill, BRAND, 'stripe');
      expectPen(headerName(doc), { x: 48, y: 56, font: 'Helvetica-Bold', size: 16, color: [0, 0, 0] });
      const pen = { x: 48, font: 'Helvetica', size: 9.5, color: [90, 90, 90] } as const;
      const lines = ['12 Pier Rd', 'Suite 4', 'Bay City, 94000', 'dana@harbor.test', '555-0100'];
      lines.forEach((line, i) => expectPen(doc.text(line), { ...pen, y: 70 + 14 * i }));
      expectPen(doc.text('INVOICE'), { x: 48, y: 126 + 40 });
      // 400×100 fitted into 200×84: 200×50, right edge on the margin, top at 40.
      const [img] = doc.content.images;
      expect([img.left, img.top, img.width, img.height].map((v) => +v.toFixed(3))).toEqual([364, 40, 200, 50]);
    },
  );

  test('without contact lines the title sits 40 below the name', async () => {
    const doc = await render({ profile: { header_style: 'minimal' } });
    expectPen(doc.text('INVOICE'), { y: 96 });
  });
});

describe('title and bill-to blocks', () => {
  test('texts, fonts and colours of a band-header invoice', async () => {
    const doc = await render({
      invoice: {
        invoice_number: 'INV-0042',
        total: 1234.5,
        issue_date: '2026-03-02',
        due_date: '2026-04-01',
        po_number: 'PO-77',
        notes: 'Spring tour load-in',
      },
      client: {
        company: 'Northgate Arena',
        contact_name: 'Pat Kim',
        address1: '1 Arena Way',
        city: 'Northgate',
        state: 'OR',
        zip: '97000',
        email: 'ap@northgate.test',
      },
    });
    expectPen(doc.text('INVOICE'), { x: 48, y: 130, font: 'Helvetica-Bold', size: 25, color: INK });
    expectPen(doc.text('#INV-0042'), { x: 48, y: 146, font: 'Helvetica', size: 10.5, color: [130, 130, 130] });
    expectPen(doc.text('A M O U N T   D U E'), {
      right: 564,
      y: 116,
      font: 'Helvetica-Bold',
      size: 7.5,
      color: [150, 150, 150],
    });
    expectPen(doc.all('$1,234.50')[0], { right: 564, y: 135, font: 'Helvetica-Bold', size: 21, color: BRAND });
    expectPen(doc.text('Due April 1, 2026'), {
      right: 564,
      y: 148,
      font: 'Helvetica',
      size: 8.5,
      color: [130, 130, 130],
    });
    const rule = doc.shapes(1).find((s) => s.paint === 'stroke' && s.top === 162);
    expect(rule).toMatchObject({ left: 48, right: 564, bottom: 162, lineWidth: 0.8 });
    expectColor(rule!.stroke, [226, 228, 232], 'rule');

    const label = { y: 186, font: 'Helvetica-Bold', size: 7.5, color: [150, 150, 150] } as const;
    expectPen(doc.text('BILL TO'), { ...label, x: 48 });
    expectPen(doc.text('ISSUE DATE'), { ...label, x: 310 });
    expectPen(doc.text('DUE DATE'), { ...label, x: 416 });
    expectPen(doc.text('PO #'), { ...label, right: 564 });
    const value = { y: 200, font: 'Helvetica', size: 9.5, color: [45, 45, 45] } as const;
    expectPen(doc.text('March 2, 2026'), { ...value, x: 310 });
    expectPen(doc.text('April 1, 2026'), { ...value, x: 416 });
    expectPen(doc.text('PO-77'), { ...value, right: 564 });

    expectPen(doc.text('Northgate Arena'), { x: 48, y: 200, font: 'Helvetica-Bold', size: 10.5, color: INK });
    const client = { x: 48, font: 'Helvetica', size: 8.5, color: [110, 110, 110] } as const;
    ['Pat Kim', '1 Arena Way', 'Northgate, OR, 97000', 'ap@northgate.test'].forEach((line, i) =>
      expectPen(doc.text(line), { ...client, y: 212 + 11 * i }),
    );
    // n = 245 + 11 = 256; "Re:" 2 below it, then n grows by 14 to 270; the table starts 20 lower.
    expectPen(doc.text('Re: Spring tour load-in'), {
      x: 48,
      y: 258,
      font: 'Helvetica-Oblique',
      size: 8.5,
      color: [90, 90, 90],
    });
    expect(doc.shapes(1).find((s) => s.paint === 'fill' && s.left === 48 && s.top > 200)!.top).toBeCloseTo(290, 3);
  });

  test('without a PO number there is no PO column', async () => {
    const doc = await render();
    expect(doc.has('PO #')).toBe(false);
  });

  test.each([
    // company line at y + 6 + drawn height + 13 = 186 + 6 + h + 13
    ['a client logo pushes the company line down', solid(240, 40, [0, 0, 0, 255]), 225, 1],
    ['a short client logo', solid(100, 10, [0, 0, 0, 255]), 215, 1],
    ['without a client logo the company line is the values line', '', 200, 0],
    ['an undecodable client logo counts as none', 'data:image/jpeg;base64,AAAA', 200, 0],
  ])('%s', async (_n, logo_data, companyY, images) => {
    const doc = await render({ client: { logo_data } });
    expectPen(doc.text('Northgate Arena'), { x: 48, y: companyY });
    expect(doc.content.images).toHaveLength(images);
    if (images) {
      const [img] = doc.content.images;
      expect([img.left, img.top]).toEqual([48, 192]);
      expect(img.width).toBeLessThanOrEqual(120);
      expect(img.height).toBeLessThanOrEqual(30);
    }
  });

  test('the block ends at least 12 below the values line', async () => {
    // No client lines: n = 200 + 12 = 212 = v + 12, so the table starts at 232.
    const doc = await render();
    const head = doc.shapes(1).find((s) => s.paint === 'fill' && s.left === 48 && s.top > 96);
    expect(head!.top).toBeCloseTo(232, 3);
  });
});

describe('line tables', () => {
  const simpleLines = () => [
    lineWith({ description: 'Load-in', unit: 'flat', quantity: 1, rate: 350, amount: 350 }),
    lineWith({ description: 'Show days', unit: 'days', quantity: 3, rate: 650, amount: 1950 }),
  ];

  test('plain labour lines give the four-column table', async () => {
    const doc = await render({ lines: simpleLines() });
    const heads = ['Description', 'Qty', 'Rate', 'Amount'];
    for (const h of heads) expectPen(doc.text(h), { font: 'Helvetica-Bold', size: 9.5 });
    expect(doc.has('Day')).toBe(false);
    expect(doc.has('Per Diem & Expenses')).toBe(false);
    // Columns: Description 286, Qty 60, Rate 80, Amount 90, right-aligned inside 6 points of padding.
    const row = doc.text('Load-in').y;
    expectPen(doc.text('Load-in'), { x: 54, size: 9.5 });
    expectPen(doc.text('1'), { right: 48 + 286 + 60 - 6, y: row });
    const [rate, amount] = doc.all('$350.00').sort((a, b) => a.x - b.x);
    expectPen(rate, { right: 48 + 286 + 60 + 80 - 6, y: row });
    expectPen(amount, { right: 564 - 6, y: row });
    expectPen(doc.text('3 days'), { right: 394 - 6, y: doc.text('Show days').y });
  });

  test.each([
    ['one expense line', [lineWith({ section: 'expense', description: 'Parking', amount: 20 })]],
    ['one per-diem line', [lineWith({ section: 'per_diem', description: 'Per diem (3 days)', amount: 165 })]],
    ['a role name', [lineWith({ role_name: 'A2' })]],
    ['a time range', [lineWith({ time_range: '9 AM – 5 PM' })]],
    ['a billing detail', [lineWith({ detail: 'Day rate' })]],
    ['hours, even zero', [lineWith({ hours: 0 })]],
  ])('plain labour lines plus %s give the detailed layout', async (_n, extra: InvoiceLineItem[]) => {
    const doc = await render({ lines: [...simpleLines(), ...extra] });
    expect(doc.has('Description')).toBe(false);
    for (const h of ['Day', 'Role', 'In / Out', 'Hrs', 'Billing'])
      expectPen(doc.text(h), { font: 'Helvetica-Bold', size: 8.5 });
    const extras = extra.filter((l) => l.section !== 'labor').length > 0;
    expect(doc.has('Per Diem & Expenses')).toBe(extras);
  });

  test('detailed labour columns and the per-diem and expense table', async () => {
    const doc = await render({
      lines: [
        dayLine(1),
        dayLine(2, { hours: null, role_name: 'V1', time_range: 'Travel', detail: 'Travel day (full)', amount: 650 }),
        lineWith({ section: 'expense', description: 'Hotel', amount: 180 }),
        lineWith({ section: 'per_diem', description: 'Per diem (2 days × $55.00)', amount: 110 }),
      ],
    });
    const row = doc.text('Mar 1').y;
    // Day 66, Role 42, In / Out 106, Hrs 30, Billing the rest (212), Amount 60; padding 5.
    expectPen(doc.text('Mar 1'), { x: 53, font: 'Helvetica-Bold', size: 8.5 });
    expectPen(doc.all('A1')[0], { x: 48 + 66 + 5, y: row, font: 'Helvetica' });
    expectPen(doc.all('8:00 AM – 10:00 PM')[0], { x: 48 + 108 + 5, y: row });
    expectPen(doc.text('13'), { right: 48 + 244 - 5, y: row });
    expectPen(doc.all('Day rate (10h) $650.00 · OT 3h @ $97.50')[0], { x: 48 + 244 + 5, y: row });
    expectPen(doc.all('$942.50')[0], { right: 564 - 5, y: row });
    expectPen(doc.text('\u2014'), { right: 287, y: doc.text('Mar 2').y });

    // Per diem first, then expenses, whatever the order of the lines.
    const extras = doc.texts(1).filter((t) => t.str === 'Hotel' || t.str.startsWith('Per diem ('));
    expect(extras.map((t) => t.str)).toEqual(['Per diem (2 days × $55.00)', 'Hotel']);
    expectPen(doc.text('Per Diem & Expenses'), { font: 'Helvetica-Bold', size: 9 });
    expectPen(doc.text('Hotel'), { x: 53, size: 9 });
    expectPen(doc.all('$180.00')[0], { right: 559, y: doc.text('Hotel').y });
    // 16 between the two tables.
    const labourEnd = doc
      .shapes(1)
      .filter((s) => s.paint === 'fill' && s.right === 564 && s.bottom < doc.text('Per Diem & Expenses').y)
      .at(-1)!.bottom;
    const extrasTop = doc.shapes(1).find((s) => s.paint === 'fill' && s.left === 48 && s.top > labourEnd)!.top;
    expect(extrasTop - labourEnd).toBeCloseTo(16, 3);
  });

  test('an invoice without lines has no table, only the totals', async () => {
    const doc = await render({ lines: [], invoice: { total: 0 } });
    expect(doc.shapes(1).filter((s) => s.paint === 'fill' && s.left === 48 && s.top > 96)).toHaveLength(0);
    expect(valueBeside(doc, doc.text('Labor subtotal')).str).toBe('$0.00');
    // The box follows the bill-to block directly: cursor 212, box top 218.
    expect(doc.shapesAt(312, 218, 564, 218 + 56)).toHaveLength(1);
  });

  test('only expense lines: no labour table and a zero labour subtotal', async () => {
    const doc = await render({
      lines: [lineWith({ section: 'expense', description: 'Flight', amount: 412.3 })],
      invoice: { total: 412.3 },
    });
    expect(doc.has('Day')).toBe(false);
    expect(doc.has('Description')).toBe(false);
    expect(doc.has('Per Diem & Expenses')).toBe(true);
    const labour = doc.text('Labor subtotal');
    expect(valueBeside(doc, labour).str).toBe('$0.00');
    expect(doc.has('Per diem subtotal')).toBe(false);
    expect(doc.has('Expense subtotal')).toBe(true);
  });

  test.each([
    ['#FFFFFF', [255, 255, 255], DARK],
    ['#000000', [0, 0, 0], WHITE],
    ['336699', [0x33, 0x66, 0x99], WHITE],
    ['#fff', BRAND, DARK],
    ['teal', BRAND, DARK],
  ] as Array<[string, RGB, RGB]>)('brand colour %j: table heads and pay button', async (brand_color, fill, text) => {
    const doc = await render({ profile: { brand_color }, invoice: { pay_link: 'https://pay.example/x' } });
    expectColor(headFill(doc, 'Description'), fill, 'head');
    expectPen(doc.text('Description'), { color: text });
    expectPen(doc.text('Pay this invoice online'), { color: text });
    const button = doc.shapes(1).find((s) => s.left === 64 && s.right === 214)!;
    expectColor(button.fill, fill, 'button');
  });
});

describe('totals box', () => {
  test('rows, positions, and the stored total as the amount due', async () => {
    const doc = await render({
      lines: [
        lineWith({ section: 'labor', amount: 0.1, role_name: 'A1' }),
        lineWith({ section: 'labor', amount: 0.2 }),
        lineWith({ section: 'per_diem', amount: 55 }),
        lineWith({ section: 'expense', amount: 19.99 }),
      ],
      // Deliberately not the sum of the subtotals.
      invoice: { total: 999.99 },
    });
    const rows = ['Labor subtotal', 'Per diem subtotal', 'Expense subtotal'].map((l) => doc.text(l));
    const top = rows[0].y - 22;
    const box = doc.shapesAt(312, top, 564, top + 17 * 4 + 22);
    expect(box).toHaveLength(1);
    expect(box[0].paint).toBe('fillStroke');
    expectColor(box[0].fill, [248, 249, 251], 'box');
    expectColor(box[0].stroke, [226, 228, 232], 'box border');
    const values = ['$0.30', '$55.00', '$19.99'];
    rows.forEach((row, i) => {
      expectPen(row, { x: 325, y: top + 22 + 17 * i, font: 'Helvetica', size: 9.5, color: [90, 90, 90] });
      const value = valueBeside(doc, row);
      expect(value.str).toBe(values[i]);
      expectPen(value, { right: 551, color: [45, 45, 45] });
    });
    const dueBaseline = top + 22 + 17 * 3;
    const line = doc.shapes(1).find((s) => s.paint === 'stroke' && s.left === 325 && s.right === 551)!;
    expect(line.top).toBeCloseTo(dueBaseline - 11, 3);
    expectPen(doc.text('Amount due'), { x: 325, y: dueBaseline + 3, font: 'Helvetica-Bold', size: 12.5, color: INK });
    const due = valueBeside(doc, { page: 1, y: dueBaseline + 3 });
    expect(due.str).toBe('$999.99');
    expectPen(due, { right: 551, font: 'Helvetica-Bold', size: 12.5, color: BRAND });
  });

  // Two rows: 17 × 2 + 22 = 56 high, so a cursor of 626 reaches exactly 682.
  test.each([
    ['reaching exactly 682 stays on the page', 626, 1, 632],
    ['reaching past 682 starts a new page', 626.01, 2, 62],
  ])('%s', async (_n, y, page, top) => {
    const doc = new jsPDF({ unit: 'pt', format: 'letter' });
    const pens: Pens = { doc, brand: BRAND, onBrand: DARK };
    const end = drawTotalsBox(
      pens,
      [
        { label: 'Labor subtotal', amount: 1 },
        { label: 'Amount due', amount: 1 },
      ],
      y,
    );
    expect(end).toBeCloseTo(top + 56, 6);
    const read = new Doc(await readPdf(doc.output('arraybuffer')));
    expect(read.pages).toBe(page);
    expect(read.shapesAt(312, top, 564, top + 56, page)).toHaveLength(1);
  });

  test('a long table pushes the box to the top of the next page', async () => {
    // 16 plain rows end at 232 + 17 × 22.925 ≈ 621.7: the table fits, 621.7 + 16 + 56 does not.
    const lines = Array.from({ length: 16 }, (_, i) => lineWith({ description: `Day ${i + 1}` }));
    const doc = await render({ lines });
    expect(doc.text('Day 16').page).toBe(1);
    expect(doc.text('Labor subtotal').page).toBe(2);
    expect(doc.shapesAt(312, 62, 564, 62 + 56, 2)).toHaveLength(1);
    // One row fewer and everything stays on page 1.
    const shorter = await render({ lines: lines.slice(1) });
    expect(shorter.pages).toBe(1);
  });
});

describe('how to pay', () => {
  test('no pay link and no payment details: no block at all', async () => {
    const doc = await render({ profile: { pay_ach_account: 'enc:v1:c2VjcmV0', pay_other_notes: ' \n ' } });
    expect(doc.has('How to pay')).toBe(false);
    expect(doc.content.links).toHaveLength(0);
  });

  test('pay panel with button, link, card badges and the link text', async () => {
    const link = 'https://pay.example/i/7';
    const doc = await render({ invoice: { pay_link: link } });
    const title = doc.text('How to pay');
    expectPen(title, { x: 48, font: 'Helvetica-Bold', size: 10.5, color: [0, 0, 0] });
    const y = title.y + 12;
    const panel = doc.shapesAt(48, y, 564, y + 60);
    expect(panel.map((s) => s.paint)).toEqual(['fillStroke']);
    expectColor(panel[0].fill, [249, 250, 251], 'panel');
    expectColor(panel[0].stroke, [226, 228, 232], 'panel border');
    const button = doc.shapesAt(64, y + 17, 214, y + 43);
    expect(button).toHaveLength(1);
    expectColor(button[0].fill, BRAND, 'button');
    expectPen(doc.text('Pay this invoice online'), { center: 139, y: y + 33.5, font: 'Helvetica-Bold', size: 11 });
    expectPen(doc.text('Secure card payment \u2014 we accept:'), {
      x: 236,
      y: y + 16,
      font: 'Helvetica',
      size: 8,
      color: [110, 110, 110],
    });
    expectPen(doc.text('VISA'), { y: y + 22 + 10.6 });
    expectPen(doc.text(link), { x: 64, y: y + 54, font: 'Helvetica-Bold', size: 7.5, color: [130, 130, 130] });

    expect(doc.content.links.map((l) => l.url)).toEqual([link, link]);
    const area = doc.content.links[0];
    for (const [got, want] of [
      [area.left, 64],
      [area.top, y + 17],
      [area.right, 214],
      [area.bottom, y + 43],
    ]) {
      expect(Math.abs(got - want)).toBeLessThan(0.1);
    }
    const text = doc.content.links[1];
    expect(text.left).toBeCloseTo(64, 1);
    expect(text.top).toBeLessThan(y + 54);
    expect(text.bottom).toBeGreaterThanOrEqual(y + 54 - 1);
  });

  test('payment lines: headings bold, details normal, 12 apart after the panel', async () => {
    const doc = await render({
      invoice: { pay_link: 'https://pay.example/i/7' },
      profile: {
        pay_check_to: 'Dana Reyes',
        pay_ach_bank: 'First Coast',
        pay_ach_routing: 'enc:v1:eA==',
        pay_other_notes: 'Venmo: @dana\nPayPal on request:',
      },
    });
    const first = doc.text('How to pay').y + 12 + 76;
    const expected: Array<[string, boolean]> = [
      ['Check:', true],
      ['  Payable to: Dana Reyes', false],
      ['Bank transfer / ACH:', true],
      ['  Bank: First Coast', false],
      ['Other:', true],
      ['  Venmo: @dana', false],
      // Ends with ":" but starts with two spaces: a detail line, not a heading.
      ['  PayPal on request:', false],
    ];
    const ys = [0, 1, 3, 4, 6, 7, 8];
    expected.forEach(([str, heading], i) =>
      expectPen(doc.text(str), {
        x: 48,
        y: first + 12 * ys[i],
        size: 9.5,
        font: heading ? 'Helvetica-Bold' : 'Helvetica',
        color: heading ? [60, 60, 60] : [90, 90, 90],
      }),
    );
    expect(doc.has('  Routing #: enc:v1:eA==')).toBe(false);
    expect(doc.texts().some((t) => t.str.includes('enc:v1:'))).toBe(false);
  });

  test('without a pay link the lines follow the title directly', async () => {
    const doc = await render({ profile: { pay_other_notes: 'Zelle dana@example.test' } });
    const title = doc.text('How to pay');
    expectPen(doc.text('Other:'), { y: title.y + 12 });
    expect(doc.content.links).toHaveLength(0);
  });

  // Three lines and no link need 12 × 3 + 28 = 64: from 618 that is exactly 682.
  test.each([
    ['exactly 682 stays', 618, 1, 640],
    ['past 682 moves to a new page', 618.5, 2, 78],
  ])('%s', async (_n, y, page, titleY) => {
    const doc = new jsPDF({ unit: 'pt', format: 'letter' });
    drawHowToPay({ doc, brand: BRAND, onBrand: DARK }, '', ['Other:', '  a', '  b'], y);
    const read = new Doc(await readPdf(doc.output('arraybuffer')));
    expect(read.pages).toBe(page);
    expectPen(read.text('How to pay', page), { y: titleY });
  });
});

describe('card badges', () => {
  test('four badges in a row with their colours', async () => {
    const doc = new jsPDF({ unit: 'pt', format: 'letter' });
    drawCardBadges(doc, 100, 200);
    doc.setFont('helvetica', 'bold');
    doc.setFontSize(7.5);
    const visa = doc.getTextWidth('VISA') + 14;
    const amex = doc.getTextWidth('AMEX') + 14;
    const discover = doc.getTextWidth('Discover') + 14;
    const read = new Doc(await readPdf(doc.output('arraybuffer')));
    const badges = read.shapes(1).filter((s) => s.top === 200 && s.bottom === 216);
    const lefts = [100, 100 + visa + 6, 100 + visa + 6 + 40, 100 + visa + 6 + 40 + amex + 6];
    const widths = [visa, 34, amex, discover];
    const fills = [
      [26, 31, 113],
      [248, 248, 248],
      [0, 111, 207],
      [247, 110, 17],
    ];
    expect(badges).toHaveLength(4);
    badges.forEach((b, i) => {
      expect(b.left).toBeCloseTo(lefts[i], 2);
      expect(b.right - b.left).toBeCloseTo(widths[i], 2);
      expectColor(b.fill, fills[i], `badge ${i}`);
    });
    expect(badges[1].paint).toBe('fillStroke');
    expectColor(badges[1].stroke, [220, 220, 220], 'mastercard border');
    const circles = read.shapes(1).filter((s) => s.bottom - s.top === 10);
    expect(circles).toHaveLength(2);
    [12, 22].forEach((dx, i) => {
      expect(circles[i].left + 5).toBeCloseTo(lefts[1] + dx, 3);
      expect(circles[i].top + 5).toBeCloseTo(208, 3);
    });
    expectColor(circles[0].fill, [235, 0, 27], 'red circle');
    expectColor(circles[1].fill, [247, 158, 27], 'orange circle');
    ['VISA', 'AMEX', 'Discover'].forEach((label, i) => {
      const at = [0, 2, 3][i];
      expectPen(read.text(label), {
        center: lefts[at] + widths[at] / 2,
        y: 210.6,
        font: 'Helvetica-Bold',
        size: 7.5,
        color: WHITE,
      });
    });
  });
});

describe('footer note', () => {
  test.each([
    [
      'blank footer: the default note with the payment terms',
      { invoice_footer: '   ', payment_terms_days: 14 },
      [['Please remit payment within 14 days. Thank you!', 730]],
    ],
    ['one line', { invoice_footer: 'Thanks for having me on the show!' }, [['Thanks for having me on the show!', 730]]],
    [
      'three lines end at 730',
      { invoice_footer: '\n  Net-30.\r\nLate payments accrue 1.5%/mo.\nEIN 12-3456789  \n' },
      [
        ['Net-30.', 708],
        ['Late payments accrue 1.5%/mo.', 719],
        ['EIN 12-3456789', 730],
      ],
    ],
  ] as Array<[string, object, Array<[string, number]>]>)('%s', async (_n, profile, expected) => {
    const doc = await render({ profile });
    const note = doc.texts(1).filter((t) => t.size === 9 && t.y > 690 && t.y < 740);
    expect(note.map((t) => [t.str.trim(), t.y])).toEqual(expected);
    for (const t of note) expectPen(t, { x: 48, font: 'Helvetica', color: [120, 120, 120] });
  });

  test('the note stays on the page where the body ends, before the receipts', async () => {
    const lines = Array.from({ length: 30 }, (_, i) => lineWith({ description: `Day ${i + 1}` }));
    const doc = await render({ lines, receipts: [{ label: 'Hotel', dataUrl: fixtureDataUrl('receipt-wide.jpg') }] });
    expect(doc.pages).toBe(3);
    expect(doc.text('Please remit payment within 30 days. Thank you!').page).toBe(2);
  });
});

describe('paid mark', () => {
  test('a paid invoice of two pages has the mark on page 1 only, under the tables', async () => {
    const lines = Array.from({ length: 30 }, (_, i) => lineWith({ description: `Day ${i + 1}` }));
    const doc = await render({ invoice: { status: 'paid' }, lines });
    expect(doc.pages).toBe(2);
    const marks = doc.all('PAID');
    expect(marks).toHaveLength(1);
    expectPen(marks[0], { x: 176, y: 516, font: 'Helvetica-Bold', size: 120, color: BRAND });
    expect(marks[0].page).toBe(1);
    expect(marks[0].angle).toBeCloseTo(30, 3);
    expect(marks[0].opacity).toBe(0.08);
    // Drawn before the table, so the table lies over it; everything after is fully opaque.
    const order = doc.texts(1);
    expect(order.indexOf(marks[0])).toBeLessThan(order.indexOf(doc.text('Description', 1)));
    expect(doc.texts().filter((t) => t.opacity !== 1)).toEqual([marks[0]]);
  });

  test.each(['draft', 'sent'])('a %s invoice has no mark', async (status) => {
    const doc = await render({ invoice: { status } });
    expect(doc.has('PAID')).toBe(false);
  });
});

describe('receipt pages and page footers', () => {
  test('an undecodable receipt adds no page; the footers count the pages there are', async () => {
    const doc = await render({
      profile: { business_name: 'Harbor Light & Sound' },
      receipts: [
        { label: 'Flight', dataUrl: 'data:image/jpeg;base64,bm90IGEganBlZw==' },
        { label: 'Hotel', dataUrl: fixtureDataUrl('receipt-large.jpg') },
      ],
    });
    expect(doc.pages).toBe(2);
    expect(doc.has('Receipt \u2014 Flight')).toBe(false);
    expectPen(doc.text('Receipt \u2014 Hotel', 2), {
      x: 48,
      y: 52,
      font: 'Helvetica-Bold',
      size: 11,
      color: [0, 0, 0],
    });
    // 1600 × 1200 fitted into 516 × 654.
    const [img] = doc.content.images;
    expect(img.page).toBe(2);
    expect([img.left, img.top, img.width, img.height].map((v) => +v.toFixed(3))).toEqual([48, 70, 516, 387]);
    for (const page of [1, 2]) {
      expectPen(doc.text(`Page ${page} of 2`, page), {
        right: 564,
        y: 762,
        font: 'Helvetica',
        size: 8,
        color: [150, 150, 150],
      });
      const name = doc.all('Harbor Light & Sound', page).filter((t) => t.y === 762);
      expect(name).toHaveLength(1);
      expectPen(name[0], { x: 48, size: 8, color: [150, 150, 150] });
      const rule = doc.shapes(page).find((s) => s.paint === 'stroke' && s.top === 748)!;
      expect(rule).toMatchObject({ left: 48, right: 564, lineWidth: 1.2 });
      expectColor(rule.stroke, BRAND, 'footer rule');
    }
  });

  test.each([
    ['a tall image is fitted by height', pngDataUrl(300, 1000, () => [200, 200, 200, 255]), [48, 70, 196.2, 654]],
    ['a small image keeps its size', fixtureDataUrl('receipt-tall.jpg'), [48, 70, 150, 400]],
  ] as Array<[string, string, number[]]>)('%s', async (_n, dataUrl, box) => {
    const doc = await render({ receipts: [{ label: 'Misc', dataUrl }] });
    const [img] = doc.content.images;
    expect([img.left, img.top, img.width, img.height].map((v) => +v.toFixed(3))).toEqual(box);
  });

  test('receipts come in the given order; one that cannot be placed keeps its title', async () => {
    // The decoder accepts it, jsPDF cannot embed it.
    setImageDecoder(async (url) =>
      url.includes('broken') ? { width: 10, height: 10, samplePixels: () => null } : nodeImageDecoder(url),
    );
    const doc = await render({
      receipts: [
        { label: 'Ground', dataUrl: fixtureDataUrl('receipt-wide.jpg') },
        { label: 'Misc', dataUrl: 'data:image/png;base64,YnJva2Vu' + '#broken' },
        { label: 'Hotel', dataUrl: fixtureDataUrl('receipt-tall.jpg') },
      ],
    });
    expect(doc.pages).toBe(4);
    expect([2, 3, 4].map((p) => doc.texts(p).find((t) => t.str.startsWith('Receipt'))!.str)).toEqual([
      'Receipt \u2014 Ground',
      'Receipt \u2014 Misc',
      'Receipt \u2014 Hotel',
    ]);
    expect(doc.content.images.map((i) => i.page)).toEqual([2, 4]);
    expect(doc.text('Page 4 of 4', 4).page).toBe(4);
  });
});
