import { act, screen, waitFor, within } from '@testing-library/react';
import { beforeAll, describe, expect, it, vi } from 'vitest';
import { NUMBER_HINT } from '../components';
import {
  createInvoice,
  saveClient,
  saveExpense,
  saveRole,
  saveShift,
  saveShow,
  setClientArchived,
  setRoleArchived,
  setShowPerDiem,
  setShowStatus,
  todayISO,
} from '../data';
import { replaceStoreForTests } from '../data/active';
import { localStore } from '../data/store';
import { blobAt } from '../test/blobs';
import {
  holdWrites,
  renderPage,
  typeUnreadableNumber,
  takeConsoleErrors,
  withFakeStore,
  useTestHost,
} from '../test/pages';
import { clientInput, expenseInput, invoiceHeader, lineInput, roleInput, shiftInput, showInput } from '../test/records';
import { scaleReceiptImage } from './receipt';
import { ShowDetailPage } from './ShowDetailPage';

// Receipts are decoded and scaled by the web engine (tested in the real window, tests/e2e); here
// only what the page does with the answer matters.
vi.mock('./receipt', async (original) => ({
  ...(await original<typeof import('./receipt')>()),
  scaleReceiptImage: vi.fn(),
}));

const sp = new Intl.DateTimeFormat('en-US', { hour: 'numeric', minute: '2-digit', hourCycle: 'h12' })
  .format(new Date(2026, 0, 5, 8))
  .slice(4, 5);
/** A clock time as the page prints it ("8:00 AM", with the platform's space before AM). */
const t = (text: string) => text.replace(/ (AM|PM)/g, `${sp}$1`);

async function openShow(id = 1) {
  const navigate = vi.fn();
  const page = renderPage(<ShowDetailPage id={id} navigate={navigate} />);
  await screen.findByRole('button', { name: '+ Add day' });
  return { ...page, navigate };
}

/** The client, the $850 role and the show most groups start from. */
async function seed(show = showInput(1, 'Winter Tour', { venue: 'Ball Arena' })) {
  await saveClient(clientInput('Acme Audio'));
  await saveRole(roleInput('A1', 850));
  return saveShow(show);
}

const cardOf = (text: string) => screen.getByText(text).closest('.card') as HTMLElement;
const rowsOf = (container: HTMLElement) =>
  within(container)
    .getAllByRole('row')
    .filter((r) => within(r).queryAllByRole('columnheader').length === 0)
    .map((r) =>
      within(r)
        .getAllByRole('cell')
        .map((c) => c.textContent),
    );
const dayRows = () => rowsOf(cardOf('Days worked'));
const totals = () => rowsOf(cardOf('Show total'));
const perDiemField = () => screen.getByLabelText('Per diem ($ per day)');
const perDiemHint = () => perDiemField().parentElement!.querySelector('.suffix')!.textContent;
const button = (name: string) => screen.getByRole('button', { name });
const dialog = (name: string) => screen.getByRole('dialog', { name });
const dialogGone = () => waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());

describe('a show that is not there', () => {
  const reads = {
    getShow: vi.fn(),
    listRoles: vi.fn(),
    listShifts: vi.fn(),
    listClients: vi.fn(),
    getSetting: vi.fn(),
    listExpenses: vi.fn(),
  };
  withFakeStore(() => {
    reads.getShow.mockResolvedValue(null);
    for (const read of [reads.listRoles, reads.listShifts, reads.listClients, reads.listExpenses])
      read.mockResolvedValue([]);
    reads.getSetting.mockResolvedValue(null);
    return reads;
  });

  it('draws nothing once its load has answered', async () => {
    const { container } = renderPage(<ShowDetailPage id={99} navigate={vi.fn()} />);
    await waitFor(() => Object.values(reads).forEach((read) => expect(read).toHaveBeenCalled()));
    await act(async () => undefined);
    expect(container).toBeEmptyDOMElement();
    expect(reads.getShow).toHaveBeenCalledWith(99);
    expect(reads.listClients).toHaveBeenCalledWith(true);
    expect(reads.listRoles.mock.calls[0]).toEqual([]);
  });
});

describe('the header', () => {
  useTestHost();

  it('names the client even when archived, then the venue and the status; follows its id; ← All shows', async () => {
    await seed(showInput(1, 'Winter Tour', { venue: 'Ball Arena' }));
    await saveClient(clientInput('Bolt Staging'));
    await saveShow(showInput(2, 'Other', { venue: '' }));
    await setShowStatus(1, 'invoiced');
    await setClientArchived(1, true);
    const { user, navigate, rerender } = await openShow(1);
    expect(screen.getByRole('heading', { level: 1 })).toHaveTextContent('Winter Tour');
    const subtitle = document.querySelector('.page-sub')!;
    expect(subtitle.textContent).toBe('Acme Audio · Ball Arena  invoiced');
    expect(within(subtitle as HTMLElement).getByText('invoiced')).toHaveClass('badge', 'invoiced');
    expect(within(subtitle as HTMLElement).getByText('invoiced')).toHaveStyle({ marginLeft: '8px' });
    await user.click(button('← All shows'));
    expect(navigate).toHaveBeenCalledWith({ name: 'shows' });

    rerender(<ShowDetailPage id={2} navigate={navigate} />);
    await waitFor(() => expect(screen.getByRole('heading', { level: 1 })).toHaveTextContent('Other'));
    expect(document.querySelector('.page-sub')!.textContent).toBe('Bolt Staging  open');
  });
});

describe('with every role archived', () => {
  useTestHost();

  it('asks for roles, cannot add or price days, yet counts every stored day for per diem; per diem alone cannot be invoiced', async () => {
    const showId = await seed();
    await saveShift(shiftInput(showId, 1, '2026-01-05'));
    await saveShift(shiftInput(showId, 1, '2026-01-06'));
    await setShowPerDiem(showId, 50);
    await setRoleArchived(1, true);
    await openShow();
    expect(screen.getByText('Set up your Roles & Rates first so days can be billed.').closest('.card')).not.toBeNull();
    expect(button('+ Add day')).toBeDisabled();
    expect(within(cardOf('Days worked')).getByText('No days yet. Add each day you worked this show.')).toHaveClass(
      'empty',
    );
    expect(perDiemHint()).toBe('2 days on this show → $100.00');
    expect(totals()).toEqual([
      ['Labor', '$0.00'],
      ['Per diem (2 × $50.00)', '$100.00'],
      ['Show total', '$100.00'],
    ]);
    expect(button('Create invoice from this show →')).toBeDisabled();
  });
});

describe('days', () => {
  const db = useTestHost();
  const storedDays = () =>
    db
      .host()
      .select('SELECT id, in_time, out_time, day_type, lunch_hours, dinner_hours, notes FROM shifts ORDER BY id');
  let fill: (field: HTMLElement, text: string) => Promise<void>;
  async function openDays() {
    const page = await openShow();
    fill = async (field, text) => {
      await page.user.clear(field);
      if (text) await page.user.type(field, text);
    };
    return page;
  }

  it('adds a day from 22:00 to 06:00: stored across midnight, priced, counted for its start date', async () => {
    await seed();
    await saveRole(roleInput('b2', 600));
    const { user } = await openDays();
    expect(
      within(cardOf('Days worked')).getByText('No days yet. Add each day you worked this show.'),
    ).toBeInTheDocument();
    await user.click(button('+ Add day'));
    const d = dialog('Add day');
    expect([...d.querySelectorAll('label')].map((l) => l.textContent)).toEqual([
      'Date *',
      'Role *',
      'Day type',
      'In time *',
      'Out time *',
      'Lunch break (hours, unpaid)',
      'Dinner break (hours, unpaid)',
      'Notes',
    ]);
    expect(within(d).getByLabelText('Date *')).toHaveFocus();
    expect(within(d).getByLabelText('Date *')).toHaveValue(todayISO());
    const role = within(d).getByLabelText('Role *');
    expect([...role.querySelectorAll('option')].map((o) => o.textContent)).toEqual([
      'A1 — $850.00/day',
      'b2 — $600.00/day',
    ]);
    expect(role).toHaveValue('1');
    expect(
      [...within(d).getByLabelText('Day type').querySelectorAll('option')].map((o) => [
        o.getAttribute('value'),
        o.textContent,
      ]),
    ).toEqual([
      ['work', 'Work day (billed by hours)'],
      ['travel_full', 'Travel day — full day rate'],
      ['travel_half', 'Travel day — half day rate'],
    ]);
    expect(
      [within(d).getByLabelText('In time *'), within(d).getByLabelText('Out time *')].map(
        (i) => (i as HTMLInputElement).value,
      ),
    ).toEqual(['08:00', '18:00']);
    for (const label of ['Lunch break (hours, unpaid)', 'Dinner break (hours, unpaid)']) {
      const input = within(d).getByLabelText(label);
      expect([
        input.getAttribute('inputmode'),
        input.getAttribute('placeholder'),
        (input as HTMLInputElement).value,
      ]).toEqual(['decimal', '0', '']);
    }
    expect(within(d).getByLabelText('Notes')).toHaveAttribute('placeholder', 'Load in, show day, strike, fly out…');
    expect(within(d).queryByText('Out is next day (crosses midnight)')).toBeNull();
    expect(within(d).queryByRole('button', { name: 'Delete' })).toBeNull();

    const save = within(d).getByRole('button', { name: 'Save day' });
    await fill(within(d).getByLabelText('Date *'), '');
    expect(save).toBeDisabled();
    await fill(within(d).getByLabelText('Date *'), '2026-01-05');
    await fill(within(d).getByLabelText('In time *'), '22:00');
    await fill(within(d).getByLabelText('Out time *'), '');
    expect(save).toBeDisabled();
    await fill(within(d).getByLabelText('Out time *'), '06:00');
    expect(within(d).getByText('Out is next day (crosses midnight)')).toHaveClass('suffix');
    await user.type(within(d).getByLabelText('Notes'), ' strike ');
    await user.click(save);
    await dialogGone();

    expect(await storedDays()).toEqual([
      {
        id: 1,
        in_time: '2026-01-05T22:00:00',
        out_time: '2026-01-06T06:00:00',
        day_type: 'work',
        lunch_hours: 0,
        dinner_hours: 0,
        notes: ' strike ',
      },
    ]);
    expect(dayRows()).toEqual([['Mon, Jan 5', 'A1', t('10:00 PM – 6:00 AM'), '8', 'Day rate — $850.00', '$850.00']]);
    expect(perDiemHint()).toBe('1 day on this show');
  });

  it('08:00 to 08:00 shows the hint and is stored as 24 hours', async () => {
    const { user } = await openDays();
    await user.click(button('+ Add day'));
    const d = dialog('Add day');
    await fill(within(d).getByLabelText('Date *'), '2026-01-07');
    await fill(within(d).getByLabelText('Out time *'), '08:00');
    expect(within(d).getByText('Out is next day (crosses midnight)')).toBeInTheDocument();
    await fill(within(d).getByLabelText('Lunch break (hours, unpaid)'), '0.5');
    await fill(within(d).getByLabelText('Dinner break (hours, unpaid)'), '0.25');
    await user.click(within(d).getByRole('button', { name: 'Save day' }));
    await dialogGone();
    expect((await storedDays())[1]).toMatchObject({
      in_time: '2026-01-07T08:00:00',
      out_time: '2026-01-08T08:00:00',
      lunch_hours: 0.5,
      dinner_hours: 0.25,
    });
    expect(dayRows()[1]).toEqual([
      'Wed, Jan 7',
      'A1',
      t('8:00 AM – 8:00 AM · −0.75 hr meals'),
      '23.25',
      'Day rate — $850.00' + '4 hr OT (1.5x) — $510.00' + '9.25 hr DT (2x) — $1,572.50',
      '$2,932.50',
    ]);
    expect(perDiemHint()).toBe('2 days on this show');
  });

  it('a day stored from 22:00 to 02:00 reopens with the hint; with out at 23:00 it stays on the next date (25 hours)', async () => {
    await saveShift(
      shiftInput(1, 1, '', {
        in_time: '2026-01-09T22:00:00',
        out_time: '2026-01-10T02:00:00',
        lunch_hours: 0,
        dinner_hours: 0,
      }),
    );
    const { user } = await openDays();
    await user.click(within(cardOf('Days worked')).getByText('Fri, Jan 9'));
    const d = dialog('Edit day');
    expect(within(d).getByLabelText('Date *')).toHaveValue('2026-01-09');
    expect(within(d).getByLabelText('In time *')).toHaveValue('22:00');
    expect(within(d).getByLabelText('Out time *')).toHaveValue('02:00');
    expect(within(d).getByText('Out is next day (crosses midnight)')).toBeInTheDocument();
    await fill(within(d).getByLabelText('Out time *'), '23:00');
    expect(within(d).queryByText('Out is next day (crosses midnight)')).toBeNull();
    await user.click(within(d).getByRole('button', { name: 'Save day' }));
    await dialogGone();
    expect((await storedDays())[2]).toMatchObject({
      id: 3,
      in_time: '2026-01-09T22:00:00',
      out_time: '2026-01-10T23:00:00',
    });
    expect(dayRows()[2].slice(0, 4)).toEqual(['Fri, Jan 9', 'A1', t('10:00 PM – 11:00 PM'), '25']);
  });

  it('a travel day keeps the work-day values while hidden, is stored at midnight, and switched to a work day becomes 24 hours', async () => {
    const { user } = await openDays();
    await user.click(button('+ Add day'));
    const d = dialog('Add day');
    await fill(within(d).getByLabelText('Date *'), '2026-01-11');
    await fill(within(d).getByLabelText('In time *'), '09:30');
    await fill(within(d).getByLabelText('Lunch break (hours, unpaid)'), '1');
    await user.selectOptions(within(d).getByLabelText('Day type'), 'travel_full');
    expect(within(d).queryByLabelText('In time *')).toBeNull();
    expect(within(d).queryByLabelText('Lunch break (hours, unpaid)')).toBeNull();
    await user.selectOptions(within(d).getByLabelText('Day type'), 'work');
    expect(within(d).getByLabelText('In time *')).toHaveValue('09:30');
    expect(within(d).getByLabelText('Lunch break (hours, unpaid)')).toHaveValue('1');
    await user.selectOptions(within(d).getByLabelText('Day type'), 'travel_full');
    await user.click(within(d).getByRole('button', { name: 'Save day' }));
    await dialogGone();
    expect((await storedDays())[3]).toMatchObject({
      in_time: '2026-01-11T00:00:00',
      out_time: '2026-01-11T00:00:00',
      day_type: 'travel_full',
      lunch_hours: 0,
      dinner_hours: 0,
    });
    expect(dayRows()[3]).toEqual(['Sun, Jan 11', 'A1', 'Travel (full)', '—', 'Travel day (full) — $850.00', '$850.00']);

    await user.click(within(cardOf('Days worked')).getByText('Sun, Jan 11'));
    const again = dialog('Edit day');
    await user.selectOptions(within(again).getByLabelText('Day type'), 'work');
    expect(within(again).getByLabelText('In time *')).toHaveValue('00:00');
    expect(within(again).getByLabelText('Out time *')).toHaveValue('00:00');
    expect(within(again).getByText('Out is next day (crosses midnight)')).toBeInTheDocument();
    await user.click(within(again).getByRole('button', { name: 'Save day' }));
    await dialogGone();
    expect((await storedDays())[3]).toMatchObject({
      in_time: '2026-01-11T00:00:00',
      out_time: '2026-01-12T00:00:00',
      day_type: 'work',
    });
    // One hour after the 25-hour day ended: a turnaround day.
    const [label, , , hours] = dayRows()[3];
    expect([label, hours]).toEqual(['Sun, Jan 11turnaround OT', '24']);
    expect(within(cardOf('Days worked')).getByText('turnaround OT')).toHaveClass('badge', 'ot');
  });

  it('a travel day and a work day on one date count as one per-diem day; Delete removes a day at once', async () => {
    const { user } = await openDays();
    expect(perDiemHint()).toBe('4 days on this show');
    await user.click(button('+ Add day'));
    const d = dialog('Add day');
    await fill(within(d).getByLabelText('Date *'), '2026-01-05');
    await user.selectOptions(within(d).getByLabelText('Day type'), 'travel_half');
    await user.click(within(d).getByRole('button', { name: 'Save day' }));
    await dialogGone();
    expect(dayRows()[0]).toEqual(['Mon, Jan 5', 'A1', 'Travel (half)', '—', 'Travel day (half) — $425.00', '$425.00']);
    expect(perDiemHint()).toBe('4 days on this show');

    await user.click(within(cardOf('Days worked')).getByText('Wed, Jan 7'));
    const del = within(dialog('Edit day')).getByRole('button', { name: 'Delete' });
    expect(del).toHaveClass('btn', 'danger');
    await user.click(del);
    await dialogGone();
    expect((await storedDays()).map((s) => s.id)).toEqual([1, 3, 4, 5]);
    expect(perDiemHint()).toBe('3 days on this show');
    expect((await db.host().log()).confirms).toEqual([]);
  });
});

describe('per diem and totals', () => {
  const db = useTestHost();

  it('55 a day on three dates: 3 days → $165.00; typed but unsaved changes nothing and a save elsewhere puts the stored rate back; saved empty is 0', async () => {
    const showId = await seed();
    for (const day of ['2026-01-05', '2026-01-06', '2026-01-07'])
      await saveShift(shiftInput(showId, 1, day, { lunch_hours: 1, dinner_hours: 0 }));
    await saveShift(
      shiftInput(showId, 1, '2026-01-06', {
        day_type: 'travel_half',
        in_time: '2026-01-06T00:00:00',
        out_time: '2026-01-06T00:00:00',
        lunch_hours: 0,
        dinner_hours: 0,
      }),
    );
    const { user } = await openShow();
    const field = perDiemField();
    expect([field.getAttribute('inputmode'), field.getAttribute('placeholder')]).toEqual(['decimal', '0']);
    expect(field).toHaveValue('');
    expect(perDiemHint()).toBe('3 days on this show');

    await user.type(field, '55');
    expect(perDiemHint()).toBe('3 days on this show');
    expect(totals().map((r) => r[0])).toEqual(['Labor', 'Show total']);
    await user.click(button('Save per diem'));
    await waitFor(() => expect(perDiemHint()).toBe('3 days on this show → $165.00'));
    expect(await db.host().select('SELECT per_diem_rate FROM shows')).toEqual([{ per_diem_rate: 55 }]);
    expect(totals()).toEqual([
      ['Labor', '$3,357.50'],
      ['Per diem (3 × $55.00)', '$165.00'],
      ['Show total', '$3,522.50'],
    ]);

    await user.clear(field);
    await user.type(field, '70');
    expect(perDiemHint()).toBe('3 days on this show → $165.00');
    await user.click(button('+ Add expense'));
    await user.type(screen.getByLabelText('Amount *'), '20');
    await user.click(button('Save expense'));
    await dialogGone();
    expect(perDiemField()).toHaveValue('55');
    expect(totals()).toEqual([
      ['Labor', '$3,357.50'],
      ['Per diem (3 × $55.00)', '$165.00'],
      ['Expenses', '$20.00'],
      ['Show total', '$3,542.50'],
    ]);
    const total = within(cardOf('Show total')).getByText('$3,542.50');
    expect(total).toHaveStyle({ color: 'var(--accent)', fontSize: '16px', fontWeight: '700' });
    expect(within(cardOf('Show total')).getByText('Show total').tagName).toBe('STRONG');

    await user.clear(perDiemField());
    await user.click(button('Save per diem'));
    await waitFor(() => expect(perDiemHint()).toBe('3 days on this show'));
    expect(await db.host().select('SELECT per_diem_rate FROM shows')).toEqual([{ per_diem_rate: 0 }]);
    expect(perDiemField()).toHaveValue('');
    expect(totals().map((r) => r[0])).toEqual(['Labor', 'Expenses', 'Show total']);
  });
});

describe('numbers that are not numbers', () => {
  const db = useTestHost();
  beforeAll(async () => {
    const showId = await seed();
    await saveShift(shiftInput(showId, 1, '2026-01-05'));
    await setShowPerDiem(showId, 55);
  });
  const stored = async () => ({
    show: await db.host().select('SELECT per_diem_rate FROM shows'),
    days: await db.host().select('SELECT * FROM shifts ORDER BY id'),
    expenses: await db.host().select('SELECT * FROM expenses ORDER BY id'),
  });
  type User = Awaited<ReturnType<typeof openShow>>['user'];
  const onPage = () => Promise.resolve(document.body);
  const opened = (opener: string, title: string) => async (user: User) => {
    await user.click(button(opener));
    return dialog(title);
  };
  const addDay = opened('+ Add day', 'Add day');
  const addExpense = opened('+ Add expense', 'Add expense');
  // Each field, where it is, the button that stores it, and what storing it emptied leaves.
  const FIELDS: [string, (user: User) => Promise<HTMLElement>, string, (() => Promise<unknown>) | null][] = [
    ['Per diem ($ per day)', onPage, 'Save per diem', async () => (await stored()).show[0]],
    ['Lunch break (hours, unpaid)', addDay, 'Save day', async () => (await stored()).days.at(-1)],
    ['Dinner break (hours, unpaid)', addDay, 'Save day', async () => (await stored()).days.at(-1)],
    // An expense needs an amount above 0: emptied, it still cannot be saved.
    ['Amount *', addExpense, 'Save expense', null],
  ];
  const EMPTIED: Record<string, unknown> = {
    'Per diem ($ per day)': { per_diem_rate: 0 },
    'Lunch break (hours, unpaid)': { lunch_hours: 0, dinner_hours: 0 },
    'Dinner break (hours, unpaid)': { lunch_hours: 0, dinner_hours: 0 },
  };

  it.each(FIELDS.flatMap((f) => ['1,200', '12..5'].map((text) => [f[0], text, f] as const)))(
    '%s typed %j keeps the text with the hint; its button and Enter store nothing; emptied it is 0',
    async (label, text, [, open, save, emptied]) => {
      const before = await stored();
      const { user } = await openShow();
      const totalsBefore = totals();
      const where = await open(user);
      const input = await typeUnreadableNumber(user, where, label, text, save);
      expect(await stored()).toEqual(before);
      expect(totals()).toEqual(totalsBefore);

      await user.clear(input);
      expect(within(where).queryByText(NUMBER_HINT)).toBeNull();
      if (!emptied) {
        expect(within(where).getByRole('button', { name: save })).toBeDisabled();
        return;
      }
      await user.click(within(where).getByRole('button', { name: save }));
      await waitFor(async () => expect(await emptied()).toMatchObject(EMPTIED[label] as object));
    },
  );
});

describe('expenses', () => {
  const db = useTestHost();
  const scale = vi.mocked(scaleReceiptImage);
  const storedExpenses = () =>
    db.host().select('SELECT id, category, note, amount, expense_date, receipt_data FROM expenses ORDER BY id');
  const expenseRows = () => rowsOf(cardOf('Per diem & expenses'));

  it('the dialog: four types in order, today, the note and its placeholder by type; misc needs a note and every expense an amount above 0', async () => {
    await seed();
    const { user } = await openShow();
    expect(within(cardOf('Per diem & expenses')).queryByRole('table')).toBeNull();
    await user.click(button('+ Add expense'));
    const d = dialog('Add expense');
    expect([...d.querySelectorAll('label')].map((l) => l.textContent)).toEqual([
      'Type',
      'Date',
      'Amount *',
      'Note ',
      'Receipt (photo/image)',
    ]);
    const type = within(d).getByLabelText('Type');
    expect(type).toHaveFocus();
    expect([...type.querySelectorAll('option')].map((o) => [o.getAttribute('value'), o.textContent])).toEqual([
      ['flight', 'Flight'],
      ['ground', 'Ground Transport'],
      ['hotel', 'Hotel'],
      ['misc', 'Misc'],
    ]);
    expect(within(d).getByLabelText('Date')).toHaveValue(todayISO());
    const amount = within(d).getByLabelText('Amount *');
    expect(amount).toHaveAttribute('inputmode', 'decimal');
    expect(within(d).getByLabelText('Note')).toHaveAttribute('placeholder', 'DL1234 ORD → LAX');
    expect(within(d).getByLabelText('Receipt (photo/image)')).toHaveAttribute('accept', 'image/*');
    expect(
      within(d).getByText('Image receipts are attached as extra pages when you export the invoice PDF.'),
    ).toHaveClass('suffix');

    const save = within(d).getByRole('button', { name: 'Save expense' });
    await user.selectOptions(type, 'hotel');
    expect(within(d).getByLabelText('Note')).not.toHaveAttribute('placeholder');
    await user.selectOptions(type, 'misc');
    expect(within(d).getByLabelText('Note *')).toHaveAttribute('placeholder', 'What was this for?');
    await user.type(amount, '0');
    expect(save).toBeDisabled();
    await user.clear(amount);
    await user.type(amount, '12.5');
    expect(save).toBeDisabled();
    await user.type(within(d).getByLabelText('Note *'), '   ');
    expect(save).toBeDisabled();
    await user.type(within(d).getByLabelText('Note *'), 'Gaff tape ');
    expect(save).toBeEnabled();
    await user.clear(amount);
    await user.type(amount, '0');
    expect(save).toBeDisabled();
    await user.type(amount, '.5');
    await user.click(save);
    await dialogGone();
    expect(await storedExpenses()).toEqual([
      { id: 1, category: 'misc', note: '   Gaff tape ', amount: 0.5, expense_date: todayISO(), receipt_data: '' },
    ]);
  });

  it('an undated expense sorts first with an empty Date cell; a chosen receipt is stored as scaled and shown as a thumbnail', async () => {
    scale.mockResolvedValueOnce('data:image/jpeg;base64,c2NhbGVk');
    const { user } = await openShow();
    await user.click(button('+ Add expense'));
    const d = dialog('Add expense');
    await user.selectOptions(within(d).getByLabelText('Type'), 'hotel');
    await user.clear(within(d).getByLabelText('Date'));
    await user.type(within(d).getByLabelText('Amount *'), '189');
    const file = new File(['receipt bytes'], 'receipt.png', { type: 'image/png' });
    await user.upload(within(d).getByLabelText('Receipt (photo/image)'), file);
    const preview = await within(d).findByRole('img', { name: 'receipt' });
    expect(scale).toHaveBeenCalledWith(file);
    expect(preview).toHaveAttribute('src', 'data:image/jpeg;base64,c2NhbGVk');
    expect(preview).toHaveStyle({
      maxHeight: '180px',
      maxWidth: '280px',
      objectFit: 'contain',
      borderRadius: '8px',
      marginTop: '8px',
    });
    await user.click(within(d).getByRole('button', { name: 'Save expense' }));
    await dialogGone();

    expect((await storedExpenses())[1]).toEqual({
      id: 2,
      category: 'hotel',
      note: '',
      amount: 189,
      expense_date: '',
      receipt_data: 'data:image/jpeg;base64,c2NhbGVk',
    });
    expect(expenseRows()).toEqual([
      ['Hotel', '', '', '', '$189.00'],
      ['Misc', todayISO(), '   Gaff tape ', '—', '$0.50'],
    ]);
    const thumb = within(cardOf('Per diem & expenses')).getByRole('img', { name: 'receipt' });
    expect(thumb).toHaveStyle({ width: '34px', height: '34px', objectFit: 'cover', borderRadius: '6px' });
    // The thumbnail shows the stored receipt's bytes through a blob address.
    const shown = blobAt(thumb.getAttribute('src'));
    expect(shown?.type).toBe('image/jpeg');
    expect(await shown?.text()).toBe('scaled');
    expect(within(cardOf('Per diem & expenses')).getByText('—')).toHaveClass('faint');
  });

  it('opening an undated expense fills in today; an unreadable image leaves the receipt as it was; Delete removes it at once', async () => {
    scale.mockRejectedValueOnce(new Error('The file is not an image that can be read.'));
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    const { user } = await openShow();
    await user.click(within(cardOf('Per diem & expenses')).getByText('Hotel'));
    const d = dialog('Edit expense');
    expect(within(d).getByLabelText('Date')).toHaveValue(todayISO());
    expect(within(d).getByLabelText('Amount *')).toHaveValue('189');
    await user.upload(
      within(d).getByLabelText('Receipt (photo/image)'),
      new File(['not an image'], 'notes.png', { type: 'image/png' }),
    );
    await waitFor(() => expect(warn).toHaveBeenCalled());
    warn.mockRestore();
    expect(within(d).getByRole('img', { name: 'receipt' })).toHaveAttribute('src', 'data:image/jpeg;base64,c2NhbGVk');
    await user.click(within(d).getByRole('button', { name: 'Cancel' }));

    await user.click(within(cardOf('Per diem & expenses')).getByText('Hotel'));
    await user.click(within(dialog('Edit expense')).getByRole('button', { name: 'Delete' }));
    await dialogGone();
    expect((await storedExpenses()).map((e) => e.id)).toEqual([1]);
  });
});

describe('deleting the show', () => {
  const db = useTestHost();
  const counts = async () =>
    (
      await db
        .host()
        .select<Record<string, number>>(
          'SELECT (SELECT COUNT(*) FROM shows) AS shows, (SELECT COUNT(*) FROM shifts) AS days, (SELECT COUNT(*) FROM expenses) AS expenses',
        )
    )[0];
  const QUESTION = 'Delete this show and all its days? This cannot be undone.';

  it('asks first; Cancel changes nothing', async () => {
    const showId = await seed();
    await saveShift(shiftInput(showId, 1, '2026-01-05'));
    await saveExpense(expenseInput(showId, '2026-01-05', 10));
    await db.host().nextConfirm(false);
    const { user, navigate } = await openShow();
    await user.click(button('Delete show'));
    await waitFor(async () => expect((await db.host().log()).confirms).toEqual([QUESTION]));
    expect(button('Delete show')).toHaveClass('btn', 'danger');
    expect(navigate).not.toHaveBeenCalled();
    expect(await counts()).toEqual({ shows: 1, days: 1, expenses: 1 });
  });

  it('a show an invoice refers to is refused: the page stays and nothing is removed', async () => {
    await createInvoice(invoiceHeader(1, { show_id: 1 }), [lineInput('Day', 100)]);
    await db.host().nextConfirm(true);
    const { user, navigate } = await openShow();
    await user.click(button('Delete show'));
    await waitFor(() => expect(takeConsoleErrors()).toEqual([expect.stringMatching(/^Saving failed: .*FOREIGN KEY/)]));
    expect(navigate).not.toHaveBeenCalled();
    expect(screen.getByRole('heading', { level: 1 })).toHaveTextContent('Winter Tour');
    expect(button('Delete show')).toBeEnabled();
    expect(await counts()).toEqual({ shows: 1, days: 1, expenses: 1 });
  });

  it('OK deletes the show with its days and expenses and goes back to the list', async () => {
    await db.host().execute('DELETE FROM invoice_line_items');
    await db.host().execute('DELETE FROM invoices');
    await db.host().nextConfirm(true);
    const { user, navigate } = await openShow();
    await user.click(button('Delete show'));
    await waitFor(() => expect(navigate).toHaveBeenCalledWith({ name: 'shows' }));
    expect(await counts()).toEqual({ shows: 0, days: 0, expenses: 0 });
  });
});

describe('PO number and invoicing', () => {
  const db = useTestHost();

  it('"Save PO #" stores the trimmed text; typed but unsaved text never reaches the invoice; one click makes one invoice and opens it', async () => {
    const showId = await seed();
    const { user, navigate } = await openShow();
    const po = screen.getByLabelText("PO # (flows onto this show's invoice)");
    expect(po).toHaveAttribute('placeholder', 'e.g. PO-48213');
    expect(po).toHaveValue('');
    const create = button('Create invoice from this show →');
    expect(create).toBeDisabled();
    await user.type(po, '  PO-48213 ');
    await user.click(button('Save PO #'));
    await waitFor(async () =>
      expect(await db.host().select('SELECT po_number FROM shows')).toEqual([{ po_number: 'PO-48213' }]),
    );
    await waitFor(() => expect(po).toHaveValue('PO-48213'));

    await saveShift(shiftInput(showId, 1, '2026-01-05', { lunch_hours: 1, dinner_hours: 0 }));
    await user.click(button('Save per diem'));
    await waitFor(() => expect(button('Create invoice from this show →')).toBeEnabled());
    await user.clear(po);
    await user.type(po, 'PO-typed');

    // Hold the invoice number back, to see the running mark.
    let release!: () => void;
    const held = new Promise<void>((r) => (release = r));
    replaceStoreForTests({ ...localStore, nextInvoiceNumber: () => held.then(() => localStore.nextInvoiceNumber()) });
    try {
      await user.dblClick(button('Create invoice from this show →'));
      const running = button('Creating…');
      expect(running).toBeDisabled();
      await user.click(running);
      release();
      await waitFor(() => expect(navigate).toHaveBeenCalledWith({ name: 'invoiceDetail', id: 1 }));
    } finally {
      replaceStoreForTests(null);
    }
    expect(await db.host().select('SELECT invoice_number, show_id, po_number, notes, total FROM invoices')).toEqual([
      {
        invoice_number: 'INV-0001',
        show_id: 1,
        po_number: 'PO-48213',
        notes: 'Winter Tour — Ball Arena',
        total: 977.5,
      },
    ]);
    expect(await db.host().select('SELECT status FROM shows')).toEqual([{ status: 'invoiced' }]);
    await waitFor(() => expect(button('Create invoice from this show →')).toBeEnabled());
  });
});

describe('the keyboard', () => {
  const db = useTestHost();

  it('Enter in a field of the day dialog saves the day once; with the out time emptied it stores nothing', async () => {
    await seed();
    const { user } = await openShow();
    await user.click(button('+ Add day'));
    const d = dialog('Add day');
    await user.clear(within(d).getByLabelText('Out time *'));
    await user.type(within(d).getByLabelText('Notes'), 'Load in{Enter}');
    expect(dialog('Add day')).toBe(d);
    await user.type(within(d).getByLabelText('Out time *'), '18:00');
    // The second Enter comes while the first one's write is under way.
    await user.type(within(d).getByLabelText('Lunch break (hours, unpaid)'), '1{Enter}{Enter}');
    await dialogGone();
    expect(await db.host().select('SELECT in_time, out_time, lunch_hours, notes FROM shifts')).toEqual([
      { in_time: `${todayISO()}T08:00:00`, out_time: `${todayISO()}T18:00:00`, lunch_hours: 1, notes: 'Load in' },
    ]);
  });

  it('Enter in a field of the expense dialog saves the expense once; a misc expense without a note waits', async () => {
    const { user } = await openShow();
    await user.click(button('+ Add expense'));
    const d = dialog('Add expense');
    await user.selectOptions(within(d).getByLabelText('Type'), 'misc');
    await user.type(within(d).getByLabelText('Amount *'), '24.5{Enter}');
    expect(dialog('Add expense')).toBe(d);
    await user.type(within(d).getByLabelText('Note *'), 'Gaff tape{Enter}{Enter}');
    await dialogGone();
    expect(await db.host().select('SELECT category, note, amount FROM expenses')).toEqual([
      { category: 'misc', note: 'Gaff tape', amount: 24.5 },
    ]);
  });

  it('Enter in the PO # or the per-diem field saves that card once, and nothing while its button is disabled', async () => {
    const stored = () => db.host().select('SELECT po_number, per_diem_rate FROM shows');
    const { user } = await openShow();
    const po = screen.getByLabelText("PO # (flows onto this show's invoice)");
    await user.type(perDiemField(), '70');
    const poWrites = holdWrites('setShowPo');
    await user.type(po, ' PO-48213 {Enter}');
    expect(poWrites.calls).toEqual([[1, 'PO-48213']]);
    expect(button('Save PO #')).toBeDisabled();
    expect(button('Save per diem')).toBeDisabled();
    await user.type(po, '{Enter}');
    await user.type(perDiemField(), '{Enter}');
    poWrites.release();
    await waitFor(() => expect(button('Save PO #')).toBeEnabled());
    expect(poWrites.calls).toHaveLength(1);
    // Enter in the PO # saved only the PO #: the typed per diem gave way to the stored one.
    expect(await stored()).toEqual([{ po_number: 'PO-48213', per_diem_rate: 0 }]);
    expect(perDiemField()).toHaveValue('');

    const perDiemWrites = holdWrites('setShowPerDiem');
    await user.type(perDiemField(), '55{Enter}');
    expect(button('Save per diem')).toBeDisabled();
    await user.type(perDiemField(), '{Enter}');
    await user.type(po, '{Enter}');
    perDiemWrites.release();
    await waitFor(() => expect(button('Save per diem')).toBeEnabled());
    expect(perDiemWrites.calls).toEqual([[1, 55]]);
    // Nor did Enter press "+ Add expense" beside it.
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(await stored()).toEqual([{ po_number: 'PO-48213', per_diem_rate: 55 }]);
    expect(perDiemField()).toHaveValue('55');
  });
});
