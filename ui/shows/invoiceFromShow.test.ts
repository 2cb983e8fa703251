// Invoicing a show, end to end through the real store and SQL layer (the test host), in time
// zones far from UTC on both sides and one that changes its clocks: every line's texts field by
// field, the header, the calls in order. The modules are loaded afresh in each zone, since the
// date formatters take the zone as it stands when they are first used.
import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';
import type { DataStore, LineItemInput } from '../data/types';
import { clientInput, expenseInput, profileWith, roleInput, shiftInput, showInput } from '../test/records';
import { startTestHost, type TestHost } from '../test/testHost';

const ZONES: [zone: string, januaryOffsetMinutes: number][] = [
  ['Pacific/Kiritimati', -840],
  ['Pacific/Honolulu', 600],
  ['America/New_York', 300],
];

const savedZone = process.env.TZ;
afterAll(() => {
  if (savedZone === undefined) delete process.env.TZ;
  else process.env.TZ = savedZone;
});

async function loadModules() {
  vi.resetModules();
  return {
    data: await import('../data'),
    ipc: await import('../data/ipc'),
    store: await import('../data/store'),
    active: await import('../data/active'),
    billing: await import('../billing'),
    figures: await import('./showFigures'),
    invoicing: await import('./invoiceFromShow'),
  };
}

const LINE_FIELDS = [
  'amount',
  'description',
  'detail',
  'hours',
  'quantity',
  'rate',
  'role_name',
  'section',
  'time_range',
  'unit',
];

type StoredLine = Record<(typeof LINE_FIELDS)[number], unknown>;

describe.each(ZONES)('in %s', (zone, januaryOffset) => {
  let m: Awaited<ReturnType<typeof loadModules>>;
  let host: TestHost;
  let calls: string[] = [];
  /** The space the platform's en-US clock puts before AM and PM. */
  let sp = ' ';

  beforeAll(async () => {
    process.env.TZ = zone;
    m = await loadModules();
    const offset = new Date(2026, 0, 15, 12).getTimezoneOffset();
    const formatting = Intl.DateTimeFormat().resolvedOptions().timeZone;
    if (offset !== januaryOffset || formatting !== zone) {
      throw new Error(`time zone ${zone} did not take effect: offset ${offset}, formatting in ${formatting}`);
    }
    sp = m.billing.formatClockTime(new Date(2026, 0, 5, 8)).slice(4, 5);
    host = await startTestHost();
    m.ipc.setInvoke(host.invoke);
    m.store.resetDatabaseHandleForTests();
    // The local store, every operation the pages call recorded by name.
    const recording = Object.fromEntries(
      Object.entries(m.store.localStore).map(([name, op]) => [
        name,
        (...args: unknown[]) => {
          calls.push(name);
          return (op as (...a: unknown[]) => unknown)(...args);
        },
      ]),
    ) as unknown as DataStore;
    m.active.replaceStoreForTests(recording);
  });

  afterAll(async () => {
    m?.active.replaceStoreForTests(null);
    m?.ipc.setInvoke(null);
    await host?.stop();
  });

  /** The show as its detail page loads it. */
  async function loaded(showId: number) {
    const { data } = m;
    const [show, roles, shifts, rules, expenses] = await Promise.all([
      data.getShow(showId),
      data.listRoles(),
      data.listShifts(showId),
      data.loadRateRules(),
      data.listExpenses(showId),
    ]);
    return { show: show!, shifts, expenses, figures: m.figures.showFigures(show!, shifts, roles, rules, expenses) };
  }

  async function invoice(showId: number) {
    const state = await loaded(showId);
    const navigate = vi.fn();
    calls = [];
    await m.invoicing.createInvoiceFromShow(state, navigate);
    expect(navigate.mock.calls).toHaveLength(1);
    const [[to]] = navigate.mock.calls;
    expect(to).toEqual({ name: 'invoiceDetail', id: expect.any(Number) });
    const [stored] = await host.select<Record<string, unknown>>('SELECT * FROM invoices WHERE id = $1', [to.id]);
    const lines = await host.select<StoredLine & { sort_order: number }>(
      `SELECT ${LINE_FIELDS.join(', ')}, sort_order FROM invoice_line_items WHERE invoice_id = $1 ORDER BY sort_order`,
      [to.id],
    );
    expect(lines.map((l) => l.sort_order)).toEqual(lines.map((_, i) => i));
    return {
      state,
      stored,
      lines: lines.map(({ sort_order: _, ...line }) => line),
      built: m.invoicing.invoiceLinesFor(state),
    };
  }

  const labour = (over: Partial<StoredLine>): StoredLine =>
    ({
      section: 'labor',
      quantity: 1,
      unit: 'day',
      ...over,
      rate: over.amount,
    }) as StoredLine;
  const expense = (description: string, amount: number): StoredLine => ({
    description,
    role_name: '',
    time_range: '',
    hours: null,
    detail: '',
    section: 'expense',
    quantity: 1,
    unit: 'flat',
    rate: amount,
    amount,
  });

  it('a show with every kind of day and expense: each line as the table gives it, the header, the calls in order', async () => {
    const { data } = m;
    await data.saveClient(clientInput('Northgate Arena'));
    await data.saveRole(roleInput('A1', 850));
    await data.saveRole(roleInput('L2', 600, 350));
    await data.saveRole(roleInput('Gone', 500));
    await data.setRoleArchived(3, true);
    const showId = await data.saveShow(showInput(1, 'Winter Tour', { venue: 'Ball Arena', po_number: 'PO-7' }));
    const work = (role: number, inTime: string, outTime: string, lunch = 0, dinner = 0) =>
      shiftInput(showId, role, '', { in_time: inTime, out_time: outTime, lunch_hours: lunch, dinner_hours: dinner });
    const travel = (day_type: 'travel_full' | 'travel_half', date: string) =>
      shiftInput(showId, 2, date, {
        day_type,
        in_time: `${date}T00:00:00`,
        out_time: `${date}T00:00:00`,
        lunch_hours: 0,
        dinner_hours: 0,
      });
    // Stored out of order: the engine sorts by in time.
    for (const day of [
      work(1, '2026-01-10T06:00:00', '2026-01-10T22:00:00'),
      work(1, '2026-01-05T08:00:00', '2026-01-05T20:00:00', 1),
      travel('travel_half', '2026-01-08'),
      work(1, '2026-01-06T03:00:00', '2026-01-06T09:00:00'),
      work(1, '2026-01-06T22:00:00', '2026-01-07T02:00:00', 0, 0.25),
      travel('travel_full', '2026-01-07'),
      work(1, '2026-01-09T08:00:00', '2026-01-09T09:00:00', 0.5, 0.5),
      work(3, '2026-01-11T08:00:00', '2026-01-11T18:00:00'),
    ]) {
      await data.saveShift(day);
    }
    await data.saveExpense(expenseInput(showId, '2026-01-05', 412.3, { category: 'flight', note: 'DL1234' }));
    await data.saveExpense(expenseInput(showId, '', 189, { category: 'hotel', note: '' }));
    await data.saveExpense(expenseInput(showId, '2026-01-06', 38.25, { category: 'ground', note: 'Cab' }));
    await data.saveExpense(expenseInput(showId, '', 12.99, { category: 'misc', note: 'Gaff tape' }));
    await data.setShowPerDiem(showId, 45.5);

    const { stored, lines, built } = await invoice(showId);
    expect(calls).toEqual(['getCompanyProfile', 'nextInvoiceNumber', 'createInvoice', 'setShowStatus']);
    const t = (clock: string) => clock.replace(' ', sp);
    expect(lines).toEqual([
      // The worked example: a Monday, A1 at $850.00, 8:00 AM to 8:00 PM with 1 hour lunch.
      labour({
        description: 'Mon, Jan 5',
        role_name: 'A1',
        time_range: `${t('8:00 AM')} – ${t('8:00 PM')} (less 1 hr meals)`,
        hours: 11,
        detail: 'Day rate $850.00 · 1 hr OT $127.50',
        amount: 977.5,
      }),
      // 7 hours of rest since 8:00 PM: a turnaround day.
      labour({
        description: 'Tue, Jan 6',
        role_name: 'A1',
        time_range: `${t('3:00 AM')} – ${t('9:00 AM')}`,
        hours: 6,
        detail: 'Turnaround OT · Day rate $1,275.00',
        amount: 1275,
      }),
      labour({
        description: 'Tue, Jan 6',
        role_name: 'A1',
        time_range: `${t('10:00 PM')} – ${t('2:00 AM')} (less 0.25 hr meals)`,
        hours: 3.75,
        detail: 'Half day $425.00',
        amount: 425,
      }),
      labour({
        description: 'Wed, Jan 7',
        role_name: 'L2',
        time_range: 'Travel (full)',
        hours: null,
        detail: 'Travel day (full) $600.00',
        amount: 600,
      }),
      labour({
        description: 'Thu, Jan 8',
        role_name: 'L2',
        time_range: 'Travel (half)',
        hours: null,
        detail: 'Travel day (half) $350.00',
        amount: 350,
      }),
      // The breaks cover every hour: nothing worked.
      labour({
        description: 'Fri, Jan 9',
        role_name: 'A1',
        time_range: `${t('8:00 AM')} – ${t('9:00 AM')} (less 1 hr meals)`,
        hours: 0,
        detail: '',
        amount: 0,
      }),
      labour({
        description: 'Sat, Jan 10',
        role_name: 'A1',
        time_range: `${t('6:00 AM')} – ${t('10:00 PM')}`,
        hours: 16,
        detail: 'Day rate $850.00 · 4 hr OT $510.00 · 2 hr DT $340.00',
        amount: 1700,
      }),
      // Seven dates, the archived role's day among them.
      {
        description: 'Per Diem — 7 days @ $45.50',
        role_name: '',
        time_range: '',
        hours: null,
        detail: '',
        section: 'per_diem',
        quantity: 7,
        unit: 'days',
        rate: 45.5,
        amount: 318.5,
      },
      expense('Hotel', 189),
      expense('Misc — Gaff tape', 12.99),
      expense('Flight — DL1234 · 2026-01-05', 412.3),
      expense('Ground Transport — Cab · 2026-01-06', 38.25),
    ]);
    // Every field is given: nothing is left to the store's defaults.
    for (const line of built) expect(Object.keys(line).sort()).toEqual(LINE_FIELDS);

    const today = data.todayISO();
    expect(stored).toMatchObject({
      invoice_number: 'INV-0001',
      client_id: 1,
      show_id: showId,
      issue_date: today,
      due_date: data.addDays(today, 30),
      status: 'draft',
      notes: 'Winter Tour — Ball Arena',
      po_number: 'PO-7',
      subtotal: 6298.54,
      total: 6298.54,
    });
    expect((await data.getShow(showId))!.status).toBe('invoiced');
  });

  it('with a profile: its number and terms (0 days: due on the issue date); one per-diem day; a show without venue; twice gives consecutive numbers', async () => {
    const { data } = m;
    await data.saveProfile(profileWith({ payment_terms_days: 0, invoice_prefix: 'INV-', next_invoice_number: 41 }));
    const showId = await data.saveShow(showInput(1, 'Solo', { venue: '', po_number: '' }));
    await data.saveShift(shiftInput(showId, 1, '2026-02-02', { lunch_hours: 0, dinner_hours: 0 }));
    await data.setShowPerDiem(showId, 55);

    const first = await invoice(showId);
    expect(first.lines.slice(1)).toEqual([
      {
        description: 'Per Diem — 1 day @ $55.00',
        role_name: '',
        time_range: '',
        hours: null,
        detail: '',
        section: 'per_diem',
        quantity: 1,
        unit: 'days',
        rate: 55,
        amount: 55,
      },
    ]);
    const today = data.todayISO();
    expect(first.stored).toMatchObject({
      invoice_number: 'INV-0041',
      issue_date: today,
      due_date: today,
      notes: 'Solo',
      po_number: '',
    });
    const second = await invoice(showId);
    expect(second.stored.invoice_number).toBe('INV-0042');
    expect(second.lines).toEqual(first.lines);
    expect((await data.getShow(showId))!.status).toBe('invoiced');
  });

  it('days only in archived roles with an expense: no labour lines, three per-diem days counted; without the expense it cannot be invoiced', async () => {
    const { data } = m;
    const showId = await data.saveShow(showInput(1, 'Archived crew'));
    for (const day of ['2026-03-02', '2026-03-03', '2026-03-03', '2026-03-04'])
      await data.saveShift(shiftInput(showId, 3, day));
    await data.setShowPerDiem(showId, 55);
    expect(m.invoicing.canInvoice(await loaded(showId))).toBe(false);
    await data.saveExpense(expenseInput(showId, '2026-03-02', 20, { category: 'ground', note: '' }));
    expect(m.invoicing.canInvoice(await loaded(showId))).toBe(true);
    const { lines } = await invoice(showId);
    expect(lines).toEqual([
      {
        description: 'Per Diem — 3 days @ $55.00',
        role_name: '',
        time_range: '',
        hours: null,
        detail: '',
        section: 'per_diem',
        quantity: 3,
        unit: 'days',
        rate: 55,
        amount: 165,
      },
      expense('Ground Transport · 2026-03-02', 20),
    ]);
  });

  it('a failed store keeps the number taken, leaves the show open and opens nothing', async () => {
    const { data } = m;
    const showId = await data.saveShow(showInput(1, 'Refused'));
    await data.saveExpense(expenseInput(showId, '2026-03-02', 20));
    const state = await loaded(showId);
    const real = m.active.activeStore();
    m.active.replaceStoreForTests({ ...real, createInvoice: () => Promise.reject('database is locked') });
    const navigate = vi.fn();
    try {
      await expect(m.invoicing.createInvoiceFromShow(state, navigate)).rejects.toBe('database is locked');
    } finally {
      m.active.replaceStoreForTests(real);
    }
    expect(navigate).not.toHaveBeenCalled();
    expect((await data.getShow(showId))!.status).toBe('open');
    // INV-0044 was taken and is never handed out again.
    expect((await data.loadProfile())!.next_invoice_number).toBe(45);
    expect(await host.select(`SELECT id FROM invoices WHERE invoice_number = 'INV-0044'`)).toEqual([]);
  });
});

describe('billingLabel', () => {
  it.each<[string, number, number, string]>([
    ['day', 1, 850, 'Day rate $850.00'],
    ['half_day', 1, 425, 'Half day $425.00'],
    ['straight', 2, 130, '2 hr straight $130.00'],
    ['ot', 1.5, 191.25, '1.5 hr OT $191.25'],
    ['dt', 2.33, 396.1, '2.33 hr DT $396.10'],
    ['travel_full', 1, 1234.5, 'Travel day (full) $1,234.50'],
    ['travel_half', 1, 0, 'Travel day (half) $0.00'],
  ])('%s × %d of %d: %s', async (kind, quantity, amount, text) => {
    const { billingLabel } = await import('./invoiceFromShow');
    expect(billingLabel(kind as never, quantity, amount)).toBe(text);
  });

  it('an invoice line carries every field, even one built without a store', async () => {
    const { invoiceLinesFor } = await import('./invoiceFromShow');
    const lines: LineItemInput[] = invoiceLinesFor({
      show: {
        id: 1,
        client_id: 1,
        name: 'x',
        venue: '',
        city: '',
        state: '',
        notes: '',
        status: 'open',
        created_at: '',
        per_diem_rate: 0,
        po_number: '',
      },
      shifts: [],
      expenses: [],
      figures: {
        pricedDays: [],
        labourTotal: 0,
        perDiemDays: 2,
        perDiemRate: 0,
        perDiemAmount: 0,
        expenseTotal: 0,
        showTotal: 0,
      },
    });
    // No rate: no per-diem line, whatever the days.
    expect(lines).toEqual([]);
  });
});
