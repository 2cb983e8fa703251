import { fireEvent, screen, waitFor, within } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { addTaxSavings, saveProfile, type CompanyProfile } from '../data';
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
import { NUMBER_HINT } from '../components';
import { estimateTax } from './estimate';
import { UNREADABLE_EXPENSES } from './TaxesCards';
import { TaxesPage } from './TaxesPage';

// The page's year is the local clock's; it stands in 2027, so the tax tables (2026) are not the year's.
const NOW = new Date(2027, 0, 20, 9, 30);
const TODAY = '2027-01-20';

const PROMPT = 'Set your home state and filing status in My Company to enable tax estimates.';
const estimateCard = () => screen.getByRole('region', { name: '2027 estimate' });
const tallyCard = () => screen.getByRole('region', { name: 'Tax savings tally' });
const collectedField = () => screen.getByLabelText('Collected income 2027 (auto, from paid invoices)');
const expensesField = () => screen.getByLabelText('Business expenses 2027 (deductions — gear, travel, etc.)');
const addButton = () => screen.getByRole('button', { name: '+ Add' });
/** The estimate table's rows as label and figure, or null while there is none. */
const estimateRows = () => (within(estimateCard()).queryByRole('table') ? tableRows(estimateCard()) : null);

const CA_SINGLE = profileWith({ home_state: 'CA', filing_status: 'single' });

/** A year in which `paid` was collected (one paid invoice issued this year). */
async function collect(paid: number, profile: CompanyProfile | null = CA_SINGLE) {
  if (profile) await saveProfile(profile);
  await addInvoice({ client: await addClient('Acme Audio'), total: paid, status: 'paid', issued: '2027-01-05' });
}

async function openTaxes(collected: string) {
  const page = renderPage(<TaxesPage />);
  await waitFor(() => expect(collectedField()).toHaveValue(collected));
  return page;
}

describe('the estimate', () => {
  useTestHost();
  useClock(NOW);

  it('gives the worked figure for 60,000 single in California, then follows each keystroke in the expenses', async () => {
    await collect(60_000);
    // A December invoice paid in January is last year's.
    await addInvoice({ client: 1, total: 7_000, status: 'paid', issued: '2026-12-15', paid: '2027-01-10' });
    const { user } = await openTaxes('$60,000.00');

    expect(screen.getByRole('heading', { level: 1 })).toHaveTextContent('Taxes');
    expect(screen.getByText('Estimate what to set aside, and keep a tally of what you’ve actually saved.')).toHaveClass(
      'page-sub',
    );
    expect(screen.queryByText(/to enable tax estimates/)).toBeNull();
    expect(collectedField()).toBeDisabled();
    expect(expensesField()).toHaveAttribute('inputmode', 'decimal');
    expect(expensesField()).toHaveAttribute('placeholder', '0');
    expect(expensesField()).toHaveValue('');

    expect(estimateRows()).toEqual([
      ['Net profit (income − expenses)', '$60,000.00'],
      ['Self-employment tax (Social Security + Medicare)', '$8,477.73'],
      ['Federal income tax (after standard deduction, ½ SE tax, and QBI deduction)', '$3,559.47'],
      ['California state income tax', '$1,923.23'],
      ['Total estimated tax (~23% of net — a good % to set aside from every check)', '$13,960.43'],
    ]);
    const card = estimateCard();
    expect(within(card).getByText('(Social Security + Medicare)')).toHaveClass('faint');
    expect(within(card).getByText('(after standard deduction, ½ SE tax, and QBI deduction)')).toHaveClass('faint');
    expect(within(card).getByText('Total estimated tax').tagName).toBe('STRONG');
    expect(within(card).getByText(/^\(~23% of net/)).toHaveClass('faint');
    expect(within(card).getByText('$13,960.43')).toHaveStyle({
      fontWeight: '700',
      color: 'var(--accent)',
      fontSize: '16px',
    });
    for (const figure of within(card)
      .getAllByRole('cell')
      .filter((_, i) => i % 2 === 1))
      expect(figure).toHaveClass('num');
    expect(card.querySelector('.disclaimer')).toHaveTextContent(
      'Estimates use 2026 federal tables and simplified single-filer state tables. They ignore other household income, ' +
        'itemized deductions, credits, and local taxes. This is a planning tool, not tax advice — confirm numbers with a ' +
        'tax professional, and remember the IRS expects quarterly estimated payments.',
    );
    expect(tileLabels()).toEqual(['Set aside so far', 'Estimated total tax', 'Still to save']);
    expect(tile('Estimated total tax')).toEqual({ value: '$13,960.43', tone: '', hint: null });

    await user.type(expensesField(), '1');
    expect(estimateRows()![0]).toEqual(['Net profit (income − expenses)', '$59,999.00']);
    await user.type(expensesField(), '0000');
    const expected = estimateTax(50_000, 'single', 'CA');
    expect(estimateRows()!.map((r) => r[1])).toEqual(
      [expected.netProfit, expected.seTax, expected.federalIncomeTax, expected.stateTax, expected.totalTax].map((n) =>
        new Intl.NumberFormat('en-US', { style: 'currency', currency: 'USD' }).format(n),
      ),
    );
    expect(estimateRows()![4][0]).toContain(`(~${Math.round(expected.effectiveRate * 100)}% of net`);
    expect(tile('Estimated total tax').value).toBe(estimateRows()![4][1]);
    await user.clear(expensesField());
    expect(estimateRows()![4][1]).toBe('$13,960.43');
  });

  it.each([
    ['equal to', '60000'],
    ['above', '75000.5'],
  ])('with expenses %s the collected income every figure is $0.00 and the rate 0', async (_, typed) => {
    const { user } = await openTaxes('$60,000.00');
    await user.type(expensesField(), typed);
    expect(estimateRows()).toEqual([
      ['Net profit (income − expenses)', '$0.00'],
      ['Self-employment tax (Social Security + Medicare)', '$0.00'],
      ['Federal income tax (after standard deduction, ½ SE tax, and QBI deduction)', '$0.00'],
      ['California state income tax', '$0.00'],
      ['Total estimated tax (~0% of net — a good % to set aside from every check)', '$0.00'],
    ]);
    expect(tile('Estimated total tax').value).toBe('$0.00');
    expect(tile('Cushion')).toEqual({ value: '$0.00', tone: 'green', hint: null });
  });

  it.each(['1,200', '12..5'])(
    'expenses typed %j keep the text with the hint, and the page says it cannot estimate rather than ignore them',
    async (typed) => {
      const { user } = await openTaxes('$60,000.00');
      await user.type(expensesField(), typed);
      expect(expensesField()).toHaveValue(typed);
      expect(expensesField()).toHaveAccessibleDescription(NUMBER_HINT);
      expect(estimateRows()).toBeNull();
      expect(within(estimateCard()).getByRole('status')).toHaveTextContent(UNREADABLE_EXPENSES);
      expect(screen.queryByText(PROMPT)).toBeNull();
      expect(tile('Estimated total tax').value).toBe('—');
      expect(tile('Still to save').value).toBe('—');
      await user.clear(expensesField());
      expect(screen.queryByText(UNREADABLE_EXPENSES)).toBeNull();
      expect(estimateRows()![0][1]).toBe('$60,000.00');
      await user.type(expensesField(), '1200');
      expect(estimateRows()![0][1]).toBe('$58,800.00');
    },
  );

  it('starts with no expenses every time it opens: they are never stored', async () => {
    const { user, unmount } = await openTaxes('$60,000.00');
    await user.type(expensesField(), '20000');
    unmount();
    await openTaxes('$60,000.00');
    expect(expensesField()).toHaveValue('');
    expect(estimateRows()![0][1]).toBe('$60,000.00');
  });
});

describe('set aside against the estimate', () => {
  const db = useTestHost();
  useClock(NOW);

  it.each([
    // 69.80 + 13,890.63 is 13,960.429999999998 in binary: still exactly the estimate.
    ['exactly the estimate', [69.8, 13_890.63], 'Cushion', '$0.00', 'green'],
    ['a cent short', [13_960.42], 'Still to save', '$0.01', 'amber'],
    ['more than the estimate, earlier years included', [10_000, 5_000], 'Cushion', '$1,039.57', 'green'],
  ])('%s', async (_, amounts, label, value, tone) => {
    if (!(await db.host().select('SELECT id FROM invoices')).length) await collect(60_000);
    await db.host().execute('DELETE FROM tax_savings_entries');
    for (const [i, amount] of amounts.entries())
      await addTaxSavings({ entry_date: `${2026 - i}-04-15`, amount, note: '' });
    const sum = amounts.reduce((a, b) => a + b, 0);
    await openTaxes('$60,000.00');
    await waitFor(() =>
      expect(tile('Set aside so far').value).toBe(
        new Intl.NumberFormat('en-US', { style: 'currency', currency: 'USD' }).format(sum),
      ),
    );
    expect(tile('Set aside so far').tone).toBe('green');
    expect(tile('Estimated total tax').value).toBe('$13,960.43');
    expect(tile(label)).toEqual({ value, tone, hint: null });
    expect(tableRows(tallyCard())).toHaveLength(amounts.length);
  });
});

describe.each([
  ['no profile', null],
  ['a profile without a home state', profileWith({ home_state: '' })],
])('with %s', (_, profile) => {
  useTestHost();
  useClock(NOW);

  it('asks for the home state, estimates nothing, and all that is set aside is cushion', async () => {
    await collect(60_000, profile);
    await addTaxSavings({ entry_date: '2025-04-15', amount: 500, note: 'old' });
    await openTaxes('$60,000.00');
    await waitFor(() => expect(tile('Cushion').value).toBe('$500.00'));
    const prompt = screen.getByText(/in My Company to enable tax estimates\.$/);
    expect(prompt).toHaveTextContent(PROMPT);
    expect([...prompt.querySelectorAll('strong')].map((s) => s.textContent)).toEqual(['home state', 'filing status']);
    expect(prompt.closest('.card')).toHaveAttribute('style', 'border-color: var(--accent);');
    expect(estimateRows()).toBeNull();
    expect(estimateCard().querySelector('.disclaimer')).toHaveTextContent(/^Estimates use 2026 federal tables/);
    expect(tile('Estimated total tax').value).toBe('$0.00');
    expect(tile('Cushion')).toEqual({ value: '$500.00', tone: 'green', hint: null });
  });
});

describe('the tax savings tally', () => {
  const db = useTestHost();
  useClock(NOW);
  const stored = () => db.host().select('SELECT entry_date, amount, note FROM tax_savings_entries ORDER BY id');
  const field = (label: string) => within(tallyCard()).getByLabelText(label);

  it('lists every entry of every year, newest first', async () => {
    await addTaxSavings({ entry_date: '2025-04-15', amount: 300, note: 'Q1 2025' });
    await addTaxSavings({ entry_date: '2027-01-15', amount: 1_250.5, note: '25% of INV-0012' });
    await addTaxSavings({ entry_date: '2026-09-15', amount: 700, note: '' });
    renderPage(<TaxesPage />);
    await waitFor(() => expect(tile('Set aside so far').value).toBe('$2,250.50'));
    const card = tallyCard();
    expect(within(card).getByText('Log it here every time you move money into your tax savings account.')).toHaveClass(
      'faint',
    );
    expect(tableHeadings(card)).toEqual([
      ['Date', 'muted'],
      ['Amount', 'num'],
      ['Note', 'muted'],
      ['', 'right'],
    ]);
    expect(tableRows(card)).toEqual([
      ['2027-01-15', '$1,250.50', '25% of INV-0012', '✕'],
      ['2026-09-15', '$700.00', '', '✕'],
      ['2025-04-15', '$300.00', 'Q1 2025', '✕'],
    ]);
    const row = within(card).getByRole('row', { name: /2027-01-15/ });
    expect(within(row).getByRole('button', { name: '✕' })).toHaveClass('btn', 'small', 'danger');
    expect(within(row).getByRole('button', { name: '✕' }).closest('td')).toHaveClass('right');
    // No estimate without a profile: all of it is cushion.
    expect(tile('Cushion').value).toBe('$2,250.50');
  });

  it('adds only an amount above 0; the amount and note empty after adding while the date stays; ✕ deletes at once', async () => {
    await db.host().execute('DELETE FROM tax_savings_entries');
    const { user } = renderPage(<TaxesPage />);
    expect(field('Date')).toHaveAttribute('type', 'date');
    expect(field('Date')).toHaveValue(TODAY);
    expect(field('Amount')).toHaveAttribute('inputmode', 'decimal');
    expect(field('Amount')).toHaveAttribute('placeholder', '500');
    expect(field('Note')).toHaveAttribute('placeholder', '25% of INV-0012');
    expect(addButton()).toHaveClass('btn', 'primary');
    expect(addButton().closest('.field')!.querySelector('label')!.textContent).toBe('\u00A0');
    await waitFor(() => expect(screen.getByText(/to enable tax estimates\.$/)).toBeInTheDocument());
    expect(within(tallyCard()).queryByRole('table')).toBeNull();

    for (const typed of ['', '0', '0.00', 'abc', '-', '1,200', '12..5']) {
      await user.clear(field('Amount'));
      if (typed) await user.type(field('Amount'), `${typed}{Enter}`);
      expect(addButton()).toBeDisabled();
      // Only a text that is no number is marked as one; an amount of 0 is a number.
      expect(screen.queryByText(NUMBER_HINT) !== null).toBe(['abc', '-', '1,200', '12..5'].includes(typed));
    }
    expect(within(tallyCard()).queryByRole('table')).toBeNull();
    await user.clear(field('Amount'));
    await user.type(field('Amount'), '1250.50');
    await user.type(field('Note'), '25% of INV-0012');
    expect(addButton()).toBeEnabled();
    await user.click(addButton());
    await waitFor(() => expect(tableRows(tallyCard())).toEqual([[TODAY, '$1,250.50', '25% of INV-0012', '✕']]));
    expect(field('Amount')).toHaveValue('');
    expect(field('Note')).toHaveValue('');
    expect(field('Date')).toHaveValue(TODAY);
    expect(addButton()).toBeDisabled();
    expect(tile('Set aside so far').value).toBe('$1,250.50');

    fireEvent.change(field('Date'), { target: { value: '2026-12-31' } });
    await user.type(field('Amount'), '99');
    // A double click adds one entry: the button is off while the first is stored.
    await user.dblClick(addButton());
    await waitFor(() => expect(tableRows(tallyCard())).toHaveLength(2));
    expect(field('Date')).toHaveValue('2026-12-31');
    expect(await stored()).toEqual([
      { entry_date: TODAY, amount: 1250.5, note: '25% of INV-0012' },
      { entry_date: '2026-12-31', amount: 99, note: '' },
    ]);

    await user.click(
      within(within(tallyCard()).getByRole('row', { name: /2027-01-20/ })).getByRole('button', { name: '✕' }),
    );
    await waitFor(() => expect(tableRows(tallyCard())).toEqual([['2026-12-31', '$99.00', '', '✕']]));
    expect(await stored()).toEqual([{ entry_date: '2026-12-31', amount: 99, note: '' }]);
    expect(tile('Set aside so far').value).toBe('$99.00');
    // At once: no question was asked.
    expect((await db.host().log()).confirms ?? []).toEqual([]);

    await user.click(within(tallyCard()).getByRole('button', { name: '✕' }));
    await waitFor(() => expect(within(tallyCard()).queryByRole('table')).toBeNull());
  });

  it('stores an entry whose date was emptied with an empty date', async () => {
    await db.host().execute('DELETE FROM tax_savings_entries');
    const { user } = renderPage(<TaxesPage />);
    fireEvent.change(field('Date'), { target: { value: '' } });
    await user.type(field('Amount'), '40');
    await user.click(addButton());
    await waitFor(() => expect(tableRows(tallyCard())).toEqual([['', '$40.00', '', '✕']]));
    expect(await stored()).toEqual([{ entry_date: '', amount: 40, note: '' }]);
  });

  it('keeps what was typed when adding fails, and lists what is stored', async () => {
    await db.host().execute('DELETE FROM tax_savings_entries');
    await addTaxSavings({ entry_date: '2026-04-15', amount: 10, note: 'kept' });
    await db
      .host()
      .execute(
        "CREATE TRIGGER refuse_entries BEFORE INSERT ON tax_savings_entries BEGIN SELECT RAISE(ABORT, 'disk is full'); END",
      );
    try {
      const { user } = renderPage(<TaxesPage />);
      await waitFor(() => expect(tableRows(tallyCard())).toHaveLength(1));
      await user.type(field('Amount'), '75');
      await user.type(field('Note'), 'March');
      await user.click(addButton());
      await waitFor(() => expect(takeConsoleErrors()).toEqual([expect.stringContaining('disk is full')]));
      expect(field('Amount')).toHaveValue('75');
      expect(field('Note')).toHaveValue('March');
      expect(field('Date')).toHaveValue(TODAY);
      expect(tableRows(tallyCard())).toEqual([['2026-04-15', '$10.00', 'kept', '✕']]);
      expect(addButton()).toBeEnabled();
      expect(screen.queryByText(/disk is full/)).toBeNull();
    } finally {
      await db.host().execute('DROP TRIGGER refuse_entries');
    }
  });
});

describe('before the reads answer, and when they fail', () => {
  const reads = useStalledReads(['yearTotals', 'listTaxSavings', 'getCompanyProfile']);
  useClock(NOW);

  it.each([
    ['still waiting', false],
    ['failed', true],
  ])('shows the initial state (%s), and no failure on the page', async (_, failing) => {
    reads.fail(failing);
    renderPage(<TaxesPage />);
    if (failing)
      await waitFor(() => expect(takeConsoleErrors()).toEqual([expect.stringContaining('database is locked')]));
    expect(screen.getByText(/in My Company to enable tax estimates\.$/)).toBeInTheDocument();
    expect(collectedField()).toHaveValue('$0.00');
    expect(estimateRows()).toBeNull();
    expect(tileLabels()).toEqual(['Set aside so far', 'Estimated total tax', 'Cushion']);
    expect(['Set aside so far', 'Estimated total tax', 'Cushion'].map((l) => tile(l).value)).toEqual([
      '$0.00',
      '$0.00',
      '$0.00',
    ]);
    expect(within(tallyCard()).queryByRole('table')).toBeNull();
    expect(screen.getByLabelText('Date')).toHaveValue(TODAY);
    expect(screen.queryByText(/locked/)).toBeNull();
  });
});

describe('the tally with the keyboard', () => {
  const db = useTestHost();
  useClock(NOW);
  const stored = () => db.host().select('SELECT entry_date, amount, note FROM tax_savings_entries ORDER BY id');
  const field = (label: string) => within(tallyCard()).getByLabelText(label);

  it('Enter adds the entry once, exactly when "+ Add" is enabled; Enter in the estimate adds nothing', async () => {
    const { user } = renderPage(<TaxesPage />);
    await waitFor(() => expect(screen.getByText(/to enable tax estimates\.$/)).toBeInTheDocument());
    await user.type(field('Note'), 'Q1{Enter}');
    await user.type(field('Amount'), '0{Enter}');
    expect(addButton()).toBeDisabled();
    await user.type(expensesField(), '100{Enter}');
    expect(await stored()).toEqual([]);

    // The second Enter comes while the first one's write is under way.
    await user.type(field('Amount'), '.5{Enter}{Enter}');
    await waitFor(() => expect(tableRows(tallyCard())).toEqual([[TODAY, '$0.50', 'Q1', '✕']]));
    expect(await stored()).toEqual([{ entry_date: TODAY, amount: 0.5, note: 'Q1' }]);
    expect(field('Amount')).toHaveValue('');
  });
});
