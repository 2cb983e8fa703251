// The Dashboard and the Taxes page in the real app, on the real database: four shows billed from
// the show detail, their invoices moved to sent and paid on the invoice detail; the year's
// tiles, totals by client and recent invoices; a recent invoice opening its detail; the estimate
// following the typed expenses, and giving way to a note while they are not a number; two tally
// entries added and one deleted. Screenshots of both pages with data at the window's size and at
// its minimum.
import { describe, expect, it } from 'vitest';
import { formatMoney } from '../../ui/data/money';
import { estimateTax } from '../../ui/taxes/estimate';
import { useApp, waitFor, type App } from './harness';

let app: App;
useApp((started) => (app = started), { ready: '.sidebar' });

const field = (label: string) => app.byLabel(label, '.modal');
const shownPage = () => app.execute<string | null>(`return document.querySelector('main.main')?.dataset.page ?? null;`);
const onPage = (name: string) =>
  waitFor(`page ${name}`, () =>
    app.execute<boolean>(
      `return document.querySelector('main.main').dataset.page === arguments[0] && !!document.querySelector('main h1');`,
      name,
    ),
  );
/** Each figure tile as label, value, its colour class and hint. */
const tiles = () =>
  app.execute<string[][]>(
    `return [...document.querySelectorAll('main .stat')].map((s) => [
       s.querySelector('.label').textContent, s.querySelector('.value').textContent,
       s.querySelector('.value').className, s.querySelector('.hint')?.textContent ?? '']);`,
  );
/** The body rows of the card whose heading is `title`. */
const cardRows = (title: string) =>
  app.execute<string[][]>(
    `const card = [...document.querySelectorAll('main .card')].find((c) => c.querySelector('h2')?.textContent === arguments[0]);
     return [...card.querySelectorAll('tbody tr')].map((r) => [...r.cells].map((c) => c.textContent));`,
    title,
  );

let year = 0;
let today = '';

async function addClient(company: string) {
  await app.click(await app.button('+ Add client'));
  await app.type(await field('Company *'), company);
  await app.click(await app.button('Save', '.modal'));
  await app.dialogGone();
}

const badge = () => app.execute<string>(`return document.querySelector('main h1 .badge')?.textContent ?? '';`);

/**
 * A show for the client with one ten-hour day per date, invoiced from its detail, and the
 * invoice moved on to `status` on its own detail.
 */
async function billShow(client: number, name: string, dates: string[], status: 'draft' | 'sent' | 'paid') {
  await app.openPage('shows');
  await app.click(await app.button('+ New show'));
  await app.setValue(await field('Client *'), String(client));
  await app.type(await field('Show name *'), name);
  await app.click(await app.button('Create show', '.modal'));
  await onPage('showDetail');
  for (const date of dates) {
    await app.click(await app.button('+ Add day'));
    await app.setValue(await field('Date *'), date);
    await app.setValue(await field('In time *'), '08:00');
    await app.setValue(await field('Out time *'), '18:00');
    await app.click(await app.button('Save day', '.modal'));
    await app.dialogGone();
  }
  await app.click(await app.button('Create invoice from this show →'));
  await onPage('invoiceDetail');
  await waitFor('the draft', async () => (await badge()) === 'draft');
  if (status === 'draft') return;
  await app.click(await app.button('Mark as sent'));
  await waitFor('sent', async () => (await badge()) === 'sent');
  if (status === 'sent') return;
  await app.click(await app.button('Mark as paid 💰'));
  await waitFor('paid', async () => (await badge()) === 'paid');
}

describe('the year at a glance and the tax estimate', () => {
  it('bills four shows for two clients; two are paid, one sent, one stays a draft', async () => {
    [year, today] = await app.execute<[number, string]>(
      `const d = new Date(); return [d.getFullYear(), [d.getFullYear(), String(d.getMonth() + 1).padStart(2, '0'), String(d.getDate()).padStart(2, '0')].join('-')];`,
    );
    // First run: no profile yet, so Taxes asks for the home state.
    expect(await shownPage()).toBe('settings');
    await app.openPage('taxes');
    expect(await app.execute<string>(`return document.querySelector('main .card').textContent;`)).toBe(
      'Set your home state and filing status in My Company to enable tax estimates.',
    );
    await app.screenshots('taxes-no-profile');
    await app.openPage('settings');
    await app.type(await app.byLabel('Business / your name *'), 'Jordan Rivera Audio LLC');
    await app.setValue(await app.byLabel('Home state (where you pay income tax)'), 'CA');
    await app.setValue(await app.byLabel('Filing status'), 'single');
    await app.click(await app.button('Save'));
    await waitFor('the profile', async () => (await app.select('SELECT home_state FROM company_profile')).length === 1);

    await app.openPage('clients');
    await addClient('Northgate Arena');
    await addClient('Bolt Staging');
    await app.openPage('roles');
    await app.click(await app.button('+ Add role'));
    await app.type(await field('Role name * (e.g. A1, L2, Video Director)'), 'A1');
    await app.type(await field('Day rate (10 hours) *'), '850');
    await app.click(await app.button('Save', '.modal'));
    await app.dialogGone();
    const ids = Object.fromEntries(
      (await app.select<{ id: number; company: string }>('SELECT id, company FROM clients')).map((c) => [
        c.company,
        c.id,
      ]),
    );

    await billShow(ids['Northgate Arena'], 'Winter Tour', [`${year}-01-05`, `${year}-01-06`], 'paid');
    await billShow(ids['Bolt Staging'], 'Spring Gala', [`${year}-01-12`], 'sent');
    await billShow(ids['Northgate Arena'], 'Summer Fest', [`${year}-01-19`], 'paid');
    await billShow(ids['Bolt Staging'], 'Fall Expo', [`${year}-01-26`], 'draft');
    expect(
      await app.select('SELECT invoice_number, total, issue_date, status, paid_date FROM invoices ORDER BY id'),
    ).toEqual([
      { invoice_number: 'INV-0001', total: 1700, issue_date: today, status: 'paid', paid_date: today },
      { invoice_number: 'INV-0002', total: 850, issue_date: today, status: 'sent', paid_date: null },
      { invoice_number: 'INV-0003', total: 850, issue_date: today, status: 'paid', paid_date: today },
      { invoice_number: 'INV-0004', total: 850, issue_date: today, status: 'draft', paid_date: null },
    ]);
  });

  it('shows the year on the Dashboard: tiles, totals by client, recent invoices', async () => {
    await app.openPage('dashboard');
    const tax = estimateTax(2_550, 'single', 'CA').totalTax;
    expect(tax).toBeGreaterThan(0);
    await waitFor('the figures', async () => (await tiles())[1]?.[1] === '$2,550.00');
    expect(await tiles()).toEqual([
      [`Invoiced ${year}`, '$3,400.00', 'value blue', 'sent + paid invoices'],
      [`Collected ${year}`, '$2,550.00', 'value green', 'what actually hit your pocket'],
      ['Outstanding', '$850.00', 'value amber', 'invoiced, not yet paid'],
      ['Est. tax on collected', formatMoney(tax), 'value', `set aside so far: $0.00 · ${formatMoney(tax)} short`],
    ]);
    expect(await cardRows(`Running totals by client — ${year}`)).toEqual([
      ['Northgate Arena', '$2,550.00', '$2,550.00', '$0.00'],
      ['Bolt Staging', '$850.00', '$0.00', '$850.00'],
    ]);
    // Newest created first, the draft among them (rows made in one second: the later one first).
    expect(await cardRows('Recent invoices')).toEqual([
      ['INV-0004', today, 'draft', '$850.00'],
      ['INV-0003', today, 'paid', '$850.00'],
      ['INV-0002', today, 'sent', '$850.00'],
      ['INV-0001', today, 'paid', '$1,700.00'],
    ]);
    await app.pageScreenshots('dashboard');
  });

  it('is drawn at start with its figures already in place', async () => {
    const figures = await tiles();
    const recent = await cardRows('Recent invoices');
    await app.open(); // a fresh start of the page: the first-run check, then the first page
    // The first time the frame is seen, the Dashboard in it holds the stored figures.
    const first = await waitFor(
      'the first page',
      async () =>
        (await app.execute<{ tiles: string[][]; recent: string[][] } | null>(
          `if (!document.querySelector('main h1')) return null;
         const cards = [...document.querySelectorAll('main .card')];
         return {
           tiles: [...document.querySelectorAll('main .stat')].map((s) => [
             s.querySelector('.label').textContent, s.querySelector('.value').textContent,
             s.querySelector('.value').className, s.querySelector('.hint')?.textContent ?? '']),
           recent: [...cards.at(-1).querySelectorAll('tbody tr')].map((r) => [...r.cells].map((c) => c.textContent)),
         };`,
        )) ?? false,
    );
    expect(first).toEqual({ tiles: figures, recent });
  });

  it('opens a recent invoice in its detail', async () => {
    await app.click(await app.rowWith('INV-0002', 'main .card:last-child'));
    await onPage('invoiceDetail');
    await waitFor(
      'the invoice',
      async () =>
        (await app.execute<string>(`return document.querySelector('main h1').textContent;`)) === 'INV-0002 sent',
    );
    expect(
      await app.execute<string[]>(
        `return [...document.querySelectorAll('.nav-item.active')].map((b) => b.dataset.nav);`,
      ),
    ).toEqual(['invoices']);
  });

  it('estimates on Taxes as expenses are typed, and keeps the tally: two entries added, one deleted', async () => {
    await app.openPage('taxes');
    const collected = await app.byLabel(`Collected income ${year} (auto, from paid invoices)`);
    await waitFor('the collected income', () =>
      app.execute<boolean>(`return arguments[0].value === '$2,550.00';`, {
        'element-6066-11e4-a52e-4f735466cecf': collected.id,
      }),
    );
    const net = async () => (await cardRows(`${year} estimate`))[0];
    expect(await net()).toEqual(['Net profit (income − expenses)', '$2,550.00']);

    const expenses = await app.byLabel(`Business expenses ${year} (deductions — gear, travel, etc.)`);
    // Typed with a thousands comma: no estimate at all rather than one that leaves the expenses out.
    await app.type(expenses, '1,200');
    const unreadable = () =>
      app.execute<{ status: string; tiles: string[] }>(
        `const card = [...document.querySelectorAll('main .card')].find((c) => c.querySelector('h2')?.textContent === arguments[0]);
         return { status: card.querySelector('[role=status]')?.textContent ?? '',
                  tiles: [...document.querySelectorAll('main .stat .value')].map((v) => v.textContent) };`,
        `${year} estimate`,
      );
    await waitFor('the estimate to give way', async () => (await unreadable()).status !== '');
    expect(await unreadable()).toEqual({
      status: 'The business expenses typed are not a number, so there is no estimate until they are.',
      tiles: ['$0.00', '—', '—'],
    });
    expect(await cardRows(`${year} estimate`)).toEqual([]);
    await app.screenshots('taxes-unreadable-expenses', () => app.scrollMain('top'));
    await app.clear(expenses);
    await app.type(expenses, '550');
    const after = estimateTax(2_000, 'single', 'CA');
    await waitFor('the estimate on 2,000', async () => (await net())[1] === '$2,000.00');
    expect(await cardRows(`${year} estimate`)).toEqual([
      ['Net profit (income − expenses)', '$2,000.00'],
      ['Self-employment tax (Social Security + Medicare)', formatMoney(after.seTax)],
      [
        'Federal income tax (after standard deduction, ½ SE tax, and QBI deduction)',
        formatMoney(after.federalIncomeTax),
      ],
      ['California state income tax', formatMoney(after.stateTax)],
      [
        `Total estimated tax (~${Math.round(after.effectiveRate * 100)}% of net — a good % to set aside from every check)`,
        formatMoney(after.totalTax),
      ],
    ]);

    const amount = await app.byLabel('Amount');
    const note = await app.byLabel('Note');
    const addEnabled = () =>
      app.execute<boolean>(
        `return ![...document.querySelectorAll('main button')].find((b) => b.textContent === '+ Add').disabled;`,
      );
    expect(await addEnabled()).toBe(false);
    await app.type(amount, '300');
    await app.type(note, 'Q1 set-aside');
    await app.click(await app.button('+ Add'));
    await waitFor('the first entry', async () => (await cardRows('Tax savings tally')).length === 1);
    // An entry dated last year: it counts all the same.
    await app.setValue(await app.byLabel('Date'), `${year - 1}-12-31`);
    await app.type(amount, '45.50');
    await app.click(await app.button('+ Add'));
    await waitFor('the second entry', async () => (await cardRows('Tax savings tally')).length === 2);
    expect(await cardRows('Tax savings tally')).toEqual([
      [today, '$300.00', 'Q1 set-aside', '✕'],
      [`${year - 1}-12-31`, '$45.50', '', '✕'],
    ]);
    expect(
      await app.execute<string[]>(
        `return ['Amount', 'Note'].map((l) => [...document.querySelectorAll('main label')].find((x) => x.textContent === l).control.value);`,
      ),
    ).toEqual(['', '']);
    expect((await tiles()).map((t) => t.slice(0, 3))).toEqual([
      ['Set aside so far', '$345.50', 'value green'],
      ['Estimated total tax', formatMoney(after.totalTax), 'value'],
      after.totalTax > 345.5
        ? ['Still to save', formatMoney(after.totalTax - 345.5), 'value amber']
        : ['Cushion', formatMoney(345.5 - after.totalTax), 'value green'],
    ]);
    await app.pageScreenshots('taxes');

    // ✕ at once: no native question.
    const windowsBefore = app.dialogs();
    await app.click(await app.button('✕', 'main tbody tr:first-child'));
    await waitFor('the entry gone', async () => (await cardRows('Tax savings tally')).length === 1);
    expect(app.dialogs()).toEqual(windowsBefore);
    expect(await app.select('SELECT entry_date, amount, note FROM tax_savings_entries')).toEqual([
      { entry_date: `${year - 1}-12-31`, amount: 45.5, note: '' },
    ]);
    expect((await tiles())[0].slice(0, 2)).toEqual(['Set aside so far', '$45.50']);

    await app.openPage('dashboard');
    await waitFor('the set-aside hint', async () => (await tiles())[3]?.[3].startsWith('set aside so far: $45.50'));
  });
});
