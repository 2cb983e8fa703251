// The hosted data store through the real supabase-js client, against the hosted stand-in whose
// table requests run on a real PostgreSQL server with the project's hosted schema, as the
// signed-in user. What the row-level rules allow is what these tests see.
import { afterAll, beforeAll, describe, expect, test, vi } from 'vitest';
import { startPostgres, type PostgresServer } from '../../tests/hosted/postgres.mjs';
import { loadWithSettings, standInSettings, startStandIn, type StandIn } from '../test/hostedService';
import {
  PROFILE_FIELDS,
  clientInput,
  distinctProfile,
  expenseInput,
  invoiceHeader,
  lineInput,
  roleInput,
  shiftInput,
  showInput,
} from '../test/records';
import { todayISO } from './dates';
import type { DataStore } from './types';

const PASSWORD = 'correct horse battery';
const ALICE = 'alice@example.com';
const BOB = 'bob@example.com';

let postgres: PostgresServer;
let service: StandIn;
let hosted: Awaited<ReturnType<typeof loadWithSettings>>['hosted'];
let cloud: typeof import('./cloud');
let settings: typeof import('./settings');
let pay: typeof import('./payCrypto');
let store: DataStore;
let aliceId: string;
let bobId: string;

beforeAll(async () => {
  postgres = await startPostgres();
  service = await startStandIn({
    database: { host: postgres.host, port: postgres.port, user: postgres.user, database: postgres.database },
  });
  aliceId = service.addUser({ email: ALICE, password: PASSWORD }).id;
  bobId = service.addUser({ email: BOB, password: PASSWORD }).id;
  ({ hosted } = await loadWithSettings(standInSettings(service)));
  // Loaded after the client's settings, so that it reaches the same client.
  cloud = await import('./cloud');
  settings = await import('./settings');
  pay = await import('./payCrypto');
  store = cloud.cloudStore;
  await signIn(ALICE);
}, 120_000);

afterAll(async () => {
  await hosted?.hostedClient().auth.signOut();
  await service?.close();
  await postgres?.stop();
  vi.unstubAllEnvs();
});

async function signIn(email: string): Promise<void> {
  const { error } = await hosted.hostedClient().auth.signInWithPassword({ email, password: PASSWORD });
  expect(error).toBeNull();
}
async function signOut(): Promise<void> {
  const { error } = await hosted.hostedClient().auth.signOut();
  expect(error).toBeNull();
}

// What is stored, as the server holds it (past the row-level rules).
const stored = <T = Record<string, unknown>>(sql: string, params: unknown[] = []) => service.query<T>(sql, params);
const count = async (table: string, userId = aliceId) =>
  (await stored<{ n: number }>(`select count(*)::int as n from ${table} where user_id = $1`, [userId]))[0].n;
const lastId = async (table: string) => (await stored<{ id: number }>(`select max(id) as id from ${table}`))[0].id;

/** Every row of every user goes, for a group that needs to start empty. */
function freshData(): void {
  beforeAll(async () => {
    for (const t of [
      'invoice_line_items',
      'invoices',
      'shifts',
      'expenses',
      'shows',
      'roles',
      'clients',
      'tax_savings_entries',
      'settings',
      'company_profile',
    ]) {
      await stored(`delete from ${t}`);
    }
  });
}

async function addClient(company: string): Promise<number> {
  await store.saveClient(clientInput(company));
  return lastId('clients');
}
async function addRole(name: string): Promise<number> {
  await store.saveRole(roleInput(name));
  return lastId('roles');
}

describe('the store', () => {
  test('has the 37 operations of the local store and cannot be changed', async () => {
    const { localStore } = await import('./store');
    expect(Object.keys(store).sort()).toEqual(Object.keys(localStore).sort());
    expect(Object.isFrozen(store)).toBe(true);
  });

  test('answers the signed-in user', async () => {
    expect(await cloud.currentUserId()).toBe(aliceId);
  });
});

describe('settings and the profile', () => {
  freshData();

  test("a setting is null until set, then the last value; it is the signed-in user's own", async () => {
    expect(await store.getSetting('rate_rules')).toBeNull();
    await store.setSetting('rate_rules', '{"dayHours":12}');
    await store.setSetting('rate_rules', '{"dayHours":8}');
    expect(await store.getSetting('rate_rules')).toBe('{"dayHours":8}');
    expect(await stored('select user_id, key, value from settings')).toEqual([
      { user_id: aliceId, key: 'rate_rules', value: '{"dayHours":8}' },
    ]);
  });

  test('no profile until the first save; then every field reads back in column order, as id 1', async () => {
    expect(await store.getCompanyProfile()).toBeNull();
    const saved = distinctProfile();
    await store.saveCompanyProfile(saved);
    const row = await store.getCompanyProfile();
    expect(row).toEqual({ id: 1, ...saved });
    expect(Object.keys(row!)).toEqual(['id', ...PROFILE_FIELDS]);
  });

  test("saving again updates the one row; the record's id is not sent", async () => {
    await store.saveCompanyProfile(distinctProfile({ id: 7, business_name: 'Second Name', payment_terms_days: 15 }));
    expect(await count('company_profile')).toBe(1);
    expect(await store.getCompanyProfile()).toMatchObject({
      id: 1,
      business_name: 'Second Name',
      payment_terms_days: 15,
    });
  });

  test.each([
    ['a higher counter', 40],
    ['a lower counter', 5],
    ['an equal counter', 31],
    ['an emptied field (0)', 0],
  ])('saving over stored counter 31: %s is stored as given', async (_, given) => {
    await stored('delete from company_profile');
    await store.saveCompanyProfile(distinctProfile({ business_name: 'Before', next_invoice_number: 31 }));
    await store.saveCompanyProfile(
      distinctProfile({ business_name: 'After', invoice_prefix: 'B-', next_invoice_number: given }),
    );
    expect(await store.getCompanyProfile()).toMatchObject({
      business_name: 'After',
      invoice_prefix: 'B-',
      next_invoice_number: given,
    });
    expect(await count('company_profile')).toBe(1);
    await store.saveCompanyProfile(distinctProfile({ business_name: 'Second Name', payment_terms_days: 15 }));
  });

  test("a profile with a field the table does not have fails with the service's message and stores nothing", async () => {
    const bad = { ...distinctProfile({ business_name: 'Broken' }), logo_size: 3 };
    await expect(store.saveCompanyProfile(bad)).rejects.toThrow(
      'column "logo_size" of relation "company_profile" does not exist',
    );
    expect((await store.getCompanyProfile())!.business_name).toBe('Second Name');
  });
});

describe('the profile in a browser', () => {
  freshData();

  test('the bank and note fields are stored only as ciphertext, and read back in the clear with the key', async () => {
    await pay.storePayKey(PASSWORD, aliceId);
    const typed = distinctProfile({ pay_ach_account: '' });
    await settings.saveProfile(typed);
    const [row] = await stored<Record<string, string>>('select * from company_profile where user_id = $1', [aliceId]);
    for (const field of pay.payFields) {
      if (typed[field] === '') expect(row[field], field).toBe('');
      else expect(row[field], field).toMatch(/^enc:v1:[A-Za-z0-9+/]{16}:[A-Za-z0-9+/]+={0,2}$/);
    }
    for (const field of PROFILE_FIELDS.filter((f) => !(pay.payFields as readonly string[]).includes(f))) {
      expect(row[field], field).toBe(typed[field]);
    }
    for (const field of pay.payFields) {
      if (typed[field]) expect(JSON.stringify(row)).not.toContain(typed[field]);
    }
    expect(await settings.loadProfile()).toEqual({ id: 1, ...typed });

    // Without the key (a reload): locked; a new plain value cannot be saved, the rest can.
    pay.clearPayKey();
    const locked = (await settings.loadProfile())!;
    expect(pay.payFieldsLocked(locked)).toBe(true);
    expect(locked.pay_ach_bank).toBe(row.pay_ach_bank);
    await expect(settings.saveProfile({ ...locked, pay_ach_account: '999' })).rejects.toThrow(pay.LOCKED_MESSAGE);
    await settings.saveProfile({ ...locked, business_name: 'Renamed' });
    const [after] = await stored<Record<string, string>>('select * from company_profile where user_id = $1', [aliceId]);
    expect(after).toEqual({ ...row, business_name: 'Renamed' });

    await pay.storePayKey(PASSWORD, aliceId);
    expect(await settings.loadProfile()).toEqual({ id: 1, ...typed, business_name: 'Renamed' });
    pay.clearPayKey();
  });
});

describe('next invoice number', () => {
  freshData();

  test('without a profile it is INV-0001 every time and nothing is stored', async () => {
    for (let i = 0; i < 3; i++) expect(await store.nextInvoiceNumber()).toBe('INV-0001');
    expect(await count('company_profile')).toBe(0);
  });

  test.each([
    ['INV-', 7, 'INV-0007'],
    ['', 42, '0042'],
    ['INV-', 10000, 'INV-10000'],
  ])('prefix %j and counter %i give %s and raise the counter', async (prefix, counter, expected) => {
    await store.saveCompanyProfile(distinctProfile({ invoice_prefix: prefix, next_invoice_number: counter }));
    expect(await store.nextInvoiceNumber()).toBe(expected);
    expect((await store.getCompanyProfile())!.next_invoice_number).toBe(counter + 1);
  });
});

describe('clients and roles', () => {
  freshData();

  test.each([
    ['id 0', 0],
    ['id null', null],
    ['no id', undefined],
  ])('saving with %s inserts a new client for the signed-in user', async (_, id) => {
    const before = await count('clients');
    await store.saveClient(clientInput(`Insert ${String(id)}`), id);
    expect(await count('clients')).toBe(before + 1);
    const saved = (await store.listClients()).find((c) => c.company === `Insert ${String(id)}`)!;
    expect(saved).toMatchObject({ ...clientInput(`Insert ${String(id)}`), archived: 0 });
    expect(saved).not.toHaveProperty('user_id');
    expect(Date.parse(saved.created_at)).not.toBeNaN();
  });

  test('an update sends every field of the record; a whole row read back saves as it is', async () => {
    const a = await addClient('Alpha Audio');
    const b = await addClient('Beta Lights');
    await store.saveClient({ ...clientInput('Alpha AV', { city: 'Reno' }), archived: 1 } as never, a);
    const all = await store.listClients(true);
    expect(all.find((c) => c.id === a)).toMatchObject({ ...clientInput('Alpha AV', { city: 'Reno' }), archived: 1 });
    expect(all.find((c) => c.id === b)).toMatchObject(clientInput('Beta Lights'));

    const row = all.find((c) => c.id === b)!;
    await store.saveClient({ ...row, notes: 'edited' }, b);
    expect((await store.listClients(true)).find((c) => c.id === b)).toEqual({ ...row, notes: 'edited' });
  });

  test('ordered by name as the service sorts text; archived ones only in the full list', async () => {
    await stored('delete from clients');
    for (const name of ['Delta', 'Bravo', 'Echo', 'Alpha', 'Charlie']) await store.saveClient(clientInput(name));
    const byServer = (await stored<{ company: string }>('select company from clients order by company')).map(
      (r) => r.company,
    );
    expect((await store.listClients()).map((c) => c.company)).toEqual(byServer);
    expect(byServer).toEqual(['Alpha', 'Bravo', 'Charlie', 'Delta', 'Echo']);

    const charlie = (await store.listClients()).find((c) => c.company === 'Charlie')!.id;
    await store.setClientArchived(charlie, true);
    expect((await stored('select archived from clients where id = $1', [charlie]))[0]).toEqual({ archived: 1 });
    expect((await store.listClients()).map((c) => c.company)).toEqual(['Alpha', 'Bravo', 'Delta', 'Echo']);
    expect((await store.listClients(true)).map((c) => c.company)).toEqual(byServer);
    await store.setClientArchived(charlie, false);
    expect((await store.listClients()).map((c) => c.company)).toContain('Charlie');
  });

  test('roles: insert, update with an empty half-day rate, order and archive', async () => {
    await store.saveRole(roleInput('Video', 350, 200), 0);
    const id = await lastId('roles');
    await store.saveRole({ name: 'Audio', description: '', day_rate: 412.5, half_day_rate: null }, id);
    await store.saveRole(roleInput('Camera'));
    const camera = await lastId('roles');
    expect(await store.listRoles()).toMatchObject([
      { id, name: 'Audio', description: '', day_rate: 412.5, half_day_rate: null, archived: 0 },
      { id: camera, name: 'Camera', day_rate: 500 },
    ]);
    await store.setRoleArchived(camera, true);
    expect((await store.listRoles()).map((r) => r.name)).toEqual(['Audio']);
    expect((await store.listRoles(true)).find((r) => r.id === camera)!.archived).toBe(1);
  });

  test("a client without a company fails with the service's message", async () => {
    await expect(store.saveClient({ ...clientInput('x'), company: null as unknown as string })).rejects.toThrow(
      'null value in column "company" of relation "clients" violates not-null constraint',
    );
  });
});

describe('shows, days and expenses', () => {
  freshData();
  let clientId: number;
  let roleId: number;

  beforeAll(async () => {
    clientId = await addClient('Tour Co');
    roleId = await addRole('A1');
  });

  test('a new show answers its new id and starts open; an update answers the given id', async () => {
    const id = await store.saveShow(showInput(clientId, 'Spring Tour', { po_number: 'PO-1' }));
    expect(id).toBe(await lastId('shows'));
    expect(await store.getShow(id)).toMatchObject({
      ...showInput(clientId, 'Spring Tour', { po_number: 'PO-1' }),
      id,
      status: 'open',
      per_diem_rate: 0,
    });
    const other = await addClient('Other Co');
    expect(await store.saveShow(showInput(other, 'Spring Tour 2026', { venue: 'Dome' }), id)).toBe(id);
    expect(await store.getShow(id)).toMatchObject({ client_id: other, name: 'Spring Tour 2026', venue: 'Dome' });
    expect(await store.getShow(987654)).toBeNull();
  });

  test('status, per diem and PO number change one field each', async () => {
    const id = await store.saveShow(showInput(clientId, 'Fall Tour'));
    await store.setShowStatus(id, 'invoiced');
    await store.setShowPerDiem(id, 65.5);
    await store.setShowPo(id, 'PO-99');
    expect(await store.getShow(id)).toMatchObject({
      ...showInput(clientId, 'Fall Tour'),
      status: 'invoiced',
      per_diem_rate: 65.5,
      po_number: 'PO-99',
    });
  });

  test('newest first', async () => {
    await stored('delete from shows');
    for (const name of ['Older', 'Newer', 'Newest']) await store.saveShow(showInput(clientId, name));
    expect((await store.listShows()).map((s) => s.name)).toEqual(['Newest', 'Newer', 'Older']);
  });

  test('days in clock-in order; an update keeps the day on its show; delete removes one', async () => {
    const showId = await store.saveShow(showInput(clientId, 'Days Show'));
    const otherShow = await store.saveShow(showInput(clientId, 'Another Show'));
    await store.saveShift(shiftInput(showId, roleId, '2026-03-07'));
    await store.saveShift(shiftInput(showId, roleId, '2026-03-05', { day_type: 'travel_full', lunch_hours: 0 }));
    await store.saveShift(shiftInput(showId, roleId, '2026-03-06', { out_time: '2026-03-07T02:00:00' }));
    const days = await store.listShifts(showId);
    expect(days.map((d) => d.in_time)).toEqual(['2026-03-05T08:00:00', '2026-03-06T08:00:00', '2026-03-07T08:00:00']);
    expect(days[0]).toMatchObject({
      show_id: showId,
      role_id: roleId,
      day_type: 'travel_full',
      lunch_hours: 0,
      dinner_hours: 0.5,
    });

    const role2 = await addRole('A2');
    await store.saveShift(shiftInput(otherShow, role2, '2026-03-08', { notes: 'moved' }), days[2].id);
    expect((await store.listShifts(showId)).find((d) => d.id === days[2].id)).toMatchObject({
      show_id: showId,
      role_id: role2,
      in_time: '2026-03-08T08:00:00',
      notes: 'moved',
    });
    expect(await store.listShifts(otherShow)).toEqual([]);

    await store.deleteShift(days[0].id);
    expect((await store.listShifts(showId)).map((d) => d.id)).toEqual([days[1].id, days[2].id]);
  });

  test('expenses by date, then id; an update keeps the show; delete removes one', async () => {
    const showId = await store.saveShow(showInput(clientId, 'Expense Show'));
    const otherShow = await store.saveShow(showInput(clientId, 'Expense Show 2'));
    await store.saveExpense(expenseInput(showId, '2026-03-06', 120.4));
    await store.saveExpense(
      expenseInput(showId, '2026-03-05', 310, { category: 'flight', receipt_data: 'data:image/jpeg;base64,/9j/' }),
    );
    await store.saveExpense(expenseInput(showId, '2026-03-06', 22.75, { category: 'ground' }));
    await store.saveExpense(expenseInput(showId, '', 5, { category: 'misc' }));
    const list = await store.listExpenses(showId);
    expect(list.map((e) => [e.expense_date, e.amount])).toEqual([
      ['', 5],
      ['2026-03-05', 310],
      ['2026-03-06', 120.4],
      ['2026-03-06', 22.75],
    ]);
    await store.saveExpense(expenseInput(otherShow, '2026-03-01', 99.99, { note: 'gaff tape' }), list[3].id);
    expect((await store.listExpenses(showId)).find((e) => e.id === list[3].id)).toMatchObject({
      show_id: showId,
      note: 'gaff tape',
      amount: 99.99,
    });
    expect(await store.listExpenses(otherShow)).toEqual([]);
    await store.deleteExpense(list[0].id);
    expect(await store.listExpenses(showId)).toHaveLength(3);
  });

  test('deleting a show removes its days and expenses; one an invoice refers to fails and keeps everything', async () => {
    const doomed = await store.saveShow(showInput(clientId, 'Doomed'));
    const invoiced = await store.saveShow(showInput(clientId, 'Invoiced'));
    for (const id of [doomed, invoiced]) {
      await store.saveShift(shiftInput(id, roleId, '2026-05-01'));
      await store.saveExpense(expenseInput(id, '2026-05-01', 40));
    }
    await store.createInvoice(invoiceHeader(clientId, { show_id: invoiced }), [lineInput('Day 1', 500)]);

    await store.deleteShow(doomed);
    expect(await store.getShow(doomed)).toBeNull();
    expect(await stored('select id from shifts where show_id = $1', [doomed])).toEqual([]);
    expect(await stored('select id from expenses where show_id = $1', [doomed])).toEqual([]);

    await expect(store.deleteShow(invoiced)).rejects.toThrow(
      'update or delete on table "shows" violates foreign key constraint "invoices_show_fkey" on table "invoices"',
    );
    expect(await store.getShow(invoiced)).not.toBeNull();
    expect(await store.listShifts(invoiced)).toHaveLength(1);
    expect(await store.listExpenses(invoiced)).toHaveLength(1);
  });
});

describe('invoices', () => {
  freshData();
  let clientId: number;
  let showId: number;

  beforeAll(async () => {
    clientId = await addClient('Invoice Co');
    showId = await store.saveShow(showInput(clientId, 'Invoice Show'));
  });

  test('create: the rounded sum as both totals, lines numbered with the defaults, a draft', async () => {
    const id = await store.createInvoice(invoiceHeader(clientId, { show_id: showId }), [
      lineInput('Day 1', 0.1),
      lineInput('Per diem', 0.2, { section: 'per_diem', unit: 'days', detail: null, hours: 2.5 }),
    ]);
    expect(id).toBe(await lastId('invoices'));
    expect(await store.getInvoice(id)).toMatchObject({
      ...invoiceHeader(clientId, { show_id: showId }),
      id,
      status: 'draft',
      subtotal: 0.3,
      total: 0.3,
      paid_date: null,
      pay_link: '',
    });
    expect(await store.listLineItems(id)).toMatchObject([
      {
        invoice_id: id,
        description: 'Day 1',
        amount: 0.1,
        sort_order: 0,
        section: 'labor',
        detail: '',
        role_name: '',
        time_range: '',
        hours: null,
      },
      {
        invoice_id: id,
        description: 'Per diem',
        amount: 0.2,
        sort_order: 1,
        section: 'per_diem',
        unit: 'days',
        detail: '',
        hours: 2.5,
      },
    ]);
    expect(await store.getInvoice(123456)).toBeNull();
  });

  test("create with a client that does not exist fails with the service's message and sends no lines", async () => {
    const lines = await count('invoice_line_items');
    const before = service.requests.length;
    await expect(store.createInvoice(invoiceHeader(424242), [lineInput('a', 1)])).rejects.toThrow(
      'insert or update on table "invoices" violates foreign key constraint "invoices_client_fkey"',
    );
    expect(await count('invoice_line_items')).toBe(lines);
    expect(service.requests.slice(before).filter((r) => r.path.endsWith('/invoice_line_items'))).toEqual([]);
  });

  test('update: new lines from 0, totals from them; status, pay link, paid date, client and show stay', async () => {
    const id = await store.createInvoice(invoiceHeader(clientId, { show_id: showId }), [
      lineInput('a', 100),
      lineInput('b', 50),
    ]);
    const neighbour = await store.createInvoice(invoiceHeader(clientId), [lineInput('n', 9)]);
    await store.setInvoicePayLink(id, 'https://pay.example.com/abc');
    await store.setInvoiceStatus(id, 'paid', '2026-03-20');
    const other = await addClient('Other Client');
    const edited = invoiceHeader(other, {
      show_id: null,
      invoice_number: 'INV-0100',
      notes: 'Re: edited',
      po_number: 'PO-8',
    });
    await store.updateInvoice(id, edited, [lineInput('c', 3.335), lineInput('a', 1.1)]);
    expect((await store.listLineItems(id)).map((l) => [l.description, l.sort_order, l.amount])).toEqual([
      ['c', 0, 3.335],
      ['a', 1, 1.1],
    ]);
    expect(await store.getInvoice(id)).toMatchObject({
      invoice_number: 'INV-0100',
      notes: 'Re: edited',
      po_number: 'PO-8',
      subtotal: 4.44,
      total: 4.44,
      status: 'paid',
      paid_date: '2026-03-20',
      pay_link: 'https://pay.example.com/abc',
      client_id: clientId,
      show_id: showId,
    });
    await store.updateInvoice(id, edited, []);
    expect(await store.listLineItems(id)).toEqual([]);
    expect(await store.getInvoice(id)).toMatchObject({ subtotal: 0, total: 0 });
    expect((await store.listLineItems(neighbour)).map((l) => l.description)).toEqual(['n']);
  });

  test.each<[string, 'draft' | 'sent' | 'paid', string | undefined, string | null]>([
    ['paid with a date: that date', 'paid', '2026-02-14', '2026-02-14'],
    ['paid without a date: today', 'paid', undefined, todayISO()],
    ['sent: no paid date', 'sent', undefined, null],
    ['draft: no paid date', 'draft', '2026-02-14', null],
  ])('status %s', async (_, status, date, expected) => {
    const id = await store.createInvoice(invoiceHeader(clientId), [lineInput('a', 1)]);
    await store.setInvoiceStatus(id, 'paid', '2020-01-01');
    await store.setInvoiceStatus(id, status, date);
    expect(await store.getInvoice(id)).toMatchObject({ status, paid_date: expected });
  });

  test('delete: one request, and the service removes the lines with the invoice', async () => {
    const gone = await store.createInvoice(invoiceHeader(clientId), [lineInput('a', 1), lineInput('b', 2)]);
    const kept = await store.createInvoice(invoiceHeader(clientId), [lineInput('k', 3)]);
    const before = service.requests.length;
    await store.deleteInvoice(gone);
    expect(service.requests.slice(before).map((r) => `${r.method} ${r.path}`)).toEqual(['DELETE /rest/v1/invoices']);
    expect(await store.getInvoice(gone)).toBeNull();
    expect(await stored('select id from invoice_line_items where invoice_id = $1', [gone])).toEqual([]);
    expect(await store.listLineItems(kept)).toHaveLength(1);
  });

  test('newest first by creation, not by issue date', async () => {
    await stored('delete from invoices');
    await store.createInvoice(invoiceHeader(clientId, { invoice_number: 'A', issue_date: '2026-12-01' }), []);
    await store.createInvoice(invoiceHeader(clientId, { invoice_number: 'B', issue_date: '2026-01-01' }), []);
    expect((await store.listInvoices()).map((i) => i.invoice_number)).toEqual(['B', 'A']);
  });
});

describe('year figures', () => {
  freshData();
  const ids: Record<string, number> = {};

  beforeAll(async () => {
    // Alpha, Bravo and Charlie end up with equal sums and must keep their order by name.
    for (const name of ['Charlie', 'Zulu Big', 'Bravo', 'Idle', 'Alpha', 'Old Client'])
      ids[name] = await addClient(name);
    const invoice = async (name: string, issue_date: string, total: number, status: 'draft' | 'sent' | 'paid') => {
      const id = await store.createInvoice(invoiceHeader(ids[name], { issue_date }), [lineInput('work', total)]);
      if (status !== 'draft') await store.setInvoiceStatus(id, status, '2026-06-01');
      return id;
    };
    await invoice('Zulu Big', '2026-01-01', 1000, 'sent');
    await invoice('Zulu Big', '2026-02-15', 2500.5, 'paid');
    await invoice('Zulu Big', '2026-12-31', 200.25, 'paid');
    await invoice('Zulu Big', '2026-03-01', 99999, 'draft');
    await invoice('Zulu Big', '2025-12-31', 777, 'paid');
    for (const name of ['Charlie', 'Bravo', 'Alpha'])
      await invoice(name, '2026-07-04', 300, name === 'Bravo' ? 'sent' : 'paid');
    await invoice('Alpha', '2027-01-01', 50, 'sent');
    await invoice('Old Client', '2026-05-05', 400, 'paid');
    await invoice('Old Client', '2026-05-06', 600, 'sent');
    await invoice('Idle', '', 12345, 'paid');
    await store.setClientArchived(ids['Old Client'], true);
  });

  test("by client: every active client, largest invoiced first, equal sums in the clients' order", async () => {
    expect(await store.ytdByClient(2026)).toEqual([
      { client_id: ids['Zulu Big'], company: 'Zulu Big', invoiced: 3700.75, paid: 2700.75 },
      { client_id: ids.Alpha, company: 'Alpha', invoiced: 300, paid: 300 },
      { client_id: ids.Bravo, company: 'Bravo', invoiced: 300, paid: 0 },
      { client_id: ids.Charlie, company: 'Charlie', invoiced: 300, paid: 300 },
      { client_id: ids.Idle, company: 'Idle', invoiced: 0, paid: 0 },
    ]);
    expect((await store.ytdByClient(1999)).map((r) => r.company)).toEqual([
      'Alpha',
      'Bravo',
      'Charlie',
      'Idle',
      'Zulu Big',
    ]);
  });

  test.each([
    [2026, { invoiced: 5600.75, paid: 3700.75, outstanding: 1900 }],
    [2025, { invoiced: 777, paid: 777, outstanding: 0 }],
    [2027, { invoiced: 50, paid: 0, outstanding: 50 }],
    [1999, { invoiced: 0, paid: 0, outstanding: 0 }],
  ])('totals of %i count archived clients too, and no invoice without an issue date', async (year, expected) => {
    expect(await store.yearTotals(year)).toEqual(expected);
  });

  test("the year's invoices are read as one request of three columns between its first and last day", async () => {
    const before = service.requests.length;
    expect(await cloud.invoicesOfYear(2027)).toEqual([{ client_id: ids.Alpha, status: 'sent', total: 50 }]);
    const [request] = service.requests.slice(before);
    expect([...new URLSearchParams(request.query)]).toEqual([
      ['select', 'client_id,status,total'],
      ['issue_date', 'gte.2027-01-01'],
      ['issue_date', 'lte.2027-12-31'],
    ]);
  });
});

describe('tax savings', () => {
  freshData();

  test('newest entry date first, later entries first within a day; delete removes one', async () => {
    await store.addTaxSavings({ entry_date: '2026-03-01', amount: 500, note: 'Q1' });
    await store.addTaxSavings({ entry_date: '2026-06-01', amount: 250.5, note: '' });
    await store.addTaxSavings({ entry_date: '2026-03-01', amount: 75, note: 'extra' });
    const list = await store.listTaxSavings();
    expect(list.map((e) => [e.entry_date, e.amount, e.note])).toEqual([
      ['2026-06-01', 250.5, ''],
      ['2026-03-01', 75, 'extra'],
      ['2026-03-01', 500, 'Q1'],
    ]);
    await store.deleteTaxSavings(list[1].id);
    expect((await store.listTaxSavings()).map((e) => e.note)).toEqual(['', 'Q1']);
  });
});

describe('two users', () => {
  freshData();

  test("each sees and changes only their own records; another's ids answer nothing and change nothing", async () => {
    const clientId = await addClient('Alice Co');
    const roleId = await addRole('Alice A1');
    const showId = await store.saveShow(showInput(clientId, 'Alice Tour'));
    await store.saveShift(shiftInput(showId, roleId, '2026-04-01'));
    await store.saveExpense(expenseInput(showId, '2026-04-01', 12));
    const invoiceId = await store.createInvoice(invoiceHeader(clientId, { show_id: showId }), [lineInput('Day', 650)]);
    await store.setInvoiceStatus(invoiceId, 'paid', '2026-04-02');
    await store.addTaxSavings({ entry_date: '2026-04-03', amount: 100, note: '' });
    await store.setSetting('rate_rules', 'alice');
    await store.saveCompanyProfile(distinctProfile({ business_name: 'Alice LLC', next_invoice_number: 5 }));
    const aliceRows = await stored('select * from shows');

    await signOut();
    await signIn(BOB);
    try {
      expect(await cloud.currentUserId()).toBe(bobId);
      expect(await store.listClients(true)).toEqual([]);
      expect(await store.listRoles(true)).toEqual([]);
      expect(await store.listShows()).toEqual([]);
      expect(await store.getShow(showId)).toBeNull();
      expect(await store.listShifts(showId)).toEqual([]);
      expect(await store.listExpenses(showId)).toEqual([]);
      expect(await store.listInvoices()).toEqual([]);
      expect(await store.getInvoice(invoiceId)).toBeNull();
      expect(await store.listLineItems(invoiceId)).toEqual([]);
      expect(await store.listTaxSavings()).toEqual([]);
      expect(await store.getSetting('rate_rules')).toBeNull();
      expect(await store.getCompanyProfile()).toBeNull();
      expect(await store.ytdByClient(2026)).toEqual([]);
      expect(await store.yearTotals(2026)).toEqual({ invoiced: 0, paid: 0, outstanding: 0 });
      expect(await store.nextInvoiceNumber()).toBe('INV-0001');

      // Writes aimed at Alice's rows reach none of them.
      await store.saveClient(clientInput('Taken'), clientId);
      await store.setShowStatus(showId, 'invoiced');
      await store.setInvoiceStatus(invoiceId, 'draft');
      await store.deleteShow(showId);
      await store.deleteInvoice(invoiceId);
      // A record of Bob's cannot point at Alice's.
      await expect(store.saveShow(showInput(clientId, 'Borrowed client'))).rejects.toThrow(
        /violates foreign key constraint "shows_client_fkey"/,
      );

      // Bob's own settings and profile live beside Alice's under the same key.
      await store.setSetting('rate_rules', 'bob');
      await store.saveCompanyProfile(distinctProfile({ business_name: 'Bob LLC' }));
      expect(await store.getSetting('rate_rules')).toBe('bob');
      expect((await store.getCompanyProfile())!.business_name).toBe('Bob LLC');
    } finally {
      await signOut();
      await signIn(ALICE);
    }
    expect(await stored('select * from shows')).toEqual(aliceRows);
    expect((await store.getInvoice(invoiceId))!.status).toBe('paid');
    expect(await store.listLineItems(invoiceId)).toHaveLength(1);
    expect((await store.listClients())[0].company).toBe('Alice Co');
    expect(await store.getSetting('rate_rules')).toBe('alice');
    expect(await store.nextInvoiceNumber()).toBe('INV-0005');
    expect(await count('settings', bobId)).toBe(1);
  });
});

describe('not signed in', () => {
  test('writes that name the user fail with "Not signed in" and send nothing to the table; reads fail', async () => {
    await signOut();
    try {
      await expect(cloud.currentUserId()).rejects.toThrow(cloud.NOT_SIGNED_IN);
      const before = service.requests.length;
      await expect(store.setSetting('k', 'v')).rejects.toThrow(cloud.NOT_SIGNED_IN);
      await expect(store.saveCompanyProfile(distinctProfile())).rejects.toThrow(cloud.NOT_SIGNED_IN);
      expect(service.requests.slice(before).filter((r) => r.path.startsWith('/rest/'))).toEqual([]);
      // Without a user the service answers no table at all.
      await expect(store.listClients()).rejects.toThrow('permission denied for table clients');
      await expect(store.nextInvoiceNumber()).rejects.toThrow('permission denied for table company_profile');
    } finally {
      await signIn(ALICE);
    }
  });
});
