import { screen, waitFor, within } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { addTaxSavings, saveProfile } from '../data';
import {
  renderPage,
  tableHeadings,
  tableRows,
  takeConsoleErrors,
  useClock,
  useStalledReads,
  useTestHost,
} from '../test/pages';
import { profileWith } from '../test/records';
import { addClient, addInvoice } from '../test/seed';
import { tile, tileLabels } from '../test/tiles';
import { DashboardPage } from './DashboardPage';

// The page's year is the local clock's; it stands in 2027, so the tax tables (2026) are not the year's.
const NOW = new Date(2027, 0, 20, 9, 30);

function openDashboard() {
  const navigate = vi.fn();
  return { ...renderPage(<DashboardPage navigate={navigate} />), navigate };
}

const cardOf = (title: string) => screen.getByRole('region', { name: title });
const clientCard = () => cardOf('Running totals by client — 2027');
const recentCard = () => cardOf('Recent invoices');
const CLIENTS_EMPTY =
  'Nothing invoiced yet this year. Your per-client totals (a preview of each 1099) will show up here.';
const TIP = 'Tip: in January, compare each client’s “Paid” number against the 1099 they send you.';

describe('the year at a glance', () => {
  const db = useTestHost();
  useClock(NOW);

  it('adds up the year: drafts nowhere, an archived client in the tiles but not the rows, December paid in January in last year', async () => {
    await saveProfile(profileWith({ home_state: 'CA', filing_status: 'single' }));
    const acme = await addClient('Acme Audio');
    const bolt = await addClient('Bolt Staging');
    await addClient('Idle Co');
    const drafty = await addClient('Drafty Productions');
    const gone = await addClient('Old Co', { archived: true });
    // Created in this order, each a minute after the last (the list is newest created first).
    const made = [
      await addInvoice({
        client: acme,
        total: 7_000,
        status: 'paid',
        issued: '2026-12-15',
        paid: '2027-01-10',
        number: 'INV-0001',
      }),
      await addInvoice({ client: acme, total: 30_000, status: 'paid', issued: '2027-01-05', number: 'INV-0002' }),
      await addInvoice({ client: acme, total: 5_000, status: 'sent', issued: '2027-01-12', number: 'INV-0003' }),
      await addInvoice({ client: bolt, total: 20_000, status: 'paid', issued: '2027-01-02', number: 'INV-0004' }),
      await addInvoice({ client: gone, total: 10_000, status: 'paid', issued: '2027-01-03', number: 'INV-0005' }),
      await addInvoice({ client: drafty, total: 999, issued: '2027-01-18', number: 'INV-0006' }),
    ];
    for (const [i, id] of made.entries()) {
      await db.host().execute('UPDATE invoices SET created_at = $1 WHERE id = $2', [`2027-01-18 10:0${i}:00`, id]);
    }
    // Entries of earlier years count too.
    await addTaxSavings({ entry_date: '2026-04-15', amount: 4_000, note: 'Q1 last year' });
    await addTaxSavings({ entry_date: '2027-01-15', amount: 1_000.5, note: '' });

    openDashboard();
    await waitFor(() => expect(tile('Collected 2027').value).toBe('$60,000.00'));
    expect(screen.getByRole('heading', { level: 1 })).toHaveTextContent('Dashboard');
    expect(screen.getByText('Your 2027 at a glance.')).toHaveClass('page-sub');
    expect(tileLabels()).toEqual(['Invoiced 2027', 'Collected 2027', 'Outstanding', 'Est. tax on collected']);
    expect(tile('Invoiced 2027')).toEqual({ value: '$65,000.00', tone: 'blue', hint: 'sent + paid invoices' });
    expect(tile('Collected 2027')).toEqual({
      value: '$60,000.00',
      tone: 'green',
      hint: 'what actually hit your pocket',
    });
    expect(tile('Outstanding')).toEqual({ value: '$5,000.00', tone: 'amber', hint: 'invoiced, not yet paid' });
    // 60,000 collected, single, California; 5,000.50 set aside.
    expect(tile('Est. tax on collected')).toEqual({
      value: '$13,960.43',
      tone: '',
      hint: 'set aside so far: $5,000.50 · $8,959.93 short',
    });

    // The archived client's 10,000 is in the tiles only; the client with only a draft and the idle one have no row.
    const clients = clientCard();
    expect(tableHeadings(clients)).toEqual([
      ['Client', ''],
      ['Invoiced', 'num'],
      ['Paid', 'num'],
      ['Open', 'num'],
    ]);
    expect(tableRows(clients)).toEqual([
      ['Acme Audio', '$35,000.00', '$30,000.00', '$5,000.00'],
      ['Bolt Staging', '$20,000.00', '$20,000.00', '$0.00'],
    ]);
    const acmeRow = within(clients).getByRole('row', { name: /Acme Audio/ });
    expect(within(acmeRow).getByText('Acme Audio').tagName).toBe('STRONG');
    expect(within(acmeRow).getByText('$30,000.00')).toHaveStyle({ color: 'var(--green)' });
    expect(within(acmeRow).getByText('$5,000.00')).toHaveStyle({ color: 'var(--accent)' });
    expect(within(clients).getByText(TIP)).toHaveClass('faint');

    // Newest created first, the draft among them; no headings.
    const recent = recentCard();
    expect(tableHeadings(recent)).toEqual([]);
    expect(tableRows(recent)).toEqual([
      ['INV-0006', '2027-01-18', 'draft', '$999.00'],
      ['INV-0005', '2027-01-03', 'paid', '$10,000.00'],
      ['INV-0004', '2027-01-02', 'paid', '$20,000.00'],
      ['INV-0003', '2027-01-12', 'sent', '$5,000.00'],
      ['INV-0002', '2027-01-05', 'paid', '$30,000.00'],
      ['INV-0001', '2026-12-15', 'paid', '$7,000.00'],
    ]);
    const draft = within(recent).getByRole('row', { name: /INV-0006/ });
    expect(draft).toHaveClass('clickable');
    expect(within(draft).getByText('INV-0006').tagName).toBe('STRONG');
    expect(within(draft).getByText('2027-01-18')).toHaveClass('muted');
    expect(within(draft).getByText('draft')).toHaveClass('badge', 'draft');
    expect(within(draft).getByText('$999.00')).toHaveClass('num');
  });

  it('counts the December invoice paid in January in the year it was issued', async () => {
    vi.setSystemTime(new Date(2026, 11, 31, 23, 0));
    openDashboard();
    await waitFor(() => expect(tile('Collected 2026').value).toBe('$7,000.00'));
    expect(tile('Invoiced 2026').value).toBe('$7,000.00');
    expect(tile('Outstanding').value).toBe('$0.00');
    expect(tableRows(cardOf('Running totals by client — 2026'))).toEqual([
      ['Acme Audio', '$7,000.00', '$7,000.00', '$0.00'],
    ]);
  });

  it('lists the six most recently created of seven invoices, whatever their issue dates, and opens the one clicked', async () => {
    const acme = 1;
    const seventh = await addInvoice({ client: acme, total: 1, issued: '2020-01-01', number: 'INV-0007' });
    // Made in the same second as an older one: the later one is still the newer.
    await db.host().execute('UPDATE invoices SET created_at = $1 WHERE id = $2', ['2027-01-18 10:05:00', seventh]);
    const { user, navigate } = openDashboard();
    await waitFor(() => expect(tableRows(recentCard())[0][0]).toBe('INV-0007'));
    expect(tableRows(recentCard()).map((r) => r[0])).toEqual([
      'INV-0007',
      'INV-0006',
      'INV-0005',
      'INV-0004',
      'INV-0003',
      'INV-0002',
    ]);

    await user.click(within(recentCard()).getByText('INV-0004'));
    const [{ id }] = await db
      .host()
      .select<{ id: number }>("SELECT id FROM invoices WHERE invoice_number = 'INV-0004'");
    expect(navigate).toHaveBeenCalledExactlyOnceWith({ name: 'invoiceDetail', id });
  });
});

describe('the balance against the estimate', () => {
  const db = useTestHost();
  useClock(NOW);

  it.each([
    [
      'covered exactly (69.80 + 13,890.63: a hair below in binary)',
      [69.8, 13_890.63],
      'set aside so far: $13,960.43 · covered ✓',
    ],
    ['covered with more', [69.8, 13_890.63, 0.01], 'set aside so far: $13,960.44 · covered ✓'],
    ['a cent short', [13_960.42], 'set aside so far: $13,960.42 · $0.01 short'],
  ])('%s', async (_, amounts, hint) => {
    await db.host().execute('DELETE FROM tax_savings_entries');
    if (!(await db.host().select('SELECT id FROM invoices')).length) {
      await saveProfile(profileWith({ home_state: 'CA', filing_status: 'single' }));
      await addInvoice({ client: await addClient('Acme Audio'), total: 60_000, status: 'paid', issued: '2027-01-05' });
    }
    for (const amount of amounts) await addTaxSavings({ entry_date: '2027-01-15', amount, note: '' });
    openDashboard();
    await waitFor(() => expect(tile('Est. tax on collected')).toEqual({ value: '$13,960.43', tone: '', hint }));
  });
});

describe.each([
  ['no profile', null],
  ['a profile without a home state', profileWith({ home_state: '' })],
])('with %s', (_, profile) => {
  useTestHost();
  useClock(NOW);

  it('estimates no tax: the hint ends with the set-aside sum', async () => {
    if (profile) await saveProfile(profile);
    await addInvoice({ client: await addClient('Acme Audio'), total: 60_000, status: 'paid', issued: '2027-01-05' });
    await addTaxSavings({ entry_date: '2026-04-15', amount: 500, note: '' });
    openDashboard();
    await waitFor(() => expect(tile('Collected 2027').value).toBe('$60,000.00'));
    expect(tile('Est. tax on collected')).toEqual({ value: '$0.00', tone: '', hint: 'set aside so far: $500.00' });
  });
});

describe('an empty year', () => {
  useTestHost();
  useClock(NOW);

  it('shows the empty messages and the tip; a client with only drafts has no row', async () => {
    await saveProfile(profileWith({ home_state: 'CA' }));
    openDashboard();
    expect(await within(recentCard()).findByText('No invoices yet — add a show and bill it.')).toHaveClass('empty');
    expect(within(clientCard()).getByText(CLIENTS_EMPTY)).toHaveClass('empty');
    expect(within(clientCard()).getByText(TIP)).toHaveClass('faint');
    expect(screen.queryByRole('table')).toBeNull();
    expect(tile('Est. tax on collected').hint).toBe('set aside so far: $0.00');
  });

  it('a draft is a recent invoice but in no figure and no row', async () => {
    await addInvoice({ client: await addClient('Drafty'), total: 999, issued: '2027-01-18', number: 'INV-0001' });
    openDashboard();
    await waitFor(() => expect(tableRows(recentCard())).toEqual([['INV-0001', '2027-01-18', 'draft', '$999.00']]));
    expect(
      ['Invoiced 2027', 'Collected 2027', 'Outstanding', 'Est. tax on collected'].map((l) => tile(l).value),
    ).toEqual(['$0.00', '$0.00', '$0.00', '$0.00']);
    expect(within(clientCard()).getByText(CLIENTS_EMPTY)).toBeInTheDocument();
  });
});

describe('before the reads answer, and when they fail', () => {
  const reads = useStalledReads(['yearTotals', 'ytdByClient', 'listInvoices', 'listTaxSavings', 'getCompanyProfile']);
  useClock(NOW);

  it.each([
    ['still waiting', false],
    ['failed', true],
  ])('shows the initial state (%s), and no failure on the page', async (_, failing) => {
    reads.fail(failing);
    openDashboard();
    if (failing)
      await waitFor(() => expect(takeConsoleErrors()).toEqual([expect.stringContaining('database is locked')]));
    expect(
      ['Invoiced 2027', 'Collected 2027', 'Outstanding', 'Est. tax on collected'].map((l) => tile(l).value),
    ).toEqual(['$0.00', '$0.00', '$0.00', '$0.00']);
    expect(tile('Est. tax on collected').hint).toBe('set aside so far: $0.00');
    expect(within(clientCard()).getByText(CLIENTS_EMPTY)).toHaveClass('empty');
    expect(within(recentCard()).getByText('No invoices yet — add a show and bill it.')).toHaveClass('empty');
    expect(screen.queryByRole('alert')).toBeNull();
    expect(screen.queryByText(/locked/)).toBeNull();
  });
});
