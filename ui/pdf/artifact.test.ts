// Renders a full invoice with poppler and keeps page 1 as a PNG for a person to look at
// (artifacts/invoice-page1.png at the repository root, or under $LARKSPAN_ARTIFACTS_DIR).
import { execFileSync, spawnSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { afterEach, expect, test } from 'vitest';
import { setImageDecoder } from './image';
import { buildInvoicePdf } from './invoicePdf';
import { clientWith, dayLine, invoiceWith, lineWith, profileWith } from '../test/records';
import { fixtureDataUrl, nodeImageDecoder, pngDataUrl } from '../test/pdf/images';

const artifacts = process.env.LARKSPAN_ARTIFACTS_DIR || fileURLToPath(new URL('../../artifacts/', import.meta.url));

afterEach(() => setImageDecoder(null));

/** qpdf finds nothing wrong with the file's structure, streams or images. */
function expectValidPdf(path: string) {
  const check = spawnSync('qpdf', ['--check', path], { encoding: 'utf8' });
  expect([check.status, check.stderr], check.stdout).toEqual([0, '']);
}

// A navy logo with a lighter disc: its corners give the band colour in "auto" mode.
const NAVY: [number, number, number] = [24, 38, 72];
const logo = pngDataUrl(180, 60, (x, y) => {
  const inDisc = (x - 30) ** 2 + (y - 30) ** 2 < 22 ** 2;
  const bar = x > 62 && x < 170 && ((y > 18 && y < 28) || (y > 34 && y < 40));
  return inDisc ? [245, 166, 35, 255] : bar ? [240, 240, 245, 255] : [...NAVY, 255];
});
const clientLogo = pngDataUrl(120, 30, (x, y) =>
  x < 30 ? [200, 30, 40, 255] : y % 10 < 5 ? [60, 60, 60, 255] : [255, 255, 255, 0],
);

test('page 1 of a full invoice renders with poppler', async () => {
  setImageDecoder(nodeImageDecoder);
  const lines = [
    dayLine(10),
    dayLine(11, { role_name: 'V1', time_range: 'Travel', hours: null, detail: 'Travel day (half)', amount: 325 }),
    lineWith({ section: 'expense', description: 'Hotel — 1 night', amount: 149 }),
  ];
  const doc = await buildInvoicePdf(
    invoiceWith({
      invoice_number: 'INV-0042',
      total: 1416.5,
      status: 'sent',
      po_number: 'PO-2026-118',
      notes: 'Northgate Spring Tour — load-in through strike',
      pay_link: 'https://pay.example/i/inv-0042',
    }),
    lines,
    profileWith({
      header_color: 'auto',
      logo_data: logo,
      address1: '12 Pier Rd',
      address2: 'Suite 4',
      city: 'Bay City',
      state: 'CA',
      zip: '94000',
      email: 'dana@harbor.test',
      phone: '(555) 010-0100',
      pay_ach_name: 'Harbor Light & Sound LLC',
      pay_ach_bank: 'First Coast Bank',
      invoice_footer: 'Thanks for having me on the show!\nLate payments accrue 1.5%/mo. EIN 12-3456789',
    }),
    clientWith({
      company: 'Northgate Arena',
      contact_name: 'Pat Kim',
      address1: '1 Arena Way',
      city: 'Northgate',
      state: 'OR',
      zip: '97000',
      email: 'ap@northgate.test',
      logo_data: clientLogo,
    }),
    [{ label: 'Hotel — 1 night', dataUrl: fixtureDataUrl('receipt-large.jpg') }],
  );

  const work = mkdtempSync(join(tmpdir(), 'invoice-png-'));
  try {
    // Everything but the receipt on page 1.
    expect(doc.getNumberOfPages()).toBe(2);
    const pdfPath = join(work, 'invoice.pdf');
    writeFileSync(pdfPath, new Uint8Array(doc.output('arraybuffer')));
    expectValidPdf(pdfPath);
    mkdirSync(artifacts, { recursive: true });
    const base = join(artifacts, 'invoice-page1');
    // 72 dpi: one pixel per point.
    execFileSync('pdftoppm', ['-png', '-r', '72', '-f', '1', '-l', '1', '-singlefile', pdfPath, base], {
      stdio: 'pipe',
    });
    const png = await nodeImageDecoder('data:image/png;base64,' + readFileSync(base + '.png').toString('base64'));
    expect([png.width, png.height]).toEqual([612, 792]);
    const [band, page, rule] = png.samplePixels([
      [600, 90], // the band, right of everything on it
      [600, 400], // page background
      [300, 747], // the brand-coloured footer rule
    ])!;
    for (let i = 0; i < 3; i++) expect(Math.abs(band[i] - NAVY[i]), `band ${band}`).toBeLessThanOrEqual(3);
    expect(page.slice(0, 3)).toEqual([255, 255, 255]);
    for (let i = 0; i < 3; i++) expect(Math.abs(rule[i] - [245, 166, 35][i]), `rule ${rule}`).toBeLessThanOrEqual(12);
  } finally {
    rmSync(work, { recursive: true, force: true });
  }
});

// Names in Latin Extended, Vietnamese, Greek and Cyrillic, as poppler (not pdf.js) draws and reads
// them: artifacts/invoice-unicode-page1.png for a person to look at.
test('page 1 of an invoice with non-Latin names renders with poppler', async () => {
  setImageDecoder(nodeImageDecoder);
  const names = ['Łódź Świętokrzyska', 'Nguyễn Thị Hương', 'Ελένη Παπαδοπούλου', 'Дмитрий Иванов'];
  const doc = await buildInvoicePdf(
    invoiceWith({ invoice_number: 'INV-0043', total: 1300, notes: 'Гастроли «Весна» — Kraków, Thessaloníki' }),
    [
      dayLine(10, { description: 'Пн 10 мар', role_name: 'A1', detail: 'Ставка за день — Σκηνή' }),
      lineWith({ section: 'expense', description: 'Khách sạn — Hà Nội, 2 đêm', amount: 160 }),
    ],
    profileWith({ business_name: names[3], pay_ach_name: names[0], invoice_footer: 'Cảm ơn — Ευχαριστώ — Спасибо' }),
    clientWith({ company: names[2], contact_name: names[1], city: 'Łódź' }),
  );
  const work = mkdtempSync(join(tmpdir(), 'invoice-png-'));
  try {
    const pdfPath = join(work, 'invoice.pdf');
    writeFileSync(pdfPath, new Uint8Array(doc.output('arraybuffer')));
    expectValidPdf(pdfPath);
    mkdirSync(artifacts, { recursive: true });
    const base = join(artifacts, 'invoice-unicode-page1');
    // Poppler says so on stderr when a font it embeds is broken.
    const drawn = spawnSync('pdftoppm', ['-png', '-r', '72', '-f', '1', '-l', '1', '-singlefile', pdfPath, base], {
      encoding: 'utf8',
    });
    expect([drawn.status, drawn.stderr]).toEqual([0, '']);
    const text = spawnSync('pdftotext', ['-raw', pdfPath, '-'], { encoding: 'utf8' });
    expect([text.status, text.stderr]).toEqual([0, '']);
    for (const name of names) expect(text.stdout).toContain(name);
    expect(text.stdout).toContain('Khách sạn — Hà Nội, 2 đêm');
    const png = await nodeImageDecoder('data:image/png;base64,' + readFileSync(base + '.png').toString('base64'));
    // The client's company (bold 10.5 at x 48 on baseline 200): ink a little above the baseline.
    const row = Array.from({ length: 60 }, (_, i): [number, number] => [50 + i * 2, 196]);
    const dark = png.samplePixels(row)!.filter((p) => p[0] < 128);
    expect(dark.length).toBeGreaterThan(5);
  } finally {
    rmSync(work, { recursive: true, force: true });
  }
});
