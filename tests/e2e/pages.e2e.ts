// The Clients and Roles & Rates pages in the real app, on the real database: a client with a logo
// chosen as a file, edited and archived; a client typed and Enter, and a row reached with Tab; a
// role and its figures; the billing rules edited, saved and reset. Screenshots of both pages with data at the window's size and at its minimum.
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import { dataUrlBytes, pngDataUrl } from '../../ui/test/pdf/images';
import { useApp, waitFor, type App } from './harness';

const DB = 'sqlite:larkspan.db';
let app: App;
useApp((started) => (app = started), { ready: '.sidebar' });

const subtitle = () => app.execute<string>(`return document.querySelector('.page-sub').textContent;`);

describe('Clients', () => {
  // A 96 × 32 logo: an amber band over a dark one, so the screenshot shows where it sits.
  const logoUrl = pngDataUrl(96, 32, (_x, y) => (y < 16 ? [245, 166, 35, 255] : [30, 34, 43, 255]));

  it('adds a client with a PNG logo chosen as a file', async () => {
    const logoFile = join(app.home, 'logo.png');
    writeFileSync(logoFile, dataUrlBytes(logoUrl));
    await app.openPage('clients');
    expect(await app.text('.empty')).toBe('No clients yet. Add the first company you work for.');

    await app.click(await app.button('+ Add client'));
    expect(await app.dialogTitle()).toBe('Add client');
    expect(
      await app.execute<string>(`return document.activeElement.id === document.querySelector('.modal label').htmlFor;`),
    ).toBe(true);
    const fields: [string, string][] = [
      ['Company *', 'Northgate Arena'],
      ['Contact name', 'Sam Ortiz'],
      ['Email', 'sam@northgate.example'],
      ['Phone', '555-0142'],
      ['Address line 1', '400 Arena Way'],
      ['City', 'Denver'],
      ['ZIP', '80202'],
      ['Notes', 'Load-in at the north dock.'],
    ];
    for (const [label, text] of fields) await app.type(await app.byLabel(label, '.modal'), text);
    await app.execute(`const s = document.querySelector('.modal select'); s.focus();`);
    await app.type(await app.byLabel('State', '.modal'), 'CO');
    await app.type(await app.byLabel('Client logo (appears on their invoices)', '.modal'), logoFile);
    await app.find('.modal img[alt="client logo"]');
    await app.screenshots('clients-dialog');
    await app.click(await app.button('Save', '.modal'));
    await app.dialogGone();

    expect(await app.tableRows()).toEqual([
      ['Northgate Arena', 'Sam Ortiz', 'sam@northgate.example', '$0.00', '$0.00'],
    ]);
    const [stored] = await app.select<Record<string, string>>('SELECT company, state, city, logo_data FROM clients');
    expect(stored).toEqual({ company: 'Northgate Arena', state: 'CO', city: 'Denver', logo_data: logoUrl });
  });

  it('edits the client and shows the year to date beside a second one', async () => {
    await app.invoke('plugin:sql|execute', {
      db: DB,
      query: `INSERT INTO clients (company, contact_name, email) VALUES ('Blue Room Productions', 'Ira Chen', 'ira@blueroom.example')`,
      values: [],
    });
    const year = new Date().getFullYear();
    for (const [status, total] of [
      ['paid', 4250],
      ['sent', 1830.5],
      ['draft', 900],
    ] as const) {
      const answer = await app.invoke('plugin:sql|execute', {
        db: DB,
        query: `INSERT INTO invoices (invoice_number, client_id, issue_date, due_date, status, subtotal, total)
                VALUES ($1, 1, $2, $2, $3, $4, $4)`,
        values: [`INV-${status}`, `${year}-02-10`, status, total],
      });
      expect(answer.ok, String(answer.error)).toBe(true);
    }
    await app.openPage('roles');
    await app.openPage('clients');
    await app.click(await app.rowWith('Northgate'));
    expect(await app.dialogTitle()).toBe('Edit client');
    const city = await app.byLabel('City', '.modal');
    await app.clear(city);
    await app.type(city, 'Aurora');
    await app.click(await app.button('Save', '.modal'));
    await app.dialogGone();
    expect(await app.tableRows()).toEqual([
      ['Blue Room Productions', 'Ira Chen', 'ira@blueroom.example', '$0.00', '$0.00'],
      ['Northgate Arena', 'Sam Ortiz', 'sam@northgate.example', '$6,080.50', '$4,250.00'],
    ]);
    expect(await app.select('SELECT city FROM clients WHERE id = 1')).toEqual([{ city: 'Aurora' }]);
    await app.screenshots('clients');
  });

  it('archives the client at once, without a question', async () => {
    await app.click(await app.rowWith('Northgate'));
    const windowsBefore = app.dialogs();
    await app.click(await app.button('Archive', '.modal'));
    await app.dialogGone();
    expect(app.dialogs()).toEqual(windowsBefore);
    expect((await app.tableRows()).map((r) => r[0])).toEqual(['Blue Room Productions']);
    expect(await app.select('SELECT archived FROM clients WHERE id = 1')).toEqual([{ archived: 1 }]);
  });
});

describe('The keyboard on the Clients page', () => {
  const ENTER = '\uE007';
  const TAB = '\uE004';
  const ESCAPE = '\uE00C';
  const active = (script: string) => app.execute<unknown>(`const a = document.activeElement; return ${script};`);
  const focused = async () => ({
    id: Object.values(await app.execute<Record<string, string>>('return document.activeElement;'))[0],
  });

  it('a company typed and Enter adds the client; a row reached with Tab shows its focus in the accent', async () => {
    await app.openPage('clients');
    const before = await app.select<{ n: number }>('SELECT count(*) AS n FROM clients');
    await app.click(await app.button('+ Add client'));
    expect(await app.dialogTitle()).toBe('Add client');
    // The fields' form is a bare block: the dialog is laid out as without it.
    expect(
      await app.execute<string[]>(
        `const s = getComputedStyle(document.querySelector('.modal > form')); return [s.display, s.margin, s.padding];`,
      ),
    ).toEqual(['block', '0px', '0px']);
    await app.type(await app.byLabel('Company *', '.modal'), `Harbor Stage Co${ENTER}`);
    await app.dialogGone();
    expect((await app.tableRows()).map((r) => r[0])).toEqual(['Blue Room Productions', 'Harbor Stage Co']);
    expect(await app.select<{ n: number }>('SELECT count(*) AS n FROM clients')).toEqual([{ n: before[0].n + 1 }]);

    // The dialog gave the focus back to its button; Tab goes on to the first row.
    expect(await active('a.textContent')).toBe('+ Add client');
    await app.type(await app.button('+ Add client'), TAB);
    await waitFor('the first row focused', async () => (await active(`a.matches('tr.clickable')`)) === true);
    expect(
      await active(`[a.matches(':focus-visible'), getComputedStyle(a).outlineStyle, getComputedStyle(a).outlineColor]`),
    ).toEqual([true, 'solid', 'rgb(245, 166, 35)']);
    expect(await active(`getComputedStyle(a).cursor`)).toBe('pointer');
    await app.screenshots('clients-row-focus');
    // Enter opens the focused row, as a click does; Escape closes the editor.
    await app.type(await focused(), ENTER);
    expect(await waitFor('the editor', () => app.dialogTitle())).toBe('Edit client');
    await app.type(await focused(), ESCAPE);
    await app.dialogGone();
  });
});

describe('Roles & Rates', () => {
  const rule = (label: string) => app.byLabel(label, '.card');
  const ruleValue = async (label: string) =>
    app.execute<string>('return arguments[0].value;', {
      'element-6066-11e4-a52e-4f735466cecf': (await rule(label)).id,
    });
  const storedRules = async () => {
    const rows = await app.select<{ value: string }>(`SELECT value FROM settings WHERE key = 'rate_rules'`);
    return rows.length ? JSON.parse(rows[0].value) : null;
  };

  it('adds a role and reads its figures', async () => {
    await app.openPage('roles');
    await app.click(await app.button('+ Add role'));
    expect(await app.dialogTitle()).toBe('Add role');
    await app.type(await app.byLabel('Role name * (e.g. A1, L2, Video Director)', '.modal'), 'A1');
    await app.type(await app.byLabel('Description', '.modal'), 'FOH audio engineer');
    await app.type(await app.byLabel('Day rate (10 hours) *', '.modal'), '850');
    expect(await app.text('.modal .faint')).toBe('Hourly equivalent $85.00 · OT $127.50/hr · DT $170.00/hr');
    await app.screenshots('roles-dialog');
    await app.click(await app.button('Save', '.modal'));
    await app.dialogGone();
    expect(await app.tableRows()).toEqual([
      ['A1', 'FOH audio engineer', '$850.00', '$425.00', '$85.00', '$127.50 / $170.00'],
    ]);

    await app.click(await app.button('+ Add role'));
    await app.type(await app.byLabel('Role name * (e.g. A1, L2, Video Director)', '.modal'), 'Stagehand');
    await app.type(await app.byLabel('Day rate (10 hours) *', '.modal'), '420');
    await app.type(await app.byLabel('Half-day rate (5 hours)', '.modal'), '260');
    await app.click(await app.button('Save', '.modal'));
    await app.dialogGone();
    expect((await app.tableRows())[1]).toEqual(['Stagehand', '', '$420.00', '$260.00', '$42.00', '$63.00 / $84.00']);
  });

  it('follows an unsaved rule edit, saves it, and resets to the defaults without storing them', async () => {
    await app.clear(await rule('Day rate covers (hours)'));
    await app.type(await rule('Day rate covers (hours)'), '8');
    await app.clear(await rule('Overtime multiplier'));
    await app.type(await rule('Overtime multiplier'), '1.75');
    expect(await ruleValue('Overtime multiplier')).toBe('1.75');
    expect((await app.tableRows())[0]).toEqual([
      'A1',
      'FOH audio engineer',
      '$850.00',
      '$425.00',
      '$106.25',
      '$185.94 / $212.50',
    ]);
    expect(await subtitle()).toBe(
      'The positions you work and what you charge. Day rate covers a 8-hour day; half day covers 5 hours.',
    );
    expect(await storedRules()).toBeNull();

    await app.click(await app.button('Save rules'));
    await waitFor('the saved mark', async () =>
      (await app.execute<string>(`return document.querySelector('.card:last-of-type .btn-row').textContent;`)).includes(
        'Saved ✓',
      ),
    );
    expect(await storedRules()).toMatchObject({ dayHours: 8, otMultiplier: 1.75, dtMultiplier: 2 });
    await app.screenshots('roles');

    await app.click(await app.button('Reset to defaults'));
    expect(await ruleValue('Day rate covers (hours)')).toBe('10');
    expect((await app.tableRows())[0][4]).toBe('$85.00');
    await app.openPage('clients');
    await app.openPage('roles');
    await waitFor('the stored rules', async () => (await ruleValue('Day rate covers (hours)')) === '8');
    expect(await storedRules()).toMatchObject({ dayHours: 8, otMultiplier: 1.75 });
  });
});
