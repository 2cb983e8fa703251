#!/usr/bin/env node
// Time to build a 31-day detailed invoice with three 1600 × 1200 JPEG receipts, next to bare
// jsPDF + jspdf-autotable drawing the same texts, tables and images in the same run; then the same
// invoice with names beyond Windows-1252 (Polish, Vietnamese, Greek, Russian), which the renderer
// draws with its embedded Unicode faces, next to bare jsPDF drawing them with the same faces.
//
// Run from the repository root, after `cd ui && npm ci` once:
//   node bench/pdf/run.mjs [iterations]        (default 20; ImageMagick's `convert` makes the receipts)
// Prints the median, mean and fastest build time of each side, their ratios, and the PDF sizes.
// It prints figures only and never fails on a time.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const here = fileURLToPath(new URL('.', import.meta.url));
const ui = join(here, '../../ui');
const iterations = Math.max(1, Number(process.argv[2]) || 20);

const { runnerImport } = await import(pathToFileURL(join(ui, 'node_modules/vite/dist/node/index.js')).href);
const r = await runnerImport(join(here, 'entry.ts'), { root: ui, configFile: false, logLevel: 'error' });
const lib = r.module;
const require = createRequire(join(ui, 'package.json'));
const { jsPDF } = require('jspdf');
const { autoTable } = require('jspdf-autotable');

// Three noisy receipts (plasma compresses about as badly as a photo), as the show detail stores them.
const work = mkdtempSync(join(tmpdir(), 'pdf-bench-'));
let receipts;
try {
  receipts = [1, 2, 3].map((seed) => {
    const file = join(work, `receipt-${seed}.jpg`);
    execFileSync('convert', ['-seed', String(seed), '-size', '1600x1200', 'plasma:fractal', '-quality', '85', file]);
    return { label: `Receipt ${seed}`, dataUrl: 'data:image/jpeg;base64,' + readFileSync(file).toString('base64') };
  });
} finally {
  rmSync(work, { recursive: true, force: true });
}

lib.setImageDecoder(lib.nodeImageDecoder);
const logo = lib.pngDataUrl(360, 120, (x, y) => ((x - 60) ** 2 + (y - 60) ** 2 < 45 ** 2 ? [245, 166, 35, 255] : [24, 38, 72, 255]));
const clientLogo = lib.pngDataUrl(240, 60, (x) => (x < 60 ? [200, 30, 40, 255] : [60, 60, 60, 255]));
const days = Array.from({ length: 31 }, (_, i) => lib.dayLine(i + 1, { description: `Jul ${i + 1}` }));
const extras = [
  lib.lineWith({ section: 'per_diem', description: 'Per diem (31 days × $55.00)', amount: 1705 }),
  lib.lineWith({ section: 'expense', description: 'Flight — SFO to BOS', amount: 412.3 }),
  lib.lineWith({ section: 'expense', description: 'Hotel — 30 nights', amount: 5400 }),
  lib.lineWith({ section: 'expense', description: 'Ground transport', amount: 186.45 }),
];
const lines = [...days, ...extras];
const total = lines.reduce((s, l) => s + l.amount, 0);
const invoice = lib.invoiceWith({ total, po_number: 'PO-77', notes: 'Summer residency', pay_link: 'https://pay.example/i/42' });
const profile = lib.profileWith({
  header_color: 'auto',
  logo_data: logo,
  address1: '12 Pier Rd',
  city: 'Bay City',
  state: 'CA',
  zip: '94000',
  email: 'dana@harbor.test',
  phone: '555-0100',
  pay_ach_name: 'Harbor LLC',
  pay_ach_bank: 'First Coast',
  pay_ach_routing: '121000358',
  pay_ach_account: '4821',
  pay_other_notes: 'Zelle: dana@harbor.test',
});
const client = lib.clientWith({ contact_name: 'Pat Kim', address1: '1 Arena Way', email: 'ap@northgate.test', logo_data: clientLogo });

const LATIN = { business: 'Harbor Light & Sound', company: 'Northgate Arena', contact: 'Pat Kim', notes: 'Summer residency', day: (i) => `Jul ${i}` };
const NAMES = { business: 'Łódź Świętokrzyska Audio', company: 'Ελένη Παπαδοπούλου', contact: 'Nguyễn Thị Hương', notes: 'Гастроли «Весна»', day: (i) => `Июл ${i}` };
const named = {
  invoice: { ...invoice, notes: NAMES.notes },
  lines: [...days.map((l, i) => ({ ...l, description: NAMES.day(i + 1) })), ...extras],
  profile: { ...profile, business_name: NAMES.business },
  client: { ...client, company: NAMES.company, contact_name: NAMES.contact },
};
const fontFile = (name) => readFileSync(join(ui, 'pdf/fonts', name)).toString('base64');
const FACES = { normal: ['LarkspanSans-Regular', fontFile('LarkspanSans-Regular.ttf')], bold: ['LarkspanSans-Bold', fontFile('LarkspanSans-Bold.ttf')], italic: ['LarkspanSans-Italic', fontFile('LarkspanSans-Italic.ttf')] };

async function ours() {
  const doc = await lib.buildInvoicePdf(invoice, lines, profile, client, receipts);
  return doc.output('arraybuffer').byteLength;
}

async function oursNamed() {
  const doc = await lib.buildInvoicePdf(named.invoice, named.lines, named.profile, named.client, receipts);
  return doc.output('arraybuffer').byteLength;
}

// The same drawing with jsPDF alone: no image decoding, no fitting, no layout decisions. With
// `faces`, texts beyond Windows-1252 are drawn with them.
function bare(names = LATIN, faces = null) {
  const doc = new jsPDF({ unit: 'pt', format: 'letter' });
  if (faces) {
    for (const [family, data] of Object.values(faces)) {
      doc.addFileToVFS(family + '.ttf', data);
      doc.addFont(family + '.ttf', family, 'normal', undefined, 'Identity-H');
    }
  }
  const wide = (s) => faces && /[^\u0020-\u00ff\u2014\u00b7]/u.test(s);
  const cell = (s) => (wide(s) ? { content: s, styles: { font: faces.bold[0], fontStyle: 'normal' } } : s);
  const t = (s, x, y, style, size, align) => {
    if (wide(s)) doc.setFont(faces[style][0], 'normal');
    else doc.setFont('helvetica', style);
    doc.setFontSize(size);
    doc.setTextColor(40, 40, 40);
    doc.text(s, x, y, align ? { align } : undefined);
  };
  doc.setFillColor(24, 38, 72);
  doc.rect(0, 0, 612, 96, 'F');
  doc.addImage(logo, 'PNG', 48, 17, 186, 62, undefined, 'FAST');
  t(names.business, 564, 34, 'bold', 15, 'right');
  ['12 Pier Rd', 'Bay City, CA, 94000', 'dana@harbor.test   ·   555-0100'].forEach((s, i) => t(s, 564, 50 + 12 * i, 'normal', 8.5, 'right'));
  t('INVOICE', 48, 130, 'bold', 25);
  t('#INV-0007', 48, 146, 'normal', 10.5);
  t('A M O U N T   D U E', 564, 116, 'bold', 7.5, 'right');
  t('$' + total.toFixed(2), 564, 135, 'bold', 21, 'right');
  t('Due April 1, 2026', 564, 148, 'normal', 8.5, 'right');
  doc.line(48, 162, 564, 162);
  ['BILL TO', 'ISSUE DATE', 'DUE DATE'].forEach((s, i) => t(s, [48, 310, 416][i], 186, 'bold', 7.5));
  t('PO #', 564, 186, 'bold', 7.5, 'right');
  t('March 2, 2026', 310, 200, 'normal', 9.5);
  t('April 1, 2026', 416, 200, 'normal', 9.5);
  t('PO-77', 564, 200, 'normal', 9.5, 'right');
  doc.addImage(clientLogo, 'PNG', 48, 192, 120, 30, undefined, 'FAST');
  t(names.company, 48, 235, 'bold', 10.5);
  [names.contact, '1 Arena Way', 'ap@northgate.test'].forEach((s, i) => t(s, 48, 247 + 11 * i, 'normal', 8.5));
  t('Re: ' + names.notes, 48, 282, 'italic', 8.5);
  const common = { margin: { left: 48, right: 48, bottom: 78 }, theme: 'striped', headStyles: { fillColor: [245, 166, 35], textColor: [20, 22, 27], fontStyle: 'bold' } };
  autoTable(doc, {
    ...common,
    startY: 314,
    head: [['Day', 'Role', 'In / Out', 'Hrs', 'Billing', 'Amount']],
    body: days.map((l, i) => [cell(names.day(i + 1)), l.role_name, l.time_range, String(l.hours), l.detail, '$' + l.amount.toFixed(2)]),
    styles: { font: 'helvetica', fontSize: 8.5, cellPadding: 5 },
    columnStyles: { 0: { cellWidth: 66, fontStyle: 'bold' }, 1: { cellWidth: 42 }, 2: { cellWidth: 106 }, 3: { cellWidth: 30, halign: 'right' }, 5: { cellWidth: 60, halign: 'right' } },
  });
  autoTable(doc, {
    ...common,
    startY: doc.lastAutoTable.finalY + 16,
    head: [['Per Diem & Expenses', 'Amount']],
    body: extras.map((l) => [l.description, '$' + l.amount.toFixed(2)]),
    styles: { font: 'helvetica', fontSize: 9, cellPadding: 5 },
    columnStyles: { 1: { cellWidth: 60, halign: 'right' } },
  });
  let y = doc.lastAutoTable.finalY + 22;
  doc.setFillColor(248, 249, 251);
  doc.roundedRect(312, y, 252, 90, 7, 7, 'FD');
  ['Labor subtotal', 'Per diem subtotal', 'Expense subtotal'].forEach((s, i) => {
    t(s, 325, y + 22 + 17 * i, 'normal', 9.5);
    t('$1,000.00', 551, y + 22 + 17 * i, 'normal', 9.5, 'right');
  });
  t('Amount due', 325, y + 76, 'bold', 12.5);
  t('$' + total.toFixed(2), 551, y + 76, 'bold', 12.5, 'right');
  y += 112;
  t('How to pay', 48, y, 'bold', 10.5);
  doc.roundedRect(48, y + 12, 516, 60, 6, 6, 'FD');
  doc.roundedRect(64, y + 29, 150, 26, 5, 5, 'F');
  t('Pay this invoice online', 139, y + 45.5, 'bold', 11, 'center');
  doc.link(64, y + 29, 150, 26, { url: 'https://pay.example/i/42' });
  for (const [i, label] of ['VISA', 'MC', 'AMEX', 'Discover'].entries()) {
    doc.roundedRect(236 + 44 * i, y + 34, 38, 16, 3, 3, 'F');
    t(label, 255 + 44 * i, y + 44.6, 'bold', 7.5, 'center');
  }
  doc.textWithLink('https://pay.example/i/42', 64, y + 66, { url: 'https://pay.example/i/42' });
  y += 88;
  ['Bank transfer / ACH:', '  Account name: Harbor LLC', '  Bank: First Coast', '  Routing #: 121000358', '  Account #: 4821', '', 'Other:', '  Zelle: dana@harbor.test'].forEach(
    (s, i) => t(s, 48, y + 12 * i, i === 0 || i === 6 ? 'bold' : 'normal', 9.5),
  );
  t('Please remit payment within 30 days. Thank you!', 48, 730, 'normal', 9);
  for (const receipt of receipts) {
    doc.addPage();
    t('Receipt — ' + receipt.label, 48, 52, 'bold', 11);
    doc.addImage(receipt.dataUrl, 'JPEG', 48, 70, 516, 387, undefined, 'FAST');
  }
  const pages = doc.getNumberOfPages();
  for (let p = 1; p <= pages; p++) {
    doc.setPage(p);
    doc.line(48, 748, 564, 748);
    t(names.business, 48, 762, 'normal', 8);
    t(`Page ${p} of ${pages}`, 564, 762, 'normal', 8, 'right');
  }
  return doc.output('arraybuffer').byteLength;
}

async function time(fn) {
  const start = process.hrtime.bigint();
  const size = await fn();
  return { ms: Number(process.hrtime.bigint() - start) / 1e6, size };
}

// Each pair runs on its own, its two sides alternating so that both see the same machine state: the
// faces' garbage would otherwise land on the Latin pair's clock.
const pairs = [
  { ours, bare: async () => bare() },
  { oursNamed, bareNamed: async () => bare(NAMES, FACES) },
];
const results = {};
const sizes = {};
for (const pair of pairs) {
  for (let i = 0; i < 3; i++) for (const fn of Object.values(pair)) await fn();
  for (const name of Object.keys(pair)) results[name] = [];
  for (let i = 0; i < iterations; i++) {
    for (const [name, fn] of Object.entries(pair)) {
      const { ms, size } = await time(fn);
      results[name].push(ms);
      sizes[name] = size;
    }
  }
}

const stats = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  const mid = s.length >> 1;
  return { median: s.length % 2 ? s[mid] : (s[mid - 1] + s[mid]) / 2, mean: s.reduce((a, b) => a + b, 0) / s.length, min: s[0] };
};
const fmt = (n) => n.toFixed(1).padStart(8);
console.log(`invoice PDF build: 31 detailed days, 4 extra lines, 3 receipts of 1600×1200 JPEG (${(receipts.reduce((s, r) => s + r.dataUrl.length, 0) / 1024 / 1024).toFixed(2)} MB as data URLs), ${iterations} runs`);
console.log(`                        median     mean      min   (ms)   PDF size`);
const row = (label, name) => {
  const x = stats(results[name]);
  console.log(`${label.padEnd(22)}${fmt(x.median)} ${fmt(x.mean)} ${fmt(x.min)}          ${(sizes[name] / 1024).toFixed(0)} KiB`);
  return x.median;
};
const o = row('buildInvoicePdf', 'ours');
const b = row('bare jsPDF', 'bare');
console.log(`ratio (median)        ${(o / b).toFixed(2)}×`);
console.log('the same with names beyond Windows-1252, in the Unicode faces:');
const on = row('buildInvoicePdf', 'oursNamed');
const bn = row('bare jsPDF + faces', 'bareNamed');
console.log(`ratio (median)        ${(on / bn).toFixed(2)}×   (to the Latin invoice: ${(on / o).toFixed(2)}×)`);
await r.dispose?.();
