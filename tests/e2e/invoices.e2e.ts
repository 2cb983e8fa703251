// An invoice's life in the real app, on the real database, with a real keyring and a real SMTP
// server on 127.0.0.1: created from a show with days, per diem and an expense with a receipt; an
// amount typed with a comma refused at the field; a line edited and saved; the PDF exported
// through the native save dialog and read back; a send refused for a wrong password; the e-mail
// sent with the PDF attached (its bytes those of a fresh render of the stored invoice); paid,
// unpaid, deleted with the native confirmation. Screenshots of the list, the detail and the editor
// at the window's size and at its minimum.
import { spawnSync } from 'node:child_process';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { startMailServer, type MailServer } from '../email/mailServer.mjs';
import { buildInvoicePdf } from '../../ui/pdf/invoicePdf';
import { setImageDecoder } from '../../ui/pdf/image';
import { nodeImageDecoder, pngDataUrl } from '../../ui/test/pdf/images';
import type { Client, CompanyProfile, Invoice, InvoiceLineItem } from '../../ui/data/types';
import { launchApp, removeHome, screenshotOnFailure, waitFor, type App } from './harness';

const USER = 'crew@example.test';
const PASSWORD = 'e2e-Secret-pässword';
// The app's zone, so that the fresh render in this process prints the same dates.
process.env.TZ ??= 'UTC';

let app: App;
let mail: MailServer;
screenshotOnFailure(() => app);

beforeAll(async () => {
  mail = await startMailServer({ user: USER, password: PASSWORD });
  app = await launchApp({ keyring: true, env: { SSL_CERT_FILE: mail.caFile, TZ: process.env.TZ! } });
  await app.open();
  await app.find('main.main');
});

afterAll(async () => {
  await app?.stop();
  if (app) removeHome(app.home);
  await mail?.stop();
});

const RECEIPT = pngDataUrl(300, 400, (x, y) => (((x + y) >> 5) % 2 ? [240, 236, 226, 255] : [60, 72, 96, 255]));

const textOf = (css: string) =>
  app.execute<string>(`return document.querySelector(arguments[0])?.textContent ?? '';`, css);
const title = () => textOf('main h1');
const onPage = (name: string) =>
  waitFor(`page ${name}`, () =>
    app.execute<boolean>(
      `return document.querySelector('main.main').dataset.page === arguments[0] && !!document.querySelector('main h1');`,
      name,
    ),
  );
const faintLines = () =>
  app.execute<string[]>(`return [...document.querySelectorAll('main p.faint')].map((p) => p.textContent);`);
const dialogStatus = () =>
  app.execute<string | null>(`return document.querySelector('.modal [role=status]')?.textContent ?? null;`);
const stored = async () => (await app.select<Invoice>('SELECT * FROM invoices WHERE id = 1'))[0];
/** The editor's input `label` in its line `row` (from 0). */
const lineInput = (row: number, label: string) =>
  waitFor(`line ${row} ${label}`, async () => {
    const v = await app.execute<Record<string, string> | null>(
      `const rows = [...document.querySelectorAll('main tbody tr')].filter((r) => r.querySelector('button[title="Remove line"]'));
       return rows[arguments[0]]?.querySelector('[aria-label="' + arguments[1] + '"]') ?? null;`,
      row,
      label,
    );
    return v ? { id: Object.values(v)[0] } : undefined;
  });

function pdfText(file: string, page?: number): string {
  const args = page === undefined ? [file, '-'] : ['-f', String(page), '-l', String(page), file, '-'];
  const r = spawnSync('pdftotext', ['-layout', ...args], { encoding: 'utf8' });
  expect(r.status, r.stderr).toBe(0);
  return r.stdout;
}

function pdfPages(file: string): number {
  const r = spawnSync('pdfinfo', [file], { encoding: 'utf8' });
  expect(r.status, r.stderr).toBe(0);
  return Number(/^Pages:\s+(\d+)/m.exec(r.stdout)![1]);
}

describe('an invoice from show to paid', () => {
  it('is created from a show with days, per diem and an expense with a receipt', async () => {
    await app.sql(
      `INSERT INTO company_profile (id, business_name, email, phone, city, state, pay_check_to) VALUES (1, 'Harbor Light & Sound', $1, '555-0100', 'Austin', 'TX', 'Harbor Light LLC')`,
      [USER],
    );
    await app.sql(
      `INSERT INTO clients (company, contact_name, email) VALUES ('Northgate Arena', 'Jo Park', 'ap@northgate.test')`,
    );
    await app.sql(`INSERT INTO roles (name, day_rate) VALUES ('A1', 850)`);
    await app.sql(
      `INSERT INTO shows (client_id, name, venue, per_diem_rate, po_number) VALUES (1, 'Spring Tour', 'Ball Arena', 55, 'PO-7')`,
    );
    await app.sql(
      `INSERT INTO shifts (show_id, role_id, in_time, out_time, lunch_hours) VALUES
         (1, 1, '2026-03-02T08:00:00', '2026-03-02T20:00:00', 1), (1, 1, '2026-03-03T09:00:00', '2026-03-03T19:00:00', 0)`,
    );
    await app.sql(
      `INSERT INTO expenses (show_id, category, note, amount, expense_date, receipt_data) VALUES (1, 'hotel', 'two nights', 240, '2026-03-02', $1)`,
      [RECEIPT],
    );
    await app.sql(`INSERT INTO settings (key, value) VALUES ('smtp_config', $1)`, [
      JSON.stringify({
        host: '127.0.0.1',
        port: mail.ports.starttls,
        username: USER,
        from_name: 'Harbor Light',
        from_email: USER,
      }),
    ]);

    await app.openPage('shows');
    await app.click(await app.rowWith('Spring Tour'));
    await onPage('showDetail');
    await app.click(await app.button('Create invoice from this show →'));
    await onPage('invoiceDetail');
    expect(await title()).toBe('INV-0001 draft');
    expect(await app.tableRows()).toEqual([
      [
        'Mon, Mar 2',
        'A1',
        expect.stringMatching(/^8:00.AM – 8:00.PM \(less 1 hr meals\)$/),
        '11',
        'Day rate $850.00 · 1 hr OT $127.50',
        '$977.50',
      ],
      ['Tue, Mar 3', 'A1', expect.stringMatching(/^9:00.AM – 7:00.PM$/), '10', 'Day rate $850.00', '$850.00'],
      ['Per Diem — 2 days @ $55.00', '$110.00'],
      ['Hotel — two nights · 2026-03-02', '$240.00'],
      ['Labor subtotal', '$1,827.50'],
      ['Per diem subtotal', '$110.00'],
      ['Expense subtotal', '$240.00'],
      ['Grand total', '$2,177.50'],
    ]);
    await app.pageScreenshots('invoice-detail');
  });

  it('refuses an amount typed with a comma, with the hint at the field, then takes the edited line and saves it', async () => {
    await app.click(await app.button('Edit invoice'));
    const amount = await lineInput(1, 'Amount');
    await app.clear(amount);
    // Typed key by key: the engine's own number input would read "1,200" as empty, so as $0.
    await app.type(amount, '1,200');
    const hint = () =>
      app.execute<{ value: string; hint: string; invalid: string | null }>(
        `const input = [...document.querySelectorAll('main tbody tr')]
           .filter((r) => r.querySelector('button[title="Remove line"]'))[1].querySelector('[aria-label="Amount"]');
         const hint = document.getElementById(input.getAttribute('aria-describedby') ?? '');
         return { value: input.value, invalid: input.getAttribute('aria-invalid'), hint: hint?.textContent ?? '' };`,
      );
    await waitFor('the hint', async () => (await hint()).hint !== '');
    expect(await hint()).toEqual({
      value: '1,200',
      invalid: 'true',
      hint: 'Type a number without commas, e.g. 1200 or 12.5',
    });
    expect((await textOf('main tbody tr:last-child')).trim()).toMatch(/New grand total\s*—/);
    expect(
      await app.execute<boolean>(
        `return [...document.querySelectorAll('main button')].find((b) => b.textContent === 'Save changes').disabled;`,
      ),
    ).toBe(true);
    await app.screenshots('invoice-editor-number-hint', () => app.scrollMain('top'));
    expect(await app.select('SELECT amount FROM invoice_line_items ORDER BY sort_order')).toEqual([
      { amount: 977.5 },
      { amount: 850 },
      { amount: 110 },
      { amount: 240 },
    ]);
    await app.clear(amount);
    await app.type(amount, '900');
    await waitFor('the new total', async () => (await textOf('main tbody tr:last-child')).includes('$2,227.50'));
    await app.screenshots('invoice-editor', () => app.scrollMain('top'));
    await app.click(await app.button('Save changes'));
    await waitFor('the view again', async () => (await app.findAll('main .card h2')).length === 0);
    expect(
      await app.select(
        'SELECT description, unit, rate, amount, sort_order FROM invoice_line_items ORDER BY sort_order',
      ),
    ).toEqual([
      { description: 'Mon, Mar 2', unit: 'flat', rate: 977.5, amount: 977.5, sort_order: 0 },
      { description: 'Tue, Mar 3', unit: 'flat', rate: 900, amount: 900, sort_order: 1 },
      { description: 'Per Diem — 2 days @ $55.00', unit: 'flat', rate: 110, amount: 110, sort_order: 2 },
      { description: 'Hotel — two nights · 2026-03-02', unit: 'flat', rate: 240, amount: 240, sort_order: 3 },
    ]);
    expect(await stored()).toMatchObject({ total: 2227.5, subtotal: 2227.5, status: 'draft', show_id: 1 });
    expect((await app.tableRows()).at(-1)).toEqual(['Grand total', '$2,227.50']);
  });

  it('exports the PDF through the save dialog: the number, the total and one receipt page', async () => {
    const file = join(app.home, 'INV-0001 export.pdf');
    await app.click(await app.button('Export PDF'));
    await app.answerSaveDialog(file);
    await waitFor('the saved line', async () => (await faintLines()).includes(`Saved to ${file}`));
    const pages = pdfPages(file);
    const text = pdfText(file);
    expect(text).toContain('#INV-0001');
    expect(text).toContain('$2,227.50');
    expect(text.match(/Receipt — /g)).toHaveLength(1);
    expect(pdfText(file, pages)).toContain('Receipt — Hotel — two nights ($240.00)');
    expect(pdfText(file, pages - 1)).not.toContain('Receipt — ');
  });

  it('a wrong SMTP password: "Send failed: …" and the invoice stays a draft', async () => {
    expect(await app.invoke('save_smtp_password', { username: USER, password: 'not the password' })).toEqual({
      ok: true,
      value: null,
    });
    await app.click(await app.button('✉ Email invoice'));
    await app.click(await app.button('Send', '.modal'));
    const status = await waitFor('the failure', () => dialogStatus().then((s) => s ?? undefined));
    expect(status).toMatch(/^Send failed: permanent error \(535\)/);
    expect((await stored()).status).toBe('draft');
    expect(mail.messages()).toEqual([]);
    await app.click(await app.button('Cancel', '.modal'));
    await app.dialogGone();
  });

  it('e-mails it with the PDF attached; the draft becomes sent', async () => {
    expect(await app.invoke('save_smtp_password', { username: USER, password: PASSWORD })).toEqual({
      ok: true,
      value: null,
    });
    await app.click(await app.button('✉ Email invoice'));
    expect(await textOf('.modal p.faint')).toBe(
      'INV-0001.pdf will be attached automatically and the invoice marked as sent.',
    );
    await app.screenshots('invoice-email');
    await app.click(await app.button('Send', '.modal'));
    await waitFor('the sent line', async () => (await faintLines()).includes('Emailed to ap@northgate.test ✓'));
    await app.dialogGone();
    expect(await title()).toBe('INV-0001 sent');
    expect((await stored()).status).toBe('sent');

    const [message] = await mail.waitForMessages(1);
    const header = (name: string) => message.headers.find(([k]) => k.toLowerCase() === name)?.[1];
    expect(header('to')).toBe('ap@northgate.test');
    expect(header('subject')).toBe('Invoice INV-0001 — Spring Tour — Ball Arena (PO #PO-7)');
    expect(message.rcpt_tos).toEqual(['ap@northgate.test']);
    const text = message.parts.find((p) => p.content_type === 'text/plain')!;
    expect(Buffer.from(text.payload_b64, 'base64').toString('utf8').split(/\r?\n/)).toEqual([
      'Hi Jo Park,',
      '',
      'Please find attached invoice INV-0001 for Spring Tour — Ball Arena. The total due is $2,227.50, payable by ' +
        (await stored()).due_date +
        '.',
      '',
      'How to pay:',
      'Check:',
      '  Payable to: Harbor Light LLC',
      '',
      'Thank you!',
      'Harbor Light & Sound',
      '555-0100',
    ]);

    // The attachment is the stored invoice as the renderer draws it. jsPDF stamps each file with
    // its creation time and a random file id; a fresh render given the same two is byte for byte
    // the same file.
    const pdf = message.parts.find((p) => p.content_type === 'application/pdf')!;
    expect(pdf.filename).toBe('INV-0001.pdf');
    const sent = Buffer.from(pdf.payload_b64, 'base64');
    const created = /\/CreationDate \((D:[^)]+)\)/.exec(sent.toString('latin1'))![1];
    const fileId = /\/ID \[ <([0-9A-F]{32})>/.exec(sent.toString('latin1'))![1];
    const [invoice] = await app.select<Invoice>('SELECT * FROM invoices WHERE id = 1');
    const lines = await app.select<InvoiceLineItem>(
      'SELECT * FROM invoice_line_items WHERE invoice_id = 1 ORDER BY sort_order',
    );
    const [profile] = await app.select<CompanyProfile>('SELECT * FROM company_profile');
    const [client] = await app.select<Client>('SELECT * FROM clients WHERE id = 1');
    setImageDecoder(nodeImageDecoder);
    const doc = await buildInvoicePdf({ ...invoice, status: 'draft' }, lines, profile, client, [
      { label: 'Hotel — two nights ($240.00)', dataUrl: RECEIPT },
    ]);
    doc.setCreationDate(created);
    doc.setFileId(fileId);
    const fresh = Buffer.from(doc.output('arraybuffer'));
    expect(sent.length).toBe(fresh.length);
    expect(sent.equals(fresh)).toBe(true);
  });

  it('is marked paid, unpaid again, and deleted after the native confirmation', async () => {
    await app.click(await app.button('Mark as paid 💰'));
    await waitFor('paid', async () => (await title()) === 'INV-0001 paid');
    const { paid_date } = await stored();
    expect(await textOf('main .page-sub')).toMatch(new RegExp(` · paid ${paid_date}$`));
    expect(await faintLines()).toContain('Paid invoices are locked. Use “Undo paid” if you need to make a change.');
    await app.click(await app.button('Undo paid'));
    await waitFor('sent again', async () => (await title()) === 'INV-0001 sent');
    expect(await stored()).toMatchObject({ status: 'sent', paid_date: null });
    expect(await textOf('main .page-sub')).not.toContain(' · paid ');

    // A second invoice of the show, so the list has a draft beside the sent one.
    await app.openPage('shows');
    await app.click(await app.rowWith('Spring Tour'));
    await onPage('showDetail');
    await app.click(await app.button('Create invoice from this show →'));
    await onPage('invoiceDetail');
    await app.openPage('invoices');
    await waitFor('the list', async () => (await app.tableRows()).length === 2);
    expect(await app.tableRows()).toEqual([
      ['INV-0002', 'Northgate Arena', expect.any(String), expect.any(String), 'draft', '$2,177.50'],
      ['INV-0001', 'Northgate Arena', expect.any(String), expect.any(String), 'sent', '$2,227.50'],
    ]);
    expect(await textOf('main .stat .value')).toBe('$2,227.50');
    await app.screenshots('invoices');

    await app.click(await app.rowWith('INV-0001'));
    await onPage('invoiceDetail');
    await app.click(await app.button('Delete'));
    await app.answerDialog(['Escape']);
    expect(await stored()).toBeDefined();
    await app.click(await app.button('Delete'));
    await app.answerDialog(['alt+y']);
    await onPage('invoices');
    await waitFor('the list without it', async () => (await app.tableRows()).length === 1);
    expect(await app.select('SELECT id FROM invoices')).toEqual([{ id: 2 }]);
    expect(await app.select('SELECT count(*) AS n FROM invoice_line_items WHERE invoice_id = 1')).toEqual([{ n: 0 }]);
  });
});
