// Recording a show and invoicing it in the real app, on the real database, in a time zone far
// from UTC: a client and a role, a show, two work days (one across midnight), a travel day,
// expenses with receipts scaled by the web engine itself, per diem (a decimal comma refused at the
// field) and PO; the priced days and totals on screen; the invoice; deleting shows with the native
// confirmation. Screenshots of the Shows page, the whole show detail and its dialogs at the
// window's size and at its minimum.
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import { dataUrlBytes, nodeImageDecoder, pngDataUrl } from '../../ui/test/pdf/images';
import { useApp, waitFor, type App } from './harness';

const ZONE = 'Pacific/Kiritimati';
let app: App;
useApp((started) => (app = started), { ready: '.sidebar', env: { TZ: ZONE } });

const field = (label: string) => app.byLabel(label, '.modal');
const pageTitle = () => app.execute<string>(`return document.querySelector('main h1')?.textContent ?? '';`);
const onPage = (name: string) =>
  waitFor(`page ${name}`, () =>
    app.execute<boolean>(
      `return document.querySelector('main.main').dataset.page === arguments[0] && !!document.querySelector('main h1');`,
      name,
    ),
  );
const textOf = (css: string) =>
  app.execute<string>(`return document.querySelector(arguments[0])?.textContent ?? '';`, css);
/** The rows of the card whose heading (or any text) is `text`. */
const cardRows = (text: string) =>
  app.execute<string[][]>(
    `const card = [...document.querySelectorAll('main .card')].find((c) => c.textContent.includes(arguments[0]));
     return [...card.querySelectorAll('tbody tr')].map((r) => [...r.cells].map((c) => c.textContent));`,
    text,
  );

/** The space the web engine's en-US clock puts before AM and PM. */
let sp = ' ';
const t = (text: string) => text.replace(/ (AM|PM)/g, `${sp}$1`);

interface Day {
  date: string;
  type?: 'work' | 'travel_full' | 'travel_half';
  inTime?: string;
  outTime?: string;
  lunch?: string;
}

async function addDay(day: Day) {
  await app.click(await app.button('+ Add day'));
  expect(await app.dialogTitle()).toBe('Add day');
  await app.setValue(await field('Date *'), day.date);
  if (day.type && day.type !== 'work') await app.setValue(await field('Day type'), day.type);
  if (day.inTime) await app.setValue(await field('In time *'), day.inTime);
  if (day.outTime) await app.setValue(await field('Out time *'), day.outTime);
  if (day.lunch) await app.type(await field('Lunch break (hours, unpaid)'), day.lunch);
}

async function saveDay() {
  await app.click(await app.button('Save day', '.modal'));
  await app.dialogGone();
}

/** A PNG file in the app's home: diagonal bands, so a thumbnail shows what it holds. */
function pngFile(name: string, width: number, height: number): { path: string; dataUrl: string } {
  const dataUrl = pngDataUrl(width, height, (x, y) => (((x + y) >> 7) % 2 ? [240, 236, 226, 255] : [60, 72, 96, 255]));
  const path = join(app.home, name);
  writeFileSync(path, dataUrlBytes(dataUrl));
  return { path, dataUrl };
}

describe('a show from first day to invoice', () => {
  it('runs in a zone far from UTC', async () => {
    expect(await app.execute<string>('return Intl.DateTimeFormat().resolvedOptions().timeZone;')).toBe(ZONE);
    expect(await app.execute<number>('return new Date(2026, 0, 5, 8).getTimezoneOffset();')).toBe(-840);
    sp = (
      await app.execute<string>(
        `return new Intl.DateTimeFormat('en-US', { hour: 'numeric', minute: '2-digit', hourCycle: 'h12' }).format(new Date(2026, 0, 5, 8));`,
      )
    ).slice(4, 5);
  });

  it('needs a client first, then creates a show and opens it', async () => {
    await app.openPage('shows');
    expect(await textOf('main .card .empty')).toBe('Add a client first — shows are billed to a client.');
    expect(
      await app.execute<boolean>(
        `return [...document.querySelectorAll('main button')].find((b) => b.textContent === '+ New show').disabled;`,
      ),
    ).toBe(true);

    await app.openPage('clients');
    await app.click(await app.button('+ Add client'));
    await app.type(await field('Company *'), 'Northgate Arena');
    await app.click(await app.button('Save', '.modal'));
    await app.dialogGone();
    await app.openPage('roles');
    await app.click(await app.button('+ Add role'));
    await app.type(await field('Role name * (e.g. A1, L2, Video Director)'), 'A1');
    await app.type(await field('Day rate (10 hours) *'), '850');
    await app.click(await app.button('Save', '.modal'));
    await app.dialogGone();

    await app.openPage('shows');
    expect(await textOf('main .card .empty')).toBe('No shows yet. Book something! 🎶');
    await app.click(await app.button('+ New show'));
    expect(await app.dialogTitle()).toBe('New show');
    await app.type(await field('Show name *'), 'Winter Tour');
    await app.type(await field('Venue'), 'Ball Arena');
    await app.type(await field('City'), 'Denver');
    await app.click(await app.button('Create show', '.modal'));
    await onPage('showDetail');
    expect(await pageTitle()).toBe('Winter Tour');
    expect(await textOf('.page-sub')).toBe('Northgate Arena · Ball Arena  open');
  });

  it('prices two work days, one across midnight, and a travel day', async () => {
    await addDay({ date: '2026-01-05', inTime: '08:00', outTime: '20:00', lunch: '1' });
    await saveDay();
    await addDay({ date: '2026-01-06', inTime: '22:00', outTime: '02:00' });
    expect(await textOf('.modal .suffix')).toBe('Out is next day (crosses midnight)');
    await app.screenshots('show-day-dialog');
    await saveDay();
    await addDay({ date: '2026-01-07', type: 'travel_full' });
    expect(await app.execute<number>(`return document.querySelectorAll('.modal input[type=time]').length;`)).toBe(0);
    await saveDay();

    expect(await app.select('SELECT in_time, out_time, day_type, lunch_hours FROM shifts ORDER BY id')).toEqual([
      { in_time: '2026-01-05T08:00:00', out_time: '2026-01-05T20:00:00', day_type: 'work', lunch_hours: 1 },
      { in_time: '2026-01-06T22:00:00', out_time: '2026-01-07T02:00:00', day_type: 'work', lunch_hours: 0 },
      { in_time: '2026-01-07T00:00:00', out_time: '2026-01-07T00:00:00', day_type: 'travel_full', lunch_hours: 0 },
    ]);
    expect(await cardRows('Days worked')).toEqual([
      [
        'Mon, Jan 5',
        'A1',
        t('8:00 AM – 8:00 PM · −1 hr meals'),
        '11',
        'Day rate — $850.00' + '1 hr OT (1.5x) — $127.50',
        '$977.50',
      ],
      ['Tue, Jan 6', 'A1', t('10:00 PM – 2:00 AM'), '4', 'Half day — $425.00', '$425.00'],
      ['Wed, Jan 7', 'A1', 'Travel (full)', '—', 'Travel day (full) — $850.00', '$850.00'],
    ]);
  });

  it('keeps receipts as the web engine scales them: 1600 × 1600 unchanged, 3200 × 1600 as a 1600 × 800 JPEG; an unreadable image changes nothing', async () => {
    const square = pngFile('square.png', 1600, 1600);
    const wide = pngFile('wide.png', 3200, 1600);
    const broken = join(app.home, 'broken.png');
    writeFileSync(broken, 'this is not an image');

    await app.click(await app.button('+ Add expense'));
    expect(await app.dialogTitle()).toBe('Add expense');
    await app.setValue(await field('Date'), '2026-01-05');
    await app.type(await field('Amount *'), '412.30');
    await app.type(await field('Note '), 'DL1234');
    await app.type(await field('Receipt (photo/image)'), square.path);
    await app.find('.modal img[alt="receipt"]');
    await app.click(await app.button('Save expense', '.modal'));
    await app.dialogGone();

    await app.click(await app.button('+ Add expense'));
    await app.setValue(await field('Type'), 'hotel');
    await app.setValue(await field('Date'), '2026-01-06');
    await app.type(await field('Amount *'), '189');
    await app.type(await field('Receipt (photo/image)'), wide.path);
    await waitFor('the scaled receipt', () =>
      app.execute<boolean>(
        `return !!document.querySelector('.modal img[alt="receipt"]')?.src.startsWith('data:image/jpeg;');`,
      ),
    );
    await app.screenshots('show-expense-dialog');
    await app.click(await app.button('Save expense', '.modal'));
    await app.dialogGone();

    const stored = await app.select<{ category: string; receipt_data: string }>(
      'SELECT category, receipt_data FROM expenses ORDER BY id',
    );
    expect(stored.map((e) => e.category)).toEqual(['flight', 'hotel']);
    expect(stored[0].receipt_data).toBe(square.dataUrl);
    expect(dataUrlBytes(stored[0].receipt_data).equals(readFileSync(square.path))).toBe(true);
    expect(stored[1].receipt_data).toMatch(/^data:image\/jpeg;base64,/);
    const scaled = await nodeImageDecoder(stored[1].receipt_data);
    expect([scaled.width, scaled.height]).toEqual([1600, 800]);

    await app.click(await app.rowWith('Hotel'));
    expect(await app.dialogTitle()).toBe('Edit expense');
    await app.type(await field('Receipt (photo/image)'), broken);
    // "Save expense" waits while a chosen receipt is read.
    await waitFor('the receipt to be read', () =>
      app.execute<boolean>(
        `return ![...document.querySelectorAll('.modal button')].find((b) => b.textContent === 'Save expense').disabled;`,
      ),
    );
    await app.click(await app.button('Save expense', '.modal'));
    await app.dialogGone();
    expect(
      (await app.select<{ receipt_data: string }>('SELECT receipt_data FROM expenses WHERE id = 2'))[0].receipt_data,
    ).toBe(stored[1].receipt_data);

    expect(await cardRows('Per diem & expenses')).toEqual([
      ['Flight', '2026-01-05', 'DL1234', '', '$412.30'],
      ['Hotel', '2026-01-06', '', '', '$189.00'],
    ]);
    expect(
      await app.execute<number[][]>(
        `return [...document.querySelectorAll('main img[alt="receipt"]')].map((i) => [i.getBoundingClientRect().width, i.getBoundingClientRect().height, i.naturalWidth]);`,
      ),
    ).toEqual([
      [34, 34, 1600],
      [34, 34, 1600],
    ]);
  });

  it('stores per diem and the PO, and shows the totals; a per diem with a decimal comma waits for a number', async () => {
    const perDiem = await app.byLabel('Per diem ($ per day)');
    await app.type(perDiem, '55,50');
    await waitFor('the number hint', async () =>
      (await textOf('main .card .field .number-hint')).startsWith('Type a number without commas'),
    );
    const refused = await app.execute<{ value: string; disabled: boolean }>(
      `return { value: [...document.querySelectorAll('main label')].find((l) => l.textContent === 'Per diem ($ per day)').control.value,
                disabled: [...document.querySelectorAll('main button')].find((b) => b.textContent === 'Save per diem').disabled };`,
    );
    expect(refused).toEqual({ value: '55,50', disabled: true });
    await app.screenshots('show-detail-per-diem-hint', () => app.scrollMain('top'));
    expect(await app.select('SELECT per_diem_rate FROM shows')).toEqual([{ per_diem_rate: 0 }]);
    await app.clear(perDiem);
    await app.type(perDiem, '55');
    await app.click(await app.button('Save per diem'));
    await waitFor(
      'the per-diem hint',
      async () => (await textOf('main .card .field .suffix')) === '3 days on this show → $165.00',
    );
    await app.type(await app.byLabel("PO # (flows onto this show's invoice)"), ' PO-48213 ');
    await app.click(await app.button('Save PO #'));
    await waitFor(
      'the stored PO',
      async () => (await app.select<{ po_number: string }>('SELECT po_number FROM shows'))[0].po_number === 'PO-48213',
    );
    expect(await cardRows('Show total')).toEqual([
      ['Labor', '$2,252.50'],
      ['Per diem (3 × $55.00)', '$165.00'],
      ['Expenses', '$601.30'],
      ['Show total', '$3,018.80'],
    ]);
    await app.screenshots('show-detail', () => app.scrollMain('top'));
    await app.screenshots('show-detail-end', () => app.scrollMain('bottom'));
    await app.scrollMain('top');
  });

  it('creates the invoice and opens it', async () => {
    await app.click(await app.button('Create invoice from this show →'));
    await onPage('invoiceDetail');
    expect(await pageTitle()).toBe('INV-0001 draft');
    const today = await app.execute<string>(
      `const d = new Date(); return [d.getFullYear(), String(d.getMonth() + 1).padStart(2, '0'), String(d.getDate()).padStart(2, '0')].join('-');`,
    );
    expect(
      await app.select('SELECT invoice_number, show_id, issue_date, status, notes, po_number, total FROM invoices'),
    ).toEqual([
      {
        invoice_number: 'INV-0001',
        show_id: 1,
        issue_date: today,
        status: 'draft',
        notes: 'Winter Tour — Ball Arena',
        po_number: 'PO-48213',
        total: 3018.8,
      },
    ]);
    expect(
      await app.select(
        'SELECT description, time_range, hours, detail, amount FROM invoice_line_items ORDER BY sort_order',
      ),
    ).toEqual([
      {
        description: 'Mon, Jan 5',
        time_range: t('8:00 AM – 8:00 PM (less 1 hr meals)'),
        hours: 11,
        detail: 'Day rate $850.00 · 1 hr OT $127.50',
        amount: 977.5,
      },
      {
        description: 'Tue, Jan 6',
        time_range: t('10:00 PM – 2:00 AM'),
        hours: 4,
        detail: 'Half day $425.00',
        amount: 425,
      },
      {
        description: 'Wed, Jan 7',
        time_range: 'Travel (full)',
        hours: null,
        detail: 'Travel day (full) $850.00',
        amount: 850,
      },
      { description: 'Per Diem — 3 days @ $55.00', time_range: '', hours: null, detail: '', amount: 165 },
      { description: 'Flight — DL1234 · 2026-01-05', time_range: '', hours: null, detail: '', amount: 412.3 },
      { description: 'Hotel · 2026-01-06', time_range: '', hours: null, detail: '', amount: 189 },
    ]);
    expect(await app.select('SELECT status FROM shows')).toEqual([{ status: 'invoiced' }]);
  });

  it('lists the shows; deleting asks natively: No keeps a show, an invoiced show is refused, Yes deletes another', async () => {
    await app.openPage('shows');
    await app.click(await app.button('+ New show'));
    await app.type(await field('Show name *'), 'Scratch Gig');
    await app.click(await app.button('Create show', '.modal'));
    await onPage('showDetail');
    await addDay({ date: '2026-02-02', inTime: '09:00', outTime: '17:00' });
    await saveDay();
    await app.openPage('shows');
    expect(await app.tableRows()).toEqual([
      ['Scratch Gig', 'Northgate Arena', '', 'open'],
      ['Winter Tour', 'Northgate Arena', 'Ball Arena · Denver', 'invoiced'],
    ]);
    await app.screenshots('shows');

    await app.click(await app.rowWith('Winter Tour'));
    await onPage('showDetail');
    await app.click(await app.button('Delete show'));
    await app.answerDialog(['Escape']);
    await app.click(await app.button('Delete show'));
    await app.answerDialog(['alt+y']);
    // Refused by the database: the page stays, and so does everything of the show.
    await waitFor('the delete to answer', () =>
      app.execute<boolean>(
        `return ![...document.querySelectorAll('main button')].find((b) => b.textContent === 'Delete show').disabled;`,
      ),
    );
    expect(await pageTitle()).toBe('Winter Tour');
    expect(
      await app.select(
        'SELECT (SELECT COUNT(*) FROM shifts WHERE show_id = 1) AS days, (SELECT COUNT(*) FROM expenses) AS expenses',
      ),
    ).toEqual([{ days: 3, expenses: 2 }]);

    await app.click(await app.button('← All shows'));
    await onPage('shows');
    await app.click(await app.rowWith('Scratch Gig'));
    await onPage('showDetail');
    await app.click(await app.button('Delete show'));
    await app.answerDialog(['alt+y']);
    await onPage('shows');
    await waitFor(
      'the list without the deleted show',
      async () => JSON.stringify((await app.tableRows()).map((r) => r[0])) === JSON.stringify(['Winter Tour']),
    );
    expect(await app.select('SELECT COUNT(*) AS n FROM shifts WHERE show_id = 2')).toEqual([{ n: 0 }]);
  });
});
