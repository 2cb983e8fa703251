// Saving a file the way the PDF export does: the native save dialog, then the raw-byte write to
// the path the user chose; and an invoice whose names Helvetica cannot draw exported from the
// invoice detail, which fetches the embedded Unicode faces in the real engine under its policy.

import { spawnSync } from 'node:child_process';
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import { useApp, waitFor, type App } from './harness';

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
    const sql = async (query: string, values: unknown[] = []) => {
      const answer = await app.invoke('plugin:sql|execute', { db: 'sqlite:larkspan.db', query, values });
      expect(answer.ok, String(answer.error)).toBe(true);
    };
    // The contact is stored decomposed (e + U+0301), as some keyboards and pastes give it.
    await sql(
      `INSERT INTO company_profile (id, business_name, email) VALUES (1, 'Łódź Świętokrzyska Audio', 'a@b.test')`,
    );
    await sql(`INSERT INTO clients (company, contact_name) VALUES ('Ελένη Παπαδοπούλου', $1)`, ['Rene\u0301e Dubois']);
    await sql(
      `INSERT INTO invoices (invoice_number, client_id, issue_date, due_date, subtotal, total, notes)
       VALUES ('INV-0001', 1, '2026-03-02', '2026-04-01', 850, 850, 'Гастроли «Весна»')`,
    );
    await sql(
      `INSERT INTO invoice_line_items (invoice_id, description, quantity, unit, rate, amount) VALUES (1, 'Nguyễn Thị Hương — A1', 1, 'flat', 850, 850)`,
    );
    await app.open();
    await app.find('main.main');
    await app.openPage('invoices');
    await app.click(await app.rowWith('INV-0001'));
    const file = join(app.home, 'INV-0001.pdf');
    await app.click(await app.button('Export PDF'));
    await app.answerSaveDialog(file);
    await waitFor('the saved line', () =>
      app.execute<boolean>(
        `return [...document.querySelectorAll('main p.faint')].some((p) => p.textContent === arguments[0]);`,
        `Saved to ${file}`,
      ),
    );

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
    expect(embedded).toEqual(['DejaVuSans', 'DejaVuSans-Bold', 'DejaVuSans-Oblique']);
  });
});
