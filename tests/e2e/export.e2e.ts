// Saving a file the way the PDF export does: the native save dialog, then the raw-byte write to
// the path the user chose; and an invoice whose names Helvetica cannot draw exported from the
// invoice detail, which fetches the embedded Unicode faces in the real engine under its policy.

import { execFileSync, spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import { useApp, waitFor, type App } from './harness';

/** Opens the window on the invoice numbered `number`. */
async function openInvoice(app: App, number: string): Promise<void> {
  await app.open();
  await app.find('main.main');
  await app.openPage('invoices');
  await app.click(await app.rowWith(number));
}

/** Waits for the invoice page to say that its PDF was saved to `file`. */
const savedTo = (app: App, file: string) =>
  waitFor('the saved line', () =>
    app.execute<boolean>(
      `return [...document.querySelectorAll('main p.faint')].some((p) => p.textContent === arguments[0]);`,
      `Saved to ${file}`,
    ),
  );

describe('save dialog and file write', () => {
  let app: App;
  useApp((started) => (app = started));

  // Starts the dialog and, once answered, writes a few PDF-like bytes to the chosen path.
  const startExport = () =>
    app.execute(`
      const ipc = window.__LARKSPAN_IPC__;
      window.__export = ipc.invoke('plugin:dialog|save', {
        options: { defaultPath: 'INV-0007.pdf', filters: [{ name: 'PDF', extensions: ['pdf'] }] },
      }).then(async (path) => {
        if (path === null) return { path: null };
        const bytes = new Uint8Array([37, 80, 68, 70, 45, 49, 46, 51, 10, 0, 255, 128]);
        await ipc.invoke('plugin:fs|write_file', bytes, { headers: { path: encodeURIComponent(path) } });
        return { path };
      }).catch((e) => ({ error: String(e) }));`);
  const result = () =>
    app.executeAsync<{ path?: string | null; error?: string }>('arguments[arguments.length - 1](window.__export)');

  it('a cancelled dialog answers null and writes nothing', async () => {
    await startExport();
    await app.answerSaveDialog(null);
    expect(await result()).toEqual({ path: null });
  });

  it('writes the bytes where the user chose', async () => {
    const target = join(app.home, 'Documents-INV-0007.pdf');
    await startExport();
    await app.answerSaveDialog(target);
    expect(await result()).toEqual({ path: target });
    expect(existsSync(target)).toBe(true);
    expect([...readFileSync(target)]).toEqual([37, 80, 68, 70, 45, 49, 46, 51, 10, 0, 255, 128]);
  });

  it('refuses a write to a path the dialog did not answer', async () => {
    const answer = await app.executeAsync<string>(
      `
      const done = arguments[arguments.length - 1];
      window.__LARKSPAN_IPC__.invoke('plugin:fs|write_file', new Uint8Array([1, 2, 3]),
        { headers: { path: encodeURIComponent(arguments[0]) } }).then(() => done('written'), (e) => done(String(e)));`,
      join(app.home, '.bashrc'),
    );
    expect(answer).toMatch(/^forbidden path/);
    expect(existsSync(join(app.home, '.bashrc'))).toBe(false);
  });

  it('exports an invoice with Polish, Vietnamese, Greek and Russian names as they are stored', async () => {
    // The contact is stored decomposed (e + U+0301), as some keyboards and pastes give it.
    await app.sql(
      `INSERT INTO company_profile (id, business_name, email) VALUES (1, 'Łódź Świętokrzyska Audio', 'a@b.test')`,
    );
    await app.sql(`INSERT INTO clients (company, contact_name) VALUES ('Ελένη Παπαδοπούλου', $1)`, [
      'Rene\u0301e Dubois',
    ]);
    await app.sql(
      `INSERT INTO invoices (invoice_number, client_id, issue_date, due_date, subtotal, total, notes)
       VALUES ('INV-0001', 1, '2026-03-02', '2026-04-01', 850, 850, 'Гастроли «Весна»')`,
    );
    await app.sql(
      `INSERT INTO invoice_line_items (invoice_id, description, quantity, unit, rate, amount) VALUES (1, 'Nguyễn Thị Hương — A1', 1, 'flat', 850, 850)`,
    );
    await openInvoice(app, 'INV-0001');
    const file = join(app.home, 'INV-0001.pdf');
    await app.click(await app.button('Export PDF'));
    await app.answerSaveDialog(file);
    await savedTo(app, file);

    const text = spawnSync('pdftotext', ['-raw', file, '-'], { encoding: 'utf8' });
    expect([text.status, text.stderr]).toEqual([0, '']);
    for (const name of [
      'Łódź Świętokrzyska Audio',
      'Ελένη Παπαδοπούλου',
      'Renée Dubois',
      'Re: Гастроли «Весна»',
      'Nguyễn Thị Hương — A1',
    ])
      expect(text.stdout).toContain(name);
    expect(text.stdout).not.toContain('?');
    const fonts = spawnSync('pdffonts', [file], { encoding: 'utf8' });
    expect(fonts.status, fonts.stderr).toBe(0);
    const embedded = fonts.stdout
      .split('\n')
      .filter((row) => / yes +(yes|no) +yes +\d+ +\d+\s*$/.test(row))
      .map((row) => row.split(/\s+/)[0])
      .sort();
    expect(embedded).toEqual(['LarkspanSans-Bold', 'LarkspanSans-Italic', 'LarkspanSans-Regular']);
  });
});

describe('the invoice file name', () => {
  let app: App;
  useApp((started) => (app = started));

  it('an invoice numbered with slashes is offered a file name without them and lands in the chosen folder', async () => {
    await app.sql(`INSERT INTO company_profile (id, business_name) VALUES (1, 'Harbor Light & Sound')`);
    await app.sql(`INSERT INTO clients (company) VALUES ('Northgate Arena')`);
    await app.sql(
      `INSERT INTO invoices (invoice_number, client_id, issue_date, due_date, subtotal, total)
       VALUES ('RAE/2026/003', 1, '2026-03-02', '2026-04-01', 850, 850)`,
    );
    await app.sql(
      `INSERT INTO invoice_line_items (invoice_id, description, quantity, unit, rate, amount) VALUES (1, 'Load-in', 1, 'flat', 850, 850)`,
    );
    const folder = join(app.home, 'Invoices');
    mkdirSync(folder);
    await openInvoice(app, 'RAE/2026/003');
    await app.click(await app.button('Export PDF'));
    expect(await app.answerSaveDialogIn(folder)).toBe('RAE-2026-003.pdf');
    const file = join(folder, 'RAE-2026-003.pdf');
    await savedTo(app, file);
    expect(readFileSync(file).subarray(0, 5).toString('latin1')).toBe('%PDF-');
    const text = spawnSync('pdftotext', ['-raw', file, '-'], { encoding: 'utf8' });
    expect(text.stdout).toContain('#RAE/2026/003');

    // The e-mail dialog names the attachment as it will be sent.
    await app.click(await app.button('✉ Email invoice'));
    const hint = await app.execute<string>(`return document.querySelector('.modal p.faint')?.textContent ?? '';`);
    expect(hint).toBe('RAE-2026-003.pdf will be attached automatically and the invoice marked as sent.');
    await app.screenshots('invoice-email-slashed-number');
    await app.click(await app.button('Cancel', '.modal'));
    await app.dialogGone();
  });
});

describe('images in the exported invoice', () => {
  let app: App;
  useApp((started) => (app = started));

  it('SVG and WebP images go through the engine into PNG and JPEG; a phone receipt prints upright', async () => {
    const svg =
      '<svg xmlns="http://www.w3.org/2000/svg" width="120" height="60"><rect width="60" height="60" fill="#dc1e1e"/>' +
      '<rect x="60" width="60" height="60" fill="#1e1edc"/></svg>';
    const svgUrl = 'data:image/svg+xml;base64,' + Buffer.from(svg).toString('base64');
    const webp = execFileSync('convert', [
      '-size',
      '60x60',
      'xc:#dc1e1e',
      '-size',
      '60x60',
      'xc:#1e1edc',
      '+append',
      'webp:-',
    ]);
    const webpUrl = 'data:image/webp;base64,' + webp.toString('base64');
    // Stored 120 × 80, red left and blue right, with EXIF orientation 6: shown 80 × 120, red on top.
    const stored = execFileSync('convert', [
      '-size',
      '60x80',
      'xc:#dc1e1e',
      '-size',
      '60x80',
      'xc:#1e1edc',
      '+append',
      'jpg:-',
    ]);
    const tiff = Buffer.from('4d4d002a00000008000101120003000000010006000000000000', 'hex');
    const body = Buffer.concat([Buffer.from('Exif\0\0', 'latin1'), tiff]);
    const app1 = Buffer.concat([Buffer.from([0xff, 0xe1, 0, body.length + 2]), body]);
    const phone = Buffer.concat([stored.subarray(0, 2), app1, stored.subarray(2)]);
    const phoneUrl = 'data:image/jpeg;base64,' + phone.toString('base64');

    await app.sql(`INSERT INTO company_profile (id, business_name, logo_data) VALUES (1, 'Harbor Light & Sound', $1)`, [
      svgUrl,
    ]);
    await app.sql(`INSERT INTO clients (company, logo_data) VALUES ('Northgate Arena', $1)`, [webpUrl]);
    await app.sql(`INSERT INTO shows (client_id, name) VALUES (1, 'Spring Tour')`);
    for (const [category, receipt] of [
      ['hotel', svgUrl],
      ['parking', webpUrl],
      ['misc', phoneUrl],
    ])
      await app.sql(
        `INSERT INTO expenses (show_id, category, amount, expense_date, receipt_data) VALUES (1, $1, 10, '2026-03-02', $2)`,
        [category, receipt],
      );
    await app.sql(
      `INSERT INTO invoices (invoice_number, client_id, show_id, issue_date, due_date, subtotal, total)
       VALUES ('INV-0009', 1, 1, '2026-03-02', '2026-04-01', 30, 30)`,
    );
    await app.sql(
      `INSERT INTO invoice_line_items (invoice_id, section, description, quantity, unit, rate, amount) VALUES (1, 'expense', 'Receipts', 1, 'flat', 30, 30)`,
    );
    await openInvoice(app, 'INV-0009');
    const file = join(app.home, 'INV-0009.pdf');
    await app.click(await app.button('Export PDF'));
    await app.answerSaveDialog(file);
    await savedTo(app, file);

    const check = spawnSync('qpdf', ['--check', file], { encoding: 'utf8' });
    expect([check.status, check.stderr], check.stdout).toEqual([0, '']);
    const list = spawnSync('pdfimages', ['-list', file], { encoding: 'utf8' });
    expect([list.status, list.stderr]).toEqual([0, '']);
    const images = list.stdout
      .trim()
      .split('\n')
      .slice(2)
      .map((row) => row.trim().split(/\s+/))
      .map((c) => ({ page: Number(c[0]), width: Number(c[3]), enc: c[8], xppi: c[12], yppi: c[13] }));
    // The two logos as PNG, the three receipts as JPEG; each drawn at the size it shows.
    expect(images.map((i) => [i.page, i.enc])).toEqual([
      [1, 'image'],
      [1, 'image'],
      [2, 'jpeg'],
      [3, 'jpeg'],
      [4, 'jpeg'],
    ]);
    for (const image of images) expect(image.xppi, `page ${image.page}`).toBe(image.yppi);

    // The phone receipt on page 4: red above blue.
    const base = join(app.home, 'page4');
    execFileSync('pdftoppm', ['-png', '-r', '72', '-f', '4', '-l', '4', '-singlefile', file, base]);
    const rgb = (x: number, y: number) =>
      execFileSync('convert', [
        base + '.png',
        '-format',
        `%[fx:int(255*p{${x},${y}}.r)],%[fx:int(255*p{${x},${y}}.b)]`,
        'info:',
      ])
        .toString()
        .split(',')
        .map(Number);
    const [top, bottom] = [rgb(88, 100), rgb(88, 160)];
    expect(top[0]).toBeGreaterThan(180);
    expect(top[1]).toBeLessThan(90);
    expect(bottom[0]).toBeLessThan(90);
    expect(bottom[1]).toBeGreaterThan(180);
  });
});
