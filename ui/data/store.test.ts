import { afterAll, beforeAll, describe, expect, test, vi } from 'vitest';

// The page as the desktop serves it: the shell's IPC object is there before any module loads, so
// `activeStore` is the local store. Every call below goes to the real SQL layer of a test host.
vi.hoisted(() => {
  (globalThis as { window?: unknown }).window = {
    __LARKSPAN_IPC__: { invoke: () => Promise.reject('the test transport is not installed') },
  };
});

import { startTestHost, type TestHost } from '../test/testHost';
import { setInvoke, type Invoke } from './ipc';
import { localStore as store, resetDatabaseHandleForTests } from './store';
import { activeStore } from './active';
import * as data from './index';
import { todayISO } from './dates';
import { loadProfile, loadRateRules, loadSmtpConfig, saveProfile, saveRateRules, saveSmtpConfig } from './settings';
import { defaultRateRules } from '../billing/rules';
import type { CompanyProfile } from './types';
import {
  PROFILE_FIELDS,
  clientInput as client,
  distinctProfile as profile,
  expenseInput as expense,
  invoiceHeader as header,
  lineInput as line,
  roleInput as role,
  showInput as show,
  shiftInput as shift,
} from '../test/records';

// ---- a fresh host (so a fresh database file) per group ----

let host: TestHost;
let calls: string[] = [];

/** Starts a host with an empty data folder for the enclosing group and routes every call to it. */
function freshDatabase(): void {
  beforeAll(async () => {
    host = await startTestHost();
    calls = [];
    const counting: Invoke = (cmd, args, options) => {
      calls.push(cmd);
      return host.invoke(cmd, args, options);
    };
    setInvoke(counting);
    resetDatabaseHandleForTests();
  });
  afterAll(async () => {
    setInvoke(null);
    await host.stop();
  });
}

afterAll(() => {
  delete (globalThis as { window?: unknown }).window;
});

// Reads the database directly through the layer, to see what an operation really stored.
const rows = <T = Record<string, unknown>>(query: string, values: unknown[] = []) => host.select<T>(query, values);
async function count(table: string): Promise<number> {
  return (await rows<{ n: number }>(`SELECT COUNT(*) AS n FROM ${table}`))[0].n;
}
async function lastId(table: string): Promise<number> {
  return (await rows<{ id: number }>(`SELECT MAX(id) AS id FROM ${table}`))[0].id;
}
const sql = (query: string, values: unknown[] = []) => host.execute(query, values);

// ---- fixtures stored through the store ----

async function addClient(company: string, extra: Partial<Parameters<typeof client>[1]> = {}): Promise<number> {
  await store.saveClient(client(company, extra));
  return lastId('clients');
}

async function addRole(name: string): Promise<number> {
  await store.saveRole(role(name));
  return lastId('roles');
}

// ---- the database handle ----

describe('opening the database', () => {
  freshDatabase();

  test('the first operation loads the database once; later ones reuse the handle', async () => {
    calls.length = 0;
    expect(await store.listClients()).toEqual([]);
    expect(await store.listRoles()).toEqual([]);
    await store.getSetting('nothing');
    expect(calls).toEqual(['plugin:sql|load', 'plugin:sql|select', 'plugin:sql|select', 'plugin:sql|select']);
  });

  test('a failed load fails the operation with its text and is tried again by the next one', async () => {
    resetDatabaseHandleForTests();
    let loads = 0;
    setInvoke((cmd, args, options) => {
      calls.push(cmd);
      if (cmd === 'plugin:sql|load' && ++loads === 1) return Promise.reject('invalid connection url: nope');
      return host.invoke(cmd, args, options);
    });
    calls.length = 0;
    await expect(store.listShows()).rejects.toBe('invalid connection url: nope');
    expect(await store.listShows()).toEqual([]);
    expect(await store.listInvoices()).toEqual([]);
    expect(calls).toEqual(['plugin:sql|load', 'plugin:sql|load', 'plugin:sql|select', 'plugin:sql|select']);
    expect(loads).toBe(2);
  });

  test('operations issued together before the first answer share one load', async () => {
    resetDatabaseHandleForTests();
    calls.length = 0;
    await Promise.all([store.listShows(), store.listClients(), store.getSetting('x')]);
    expect(calls.filter((c) => c === 'plugin:sql|load')).toHaveLength(1);
  });

  // The window hands calls over in order and the host holds one behind a load still running; the
  // transport here plays that part over the test host, so each call reaches it after the one before.
  describe('where the host takes calls in order', () => {
    function inOrderTransport(loadFails: boolean) {
      const sent: { cmd: string; db: unknown; loadAnswered: boolean }[] = [];
      let loadAnswered = false;
      let before: Promise<unknown> = Promise.resolve();
      let loadFailure: string | null = null;
      const invoke: Invoke = (cmd, args, options) => {
        sent.push({ cmd, db: (args as { db?: unknown }).db, loadAnswered });
        const heldBehindLoad = !loadAnswered;
        const answer = before.then(() => {
          if (cmd === 'plugin:sql|load' && loadFails) {
            loadFailure = 'invalid connection url: nope';
            return Promise.reject(loadFailure);
          }
          // As the host does: a call held behind a load that failed fails with the load's text.
          if (heldBehindLoad && loadFailure !== null) return Promise.reject(loadFailure);
          return host.invoke(cmd, args, options);
        });
        before = answer.catch(() => undefined);
        if (cmd === 'plugin:sql|load') {
          answer.then(
            () => (loadAnswered = true),
            () => (loadAnswered = true),
          );
        }
        return answer;
      };
      return { sent, invoke };
    }

    test.each([
      ['loads', false],
      ['fails', true],
    ])('the first reads leave with the load, not after its answer, when it %s', async (_, loadFails) => {
      resetDatabaseHandleForTests();
      const t = inOrderTransport(loadFails);
      setInvoke(t.invoke, { inOrder: true });
      try {
        const reads = Promise.allSettled([store.listClients(), store.getSetting('nothing')]);
        expect(t.sent.map((c) => c.cmd)).toEqual(['plugin:sql|load', 'plugin:sql|select', 'plugin:sql|select']);
        expect(t.sent.every((c) => c.db === 'sqlite:larkspan.db' && !c.loadAnswered)).toBe(true);
        const [clients, setting] = await reads;
        if (loadFails) {
          expect(clients).toEqual({ status: 'rejected', reason: 'invalid connection url: nope' });
          expect(setting).toEqual({ status: 'rejected', reason: 'invalid connection url: nope' });
          // The next operation loads again.
          setInvoke(host.invoke, { inOrder: true });
          expect(await store.listClients()).toEqual([]);
        } else {
          expect(clients).toEqual({ status: 'fulfilled', value: [] });
          expect(setting).toEqual({ status: 'fulfilled', value: null });
        }
      } finally {
        setInvoke(host.invoke);
      }
    });
  });

  test('the pages get the local store inside the desktop app', () => {
    expect(activeStore()).toBe(store);
    expect(Object.keys(store)).toHaveLength(37);
    expect(Object.isFrozen(store)).toBe(true);
  });

  test('the pages reach the 33 record operations as free functions, and the settings ones not at all', async () => {
    const exported = Object.keys(data).filter((name) => name in store);
    const hidden = ['getSetting', 'setSetting', 'getCompanyProfile', 'saveCompanyProfile'];
    expect(exported.sort()).toEqual(
      Object.keys(store)
        .filter((name) => !hidden.includes(name))
        .sort(),
    );
    await store.saveClient({ ...client('Free Function Co') });
    expect((await data.listClients()).map((c) => c.company)).toContain('Free Function Co');
  });
});

// ---- settings and profile ----

describe('settings and the business profile', () => {
  freshDatabase();

  test('a setting is null until set, then holds the last value written', async () => {
    expect(await store.getSetting('rate_rules')).toBeNull();
    await store.setSetting('rate_rules', '{"dayHours":12}');
    await store.setSetting('rate_rules', '{"dayHours":8}');
    expect(await store.getSetting('rate_rules')).toBe('{"dayHours":8}');
    expect(await count('settings')).toBe(1);
  });

  test('rate rules and e-mail settings round-trip through the database', async () => {
    await sql('DELETE FROM settings');
    expect(await loadRateRules()).toEqual(defaultRateRules);
    expect(await loadSmtpConfig()).toBeNull();

    const rules = { ...defaultRateRules, otMultiplier: 1.75 };
    await saveRateRules(rules);
    expect(await loadRateRules()).toEqual(rules);

    const config = {
      host: 'smtp.example.com',
      port: 465,
      username: 'crew',
      from_name: 'Sam',
      from_email: 'sam@example.com',
    };
    await saveSmtpConfig(config);
    const loaded = await loadSmtpConfig();
    expect(loaded).toEqual(config);
    expect(loaded!.port).toBe(465);
  });

  test('no profile until the first save; then every field reads back in column order', async () => {
    expect(await store.getCompanyProfile()).toBeNull();
    expect(await loadProfile()).toBeNull();

    const saved = profile();
    await saveProfile(saved);
    const row = await loadProfile();
    expect(row).toEqual({ id: 1, ...saved });
    expect(Object.keys(row!)).toEqual(['id', ...PROFILE_FIELDS]);
  });

  test('saving again updates the one row; the record id is not read', async () => {
    await saveProfile(profile({ id: 7, business_name: 'Second Name', payment_terms_days: 15 }));
    expect(await count('company_profile')).toBe(1);
    const row = await store.getCompanyProfile();
    expect(row).toMatchObject({ id: 1, business_name: 'Second Name', payment_terms_days: 15 });
  });

  test('a profile that lacks a field is refused whole, and the stored one stays', async () => {
    const incomplete = profile({ business_name: 'Broken' }) as Partial<CompanyProfile>;
    delete incomplete.invoice_footer;
    await expect(store.saveCompanyProfile(incomplete as CompanyProfile)).rejects.toMatch(
      /NOT NULL constraint failed: company_profile\.invoice_footer/,
    );
    expect((await store.getCompanyProfile())!.business_name).toBe('Second Name');
  });

  test.each([
    ['a higher counter', 40],
    ['a lower counter', 5],
    ['an equal counter', 31],
    ['an emptied field (0)', 0],
  ])('saving over stored counter 31: %s is stored as given', async (_, given) => {
    await sql('DELETE FROM company_profile');
    await saveProfile(profile({ business_name: 'Before', next_invoice_number: 31 }));
    await saveProfile(profile({ business_name: 'After', invoice_prefix: 'B-', next_invoice_number: given }));
    expect(await store.getCompanyProfile()).toMatchObject({
      business_name: 'After',
      invoice_prefix: 'B-',
      next_invoice_number: given,
    });
    expect(await count('company_profile')).toBe(1);
  });

  test('the first save stores the counter as given', async () => {
    await sql('DELETE FROM company_profile');
    await saveProfile(profile({ next_invoice_number: 0 }));
    expect((await store.getCompanyProfile())!.next_invoice_number).toBe(0);
  });
});

describe('next invoice number', () => {
  freshDatabase();

  test('without a profile it is INV-0001 every time and the database is unchanged', async () => {
    for (let i = 0; i < 3; i++) expect(await store.nextInvoiceNumber()).toBe('INV-0001');
    expect(await count('company_profile')).toBe(0);
  });

  test.each([
    ['INV-', 1, 'INV-0001'],
    ['INV-', 7, 'INV-0007'],
    ['', 42, '0042'],
    ['INV-', 9999, 'INV-9999'],
    ['INV-', 10000, 'INV-10000'],
    ['INV-', 12345, 'INV-12345'],
    ['2026/', 3, '2026/0003'],
  ])('prefix %j and counter %i give %s and raise the counter', async (prefix, counter, expected) => {
    await sql('DELETE FROM company_profile');
    await store.saveCompanyProfile(profile({ invoice_prefix: prefix, next_invoice_number: counter }));
    expect(await store.nextInvoiceNumber()).toBe(expected);
    expect((await store.getCompanyProfile())!.next_invoice_number).toBe(counter + 1);
  });

  test('calls made at once each take their own number', async () => {
    await sql('DELETE FROM company_profile');
    await store.saveCompanyProfile(profile({ invoice_prefix: 'C-', next_invoice_number: 1 }));
    const taken = await Promise.all(Array.from({ length: 20 }, () => store.nextInvoiceNumber()));
    expect(new Set(taken).size).toBe(20);
    expect([...taken].sort()).toEqual(Array.from({ length: 20 }, (_, i) => `C-${String(i + 1).padStart(4, '0')}`));
    expect((await store.getCompanyProfile())!.next_invoice_number).toBe(21);
  });

  test('consecutive calls hand out consecutive numbers', async () => {
    await sql('DELETE FROM company_profile');
    await store.saveCompanyProfile(profile({ invoice_prefix: 'L-', next_invoice_number: 98 }));
    expect([await store.nextInvoiceNumber(), await store.nextInvoiceNumber(), await store.nextInvoiceNumber()]).toEqual(
      ['L-0098', 'L-0099', 'L-0100'],
    );
  });
});

// ---- clients and roles ----

describe('clients', () => {
  freshDatabase();

  test.each([
    ['id 0', 0],
    ['id null', null],
    ['no id', undefined],
  ])('saving with %s inserts a new client', async (_, id) => {
    const before = await count('clients');
    await store.saveClient(client(`Insert ${String(id)}`), id);
    expect(await count('clients')).toBe(before + 1);
    const saved = (await store.listClients()).find((c) => c.company === `Insert ${String(id)}`)!;
    expect(saved).toMatchObject({ ...client(`Insert ${String(id)}`), archived: 0 });
    expect(saved.created_at).toMatch(/^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}$/);
  });

  test('saving with an id updates that client only, reading the eleven fields and nothing else', async () => {
    const a = await addClient('Alpha Audio');
    const b = await addClient('Beta Lights');
    const edited = {
      ...client('Alpha AV', { logo_data: 'data:image/png;base64,AAAA', city: 'Reno' }),
      archived: 1,
      id: b,
    };
    await store.saveClient(edited, a);
    const all = await store.listClients(true);
    expect(all.find((c) => c.id === a)).toMatchObject({
      ...client('Alpha AV', { logo_data: 'data:image/png;base64,AAAA', city: 'Reno' }),
      archived: 0,
    });
    expect(all.find((c) => c.id === b)).toMatchObject(client('Beta Lights'));
  });

  test("a client without a company name is refused with the layer's text", async () => {
    const before = await count('clients');
    await expect(store.saveClient({ ...client('x'), company: undefined as unknown as string })).rejects.toBe(
      'error returned from database: (code: 1299) NOT NULL constraint failed: clients.company',
    );
    expect(await count('clients')).toBe(before);
  });

  test('sorted by name with ASCII case folded; a non-ASCII first letter after every ASCII one', async () => {
    await sql('DELETE FROM clients');
    for (const name of ['beta', 'Émile Events', 'ACME', 'Zeta', 'acme', 'alpha', 'Øresund Sound', '9 Lives']) {
      await store.saveClient(client(name));
    }
    const names = (await store.listClients()).map((c) => c.company);
    expect(new Set(names.slice(1, 3))).toEqual(new Set(['ACME', 'acme']));
    expect(names.filter((n) => n.toLowerCase() !== 'acme')).toEqual([
      '9 Lives',
      'alpha',
      'beta',
      'Zeta',
      'Émile Events',
      'Øresund Sound',
    ]);
  });

  test('archiving hides a client from the plain list, keeps it in the full one, and stores 1 and 0', async () => {
    const id = await addClient('Gamma Staging');
    await store.setClientArchived(id, true);
    expect((await rows('SELECT archived FROM clients WHERE id=$1', [id]))[0]).toEqual({ archived: 1 });
    expect((await store.listClients()).map((c) => c.id)).not.toContain(id);
    expect((await store.listClients(true)).map((c) => c.id)).toContain(id);
    await store.setClientArchived(id, false);
    expect((await rows('SELECT archived FROM clients WHERE id=$1', [id]))[0]).toEqual({ archived: 0 });
    expect((await store.listClients()).map((c) => c.id)).toContain(id);
  });
});

describe('roles', () => {
  freshDatabase();

  test('insert, update and an empty half-day rate', async () => {
    await store.saveRole(role('Stagehand', 350, 200), 0);
    const id = await lastId('roles');
    expect(await store.listRoles()).toMatchObject([
      { id, name: 'Stagehand', description: 'Stagehand duties', day_rate: 350, half_day_rate: 200, archived: 0 },
    ]);
    await store.saveRole({ name: 'Stagehand Lead', description: '', day_rate: 412.5, half_day_rate: null }, id);
    expect(await store.listRoles()).toMatchObject([
      { id, name: 'Stagehand Lead', description: '', day_rate: 412.5, half_day_rate: null },
    ]);
    expect(await count('roles')).toBe(1);
  });

  test('a day rate that is not a finite number is refused', async () => {
    await expect(store.saveRole(role('Broken', Number.NaN))).rejects.toMatch(
      /NOT NULL constraint failed: roles\.day_rate/,
    );
    await expect(store.saveRole(role('Broken', Number.POSITIVE_INFINITY))).rejects.toMatch(
      /NOT NULL constraint failed: roles\.day_rate/,
    );
    expect((await store.listRoles(true)).map((r) => r.name)).not.toContain('Broken');
  });

  test('sorted by name, case folded; archived roles only in the full list', async () => {
    await sql('DELETE FROM roles');
    for (const name of ['video', 'A1', 'Camera Op', 'a2']) await store.saveRole(role(name));
    const a2 = (await store.listRoles()).find((r) => r.name === 'a2')!.id;
    expect((await store.listRoles()).map((r) => r.name)).toEqual(['A1', 'a2', 'Camera Op', 'video']);
    await store.setRoleArchived(a2, true);
    expect((await store.listRoles()).map((r) => r.name)).toEqual(['A1', 'Camera Op', 'video']);
    expect((await store.listRoles(true)).find((r) => r.id === a2)!.archived).toBe(1);
    await store.setRoleArchived(a2, false);
    expect((await store.listRoles()).map((r) => r.name)).toContain('a2');
  });
});

// ---- shows, days and expenses ----

describe('shows, days and expenses', () => {
  freshDatabase();
  let clientId: number;
  let roleId: number;

  beforeAll(async () => {
    clientId = await addClient('Tour Co');
    roleId = await addRole('A1');
  });

  test('a new show answers its id and starts open with no per diem; an update answers the given id', async () => {
    const id = await store.saveShow(show(clientId, 'Spring Tour', { po_number: 'PO-1' }));
    expect(id).toBe(await lastId('shows'));
    expect(await store.getShow(id)).toMatchObject({
      ...show(clientId, 'Spring Tour', { po_number: 'PO-1' }),
      id,
      status: 'open',
      per_diem_rate: 0,
    });

    const other = await addClient('Other Co');
    expect(await store.saveShow(show(other, 'Spring Tour 2026', { venue: 'Dome', notes: 'load-in 6am' }), id)).toBe(id);
    expect(await store.getShow(id)).toMatchObject({
      ...show(other, 'Spring Tour 2026', { venue: 'Dome', notes: 'load-in 6am' }),
      status: 'open',
    });
  });

  test('status, per diem and PO number change one field each', async () => {
    const id = await store.saveShow(show(clientId, 'Fall Tour'));
    await store.setShowStatus(id, 'invoiced');
    await store.setShowPerDiem(id, 65.5);
    await store.setShowPo(id, 'PO-99');
    expect(await store.getShow(id)).toMatchObject({
      ...show(clientId, 'Fall Tour'),
      status: 'invoiced',
      per_diem_rate: 65.5,
      po_number: 'PO-99',
    });
  });

  test('a show for a client that does not exist is refused', async () => {
    const before = await count('shows');
    await expect(store.saveShow(show(987654, 'Ghost'))).rejects.toMatch(/FOREIGN KEY constraint failed/);
    expect(await count('shows')).toBe(before);
  });

  test('shows list newest first', async () => {
    await sql('DELETE FROM shows');
    const older = await store.saveShow(show(clientId, 'Older'));
    const newer = await store.saveShow(show(clientId, 'Newer'));
    const newest = await store.saveShow(show(clientId, 'Newest'));
    // Rows made in the same second: spread their creation times so the order is defined.
    await sql("UPDATE shows SET created_at = '2026-01-01 10:00:00' WHERE id=$1", [older]);
    await sql("UPDATE shows SET created_at = '2026-02-01 10:00:00' WHERE id=$1", [newer]);
    await sql("UPDATE shows SET created_at = '2026-03-01 10:00:00' WHERE id=$1", [newest]);
    expect((await store.listShows()).map((s) => s.name)).toEqual(['Newest', 'Newer', 'Older']);
  });

  test('days: stored in clock-in order; an update keeps the day on its show; delete removes one', async () => {
    const showId = await store.saveShow(show(clientId, 'Days Show'));
    const otherShow = await store.saveShow(show(clientId, 'Another Show'));
    await store.saveShift(shift(showId, roleId, '2026-03-07'));
    await store.saveShift(
      shift(showId, roleId, '2026-03-05', {
        day_type: 'travel_full',
        in_time: '2026-03-05T00:00:00',
        out_time: '2026-03-05T00:00:00',
        lunch_hours: 0,
        dinner_hours: 0,
      }),
    );
    await store.saveShift(shift(showId, roleId, '2026-03-06', { out_time: '2026-03-07T02:00:00', notes: 'overnight' }));
    const days = await store.listShifts(showId);
    expect(days.map((d) => d.in_time)).toEqual(['2026-03-05T00:00:00', '2026-03-06T08:00:00', '2026-03-07T08:00:00']);
    expect(days[0]).toMatchObject({ show_id: showId, role_id: roleId, day_type: 'travel_full', lunch_hours: 0 });
    expect(days[1]).toMatchObject({
      out_time: '2026-03-07T02:00:00',
      notes: 'overnight',
      lunch_hours: 1,
      dinner_hours: 0.5,
    });

    const role2 = await addRole('A2');
    await store.saveShift(
      shift(otherShow, role2, '2026-03-08', { day_type: 'travel_half', lunch_hours: 0.75, notes: 'moved' }),
      days[2].id,
    );
    const [moved] = (await store.listShifts(showId)).filter((d) => d.id === days[2].id);
    expect(moved).toMatchObject({
      show_id: showId,
      role_id: role2,
      in_time: '2026-03-08T08:00:00',
      day_type: 'travel_half',
      lunch_hours: 0.75,
      notes: 'moved',
    });
    expect(await store.listShifts(otherShow)).toEqual([]);

    await store.deleteShift(days[0].id);
    expect((await store.listShifts(showId)).map((d) => d.id)).toEqual([days[1].id, days[2].id]);
  });

  test('expenses: by date then id; an update keeps the show; delete removes one', async () => {
    const showId = await store.saveShow(show(clientId, 'Expense Show'));
    const otherShow = await store.saveShow(show(clientId, 'Expense Show 2'));
    await store.saveExpense(expense(showId, '2026-03-06', 120.4, { category: 'hotel' }));
    await store.saveExpense(
      expense(showId, '2026-03-05', 310, { category: 'flight', receipt_data: 'data:image/jpeg;base64,/9j/' }),
    );
    await store.saveExpense(expense(showId, '2026-03-06', 22.75, { category: 'ground', note: 'taxi' }));
    await store.saveExpense(expense(showId, '', 5, { category: 'misc' }));
    const list = await store.listExpenses(showId);
    expect(list.map((e) => [e.expense_date, e.amount])).toEqual([
      ['', 5],
      ['2026-03-05', 310],
      ['2026-03-06', 120.4],
      ['2026-03-06', 22.75],
    ]);
    expect(list[1]).toMatchObject({ show_id: showId, category: 'flight', receipt_data: 'data:image/jpeg;base64,/9j/' });

    await store.saveExpense(
      expense(otherShow, '2026-03-01', 99.99, { category: 'misc', note: 'gaff tape' }),
      list[3].id,
    );
    const updated = (await store.listExpenses(showId)).find((e) => e.id === list[3].id)!;
    expect(updated).toMatchObject({
      show_id: showId,
      category: 'misc',
      note: 'gaff tape',
      amount: 99.99,
      expense_date: '2026-03-01',
    });
    expect(await store.listExpenses(otherShow)).toEqual([]);

    await store.deleteExpense(list[0].id);
    expect((await store.listExpenses(showId)).map((e) => e.id)).not.toContain(list[0].id);
    expect(await store.listExpenses(showId)).toHaveLength(3);
  });

  test('deleting a show without an invoice removes its days and expenses with it', async () => {
    const showId = await store.saveShow(show(clientId, 'Doomed'));
    const keep = await store.saveShow(show(clientId, 'Kept'));
    for (const id of [showId, keep]) {
      await store.saveShift(shift(id, roleId, '2026-05-01'));
      await store.saveShift(shift(id, roleId, '2026-05-02'));
      await store.saveExpense(expense(id, '2026-05-01', 40));
    }
    await store.deleteShow(showId);
    expect(await store.getShow(showId)).toBeNull();
    expect(await rows('SELECT id FROM shifts WHERE show_id=$1', [showId])).toEqual([]);
    expect(await rows('SELECT id FROM expenses WHERE show_id=$1', [showId])).toEqual([]);
    expect(await store.listShifts(keep)).toHaveLength(2);
    expect(await store.listExpenses(keep)).toHaveLength(1);
  });

  test('deleting a show that an invoice refers to fails and removes nothing', async () => {
    const showId = await store.saveShow(show(clientId, 'Invoiced Show'));
    await store.saveShift(shift(showId, roleId, '2026-06-01'));
    await store.saveExpense(expense(showId, '2026-06-01', 80));
    await store.createInvoice(header(clientId, { show_id: showId }), [line('Day 1', 500)]);
    await expect(store.deleteShow(showId)).rejects.toBe(
      'error returned from database: (code: 787) FOREIGN KEY constraint failed',
    );
    expect(await store.getShow(showId)).not.toBeNull();
    expect(await store.listShifts(showId)).toHaveLength(1);
    expect(await store.listExpenses(showId)).toHaveLength(1);
  });
});

// ---- invoices ----

describe('invoices', () => {
  freshDatabase();
  let clientId: number;
  let showId: number;

  beforeAll(async () => {
    clientId = await addClient('Invoice Co');
    showId = await store.saveShow(show(clientId, 'Invoice Show'));
  });

  test('create: totals are the rounded sum, line amounts as given, defaults filled in, a draft', async () => {
    const id = await store.createInvoice(header(clientId, { show_id: showId }), [
      line('Day 1', 0.1),
      line('Day 2', 0.2),
    ]);
    expect(id).toBe(await lastId('invoices'));
    expect(await store.getInvoice(id)).toMatchObject({
      ...header(clientId, { show_id: showId }),
      id,
      status: 'draft',
      subtotal: 0.3,
      total: 0.3,
      paid_date: null,
      pay_link: '',
    });
    const lines = await store.listLineItems(id);
    expect(lines.map((l) => l.amount)).toEqual([0.1, 0.2]);
    expect(lines).toMatchObject([
      {
        invoice_id: id,
        description: 'Day 1',
        quantity: 1,
        unit: 'day',
        rate: 0.1,
        sort_order: 0,
        section: 'labor',
        detail: '',
        role_name: '',
        time_range: '',
        hours: null,
      },
      {
        invoice_id: id,
        description: 'Day 2',
        sort_order: 1,
        section: 'labor',
        detail: '',
        role_name: '',
        time_range: '',
        hours: null,
      },
    ]);
  });

  test('create: given line fields are stored, null ones take the defaults, lines keep list order', async () => {
    const id = await store.createInvoice(header(clientId), [
      line('Hotel', 120.4, { section: 'expense', unit: 'flat', detail: 'Receipt attached' }),
      line('Day 1 — A1', 675, {
        section: 'labor',
        role_name: 'A1',
        time_range: '8:00 AM – 11:00 PM',
        hours: 14.5,
        quantity: 1,
        rate: 500,
      }),
      line('Per diem', 130, {
        section: 'per_diem',
        unit: 'days',
        quantity: 2,
        rate: 65,
        detail: null,
        role_name: null,
        time_range: null,
        hours: null,
      }),
    ]);
    expect(await store.listLineItems(id)).toMatchObject([
      {
        description: 'Hotel',
        section: 'expense',
        unit: 'flat',
        detail: 'Receipt attached',
        sort_order: 0,
        hours: null,
      },
      {
        description: 'Day 1 — A1',
        role_name: 'A1',
        time_range: '8:00 AM – 11:00 PM',
        hours: 14.5,
        rate: 500,
        sort_order: 1,
      },
      {
        description: 'Per diem',
        section: 'per_diem',
        unit: 'days',
        quantity: 2,
        rate: 65,
        detail: '',
        role_name: '',
        time_range: '',
        sort_order: 2,
      },
    ]);
    expect((await store.getInvoice(id))!.total).toBe(925.4);
    expect((await store.getInvoice(id))!.show_id).toBeNull();
  });

  test('create: totals are rounded to cents once, from the unrounded sum', async () => {
    const id = await store.createInvoice(header(clientId), [line('a', 0.004), line('b', 0.004), line('c', 0.004)]);
    expect(await store.getInvoice(id)).toMatchObject({ subtotal: 0.01, total: 0.01 });
    expect((await store.listLineItems(id)).map((l) => l.amount)).toEqual([0.004, 0.004, 0.004]);
  });

  // Every row of the invoice tables and the row-id counters: what "exactly as before" compares.
  const snapshot = async () => [
    await rows('SELECT * FROM invoices ORDER BY id'),
    await rows('SELECT * FROM invoice_line_items ORDER BY id'),
    await rows('SELECT * FROM sqlite_sequence ORDER BY name'),
  ];
  const forty = (tag: string, refusedAt = -1) =>
    Array.from({ length: 40 }, (_, i) =>
      line(i === refusedAt ? 'refused' : `${tag} ${i}`, 10 + i, { section: i < 30 ? 'labor' : 'expense' }),
    );

  test.each([
    [
      'create',
      "BEFORE INSERT ON invoice_line_items WHEN NEW.description = 'refused'",
      (id: number) => store.createInvoice(header(clientId), forty('new', 20)).then(() => id),
    ],
    [
      'update',
      "BEFORE INSERT ON invoice_line_items WHEN NEW.description = 'refused'",
      (id: number) =>
        store.updateInvoice(id, header(clientId, { invoice_number: 'INV-0999', notes: 'edited' }), forty('new', 20)),
    ],
    // The lines go first; the invoice's own row is what is refused.
    ['delete', 'BEFORE DELETE ON invoices', (id: number) => store.deleteInvoice(id)],
  ])('a failure in the middle of %s leaves every invoice exactly as before', async (_, when, operation) => {
    const id = await store.createInvoice(header(clientId, { show_id: showId }), forty('old'));
    const before = await snapshot();
    await sql(`CREATE TRIGGER injected ${when} BEGIN SELECT RAISE(ABORT, 'injected failure'); END`);
    try {
      await expect(operation(id)).rejects.toBe('error returned from database: (code: 1811) injected failure');
      expect(await snapshot()).toEqual(before);
    } finally {
      await sql('DROP TRIGGER injected');
    }
  });

  test('an invoice of 40 lines is one call to the host to create, to update and to delete', async () => {
    await store.listInvoices(); // the handle is loaded
    calls.length = 0;
    const id = await store.createInvoice(header(clientId), forty('a'));
    await store.updateInvoice(id, header(clientId), forty('b'));
    await store.deleteInvoice(id);
    expect(calls).toEqual(['plugin:sql|batch', 'plugin:sql|batch', 'plugin:sql|batch']);
  });

  test('create answers its own id, also when other invoices exist and a line was stored last', async () => {
    const first = await store.createInvoice(header(clientId), forty('x'));
    const second = await store.createInvoice(header(clientId, { invoice_number: 'INV-0002' }), forty('y'));
    expect(second).toBe(first + 1);
    expect(
      (await store.listLineItems(second)).map((l) => [l.invoice_id, l.description, l.sort_order]).slice(38),
    ).toEqual([
      [second, 'y 38', 38],
      [second, 'y 39', 39],
    ]);
  });

  test('an invoice for a client that does not exist is refused and stores no lines', async () => {
    const invoices = await count('invoices');
    const lines = await count('invoice_line_items');
    await expect(store.createInvoice(header(424242), [line('a', 1)])).rejects.toMatch(/FOREIGN KEY constraint failed/);
    expect(await count('invoices')).toBe(invoices);
    expect(await count('invoice_line_items')).toBe(lines);
  });

  test('update with no lines leaves none and zero totals; status, pay link, paid date, client and show survive', async () => {
    const id = await store.createInvoice(header(clientId, { show_id: showId }), [line('a', 100), line('b', 50)]);
    await store.setInvoicePayLink(id, 'https://pay.example.com/abc');
    await store.setInvoiceStatus(id, 'paid', '2026-03-20');
    const other = await addClient('Other Client');
    await store.updateInvoice(
      id,
      header(other, {
        show_id: null,
        invoice_number: 'INV-0100',
        issue_date: '2026-03-06',
        due_date: '2026-04-05',
        notes: 'Re: edited',
        po_number: 'PO-8',
      }),
      [],
    );
    expect(await store.listLineItems(id)).toEqual([]);
    expect(await store.getInvoice(id)).toMatchObject({
      invoice_number: 'INV-0100',
      issue_date: '2026-03-06',
      due_date: '2026-04-05',
      notes: 'Re: edited',
      po_number: 'PO-8',
      subtotal: 0,
      total: 0,
      status: 'paid',
      paid_date: '2026-03-20',
      pay_link: 'https://pay.example.com/abc',
      client_id: clientId,
      show_id: showId,
    });
  });

  test('update replaces the lines with new ones numbered from 0, and leaves other invoices alone', async () => {
    const id = await store.createInvoice(header(clientId), [line('a', 1), line('b', 2), line('c', 3)]);
    const neighbour = await store.createInvoice(header(clientId), [line('n', 9)]);
    const oldIds = (await store.listLineItems(id)).map((l) => l.id);
    await store.updateInvoice(id, header(clientId), [line('c', 3.335), line('a', 1.1)]);
    const lines = await store.listLineItems(id);
    expect(lines.map((l) => [l.description, l.sort_order, l.amount])).toEqual([
      ['c', 0, 3.335],
      ['a', 1, 1.1],
    ]);
    expect(lines.some((l) => oldIds.includes(l.id))).toBe(false);
    expect((await store.getInvoice(id))!.total).toBe(4.44);
    expect((await store.listLineItems(neighbour)).map((l) => l.description)).toEqual(['n']);
  });

  test.each<[string, 'draft' | 'sent' | 'paid', string | undefined, string | null]>([
    ['paid with a date: that date', 'paid', '2026-02-14', '2026-02-14'],
    ['sent: no paid date', 'sent', undefined, null],
    ['draft: no paid date', 'draft', '2026-02-14', null],
  ])('status %s', async (_, status, date, expected) => {
    const id = await store.createInvoice(header(clientId), [line('a', 1)]);
    await store.setInvoiceStatus(id, 'paid', '2020-01-01');
    await store.setInvoiceStatus(id, status, date);
    expect(await store.getInvoice(id)).toMatchObject({ status, paid_date: expected });
  });

  test("status paid without a date stores today's local date", async () => {
    const id = await store.createInvoice(header(clientId), [line('a', 1)]);
    const before = todayISO();
    await store.setInvoiceStatus(id, 'paid');
    const after = todayISO();
    const { paid_date } = (await store.getInvoice(id))!;
    expect([before, after]).toContain(paid_date);
  });

  test('delete removes the invoice and its lines only', async () => {
    const gone = await store.createInvoice(header(clientId), [line('a', 1), line('b', 2)]);
    const kept = await store.createInvoice(header(clientId), [line('k', 3)]);
    await store.deleteInvoice(gone);
    expect(await store.getInvoice(gone)).toBeNull();
    expect(await rows('SELECT id FROM invoice_line_items WHERE invoice_id=$1', [gone])).toEqual([]);
    expect(await store.listLineItems(kept)).toHaveLength(1);
  });

  test('invoices list newest first by creation, not by issue date', async () => {
    await sql('DELETE FROM invoice_line_items');
    await sql('DELETE FROM invoices');
    const first = await store.createInvoice(header(clientId, { invoice_number: 'A', issue_date: '2026-12-01' }), []);
    const second = await store.createInvoice(header(clientId, { invoice_number: 'B', issue_date: '2026-01-01' }), []);
    await sql("UPDATE invoices SET created_at = '2026-01-01 09:00:00' WHERE id=$1", [first]);
    await sql("UPDATE invoices SET created_at = '2026-01-02 09:00:00' WHERE id=$1", [second]);
    expect((await store.listInvoices()).map((i) => i.invoice_number)).toEqual(['B', 'A']);
  });

  test('shows and invoices made within one second (creation times are whole seconds) list the later one first', async () => {
    await sql('DELETE FROM invoice_line_items');
    await sql('DELETE FROM invoices');
    const names = ['Same 1', 'Same 2', 'Same 3'];
    const shows: number[] = [];
    for (const name of names) {
      shows.push(await store.saveShow(show(clientId, name)));
      await store.createInvoice(header(clientId, { invoice_number: name }), []);
    }
    await sql("UPDATE shows SET created_at = '2026-05-01 10:00:00'");
    await sql("UPDATE invoices SET created_at = '2026-05-01 10:00:00'");
    const newest = [...names].reverse();
    expect((await store.listShows()).filter((s) => shows.includes(s.id)).map((s) => s.name)).toEqual(newest);
    expect((await store.listInvoices()).map((i) => i.invoice_number)).toEqual(newest);
  });
});

// ---- year figures and tax savings ----

describe('year figures', () => {
  freshDatabase();
  let big: number;
  let small: number;
  let idle: number;
  let archived: number;

  beforeAll(async () => {
    big = await addClient('Big Tours');
    small = await addClient('Small Gigs');
    idle = await addClient('Idle Co');
    archived = await addClient('Old Client');

    const invoice = async (client_id: number, issue_date: string, total: number, status: 'draft' | 'sent' | 'paid') => {
      const id = await store.createInvoice(header(client_id, { issue_date }), [line('work', total)]);
      if (status !== 'draft') await store.setInvoiceStatus(id, status, '2026-06-01');
      return id;
    };
    await invoice(big, '2026-01-15', 1000, 'sent');
    await invoice(big, '2026-02-15', 2500.5, 'paid');
    await invoice(big, '2026-12-31', 200.25, 'paid');
    await invoice(big, '2026-03-01', 99999, 'draft');
    await invoice(big, '2025-12-31', 777, 'paid');
    await invoice(small, '2026-07-04', 300, 'paid');
    await invoice(small, '2027-01-01', 50, 'sent');
    await invoice(archived, '2026-05-05', 400, 'paid');
    await invoice(archived, '2026-05-06', 600, 'sent');
    // An issue date cleared to the empty text belongs to no year.
    const cleared = await invoice(small, '2026-08-08', 12345, 'paid');
    await store.updateInvoice(cleared, header(small, { issue_date: '' }), [line('work', 12345)]);
    await store.setClientArchived(archived, true);
  });

  test('by client: every active client, largest invoiced first; drafts in neither sum, sent only in invoiced', async () => {
    expect(await store.ytdByClient(2026)).toEqual([
      { client_id: big, company: 'Big Tours', invoiced: 3700.75, paid: 2700.75 },
      { client_id: small, company: 'Small Gigs', invoiced: 300, paid: 300 },
      { client_id: idle, company: 'Idle Co', invoiced: 0, paid: 0 },
    ]);
  });

  test.each([
    [2026, { invoiced: 5000.75, paid: 3400.75, outstanding: 1600 }],
    [2025, { invoiced: 777, paid: 777, outstanding: 0 }],
    [2027, { invoiced: 50, paid: 0, outstanding: 50 }],
    [1999, { invoiced: 0, paid: 0, outstanding: 0 }],
  ])('totals of %i count archived clients too', async (year, expected) => {
    expect(await store.yearTotals(year)).toEqual(expected);
  });

  test('another year by client gives zero rows for clients with nothing in it', async () => {
    expect(await store.ytdByClient(2025)).toEqual([
      { client_id: big, company: 'Big Tours', invoiced: 777, paid: 777 },
      expect.objectContaining({ invoiced: 0, paid: 0 }),
      expect.objectContaining({ invoiced: 0, paid: 0 }),
    ]);
    expect((await store.ytdByClient(1999)).map((r) => [r.invoiced, r.paid])).toEqual([
      [0, 0],
      [0, 0],
      [0, 0],
    ]);
  });

  test('outstanding is the plain difference, not rounded', async () => {
    await sql('DELETE FROM invoice_line_items');
    await sql('DELETE FROM invoices');
    const a = await store.createInvoice(header(idle, { issue_date: '2030-01-01' }), [line('a', 0.3)]);
    const b = await store.createInvoice(header(idle, { issue_date: '2030-01-02' }), [line('b', 0.1)]);
    const c = await store.createInvoice(header(idle, { issue_date: '2030-01-03' }), [line('c', 0.2)]);
    await store.setInvoiceStatus(a, 'sent');
    await store.setInvoiceStatus(b, 'paid');
    await store.setInvoiceStatus(c, 'paid');
    const totals = await store.yearTotals(2030);
    expect(totals.outstanding).toBe(totals.invoiced - totals.paid);
    expect(totals.outstanding).not.toBe(0.3);
  });
});

describe('tax savings', () => {
  freshDatabase();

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

  test('an entry without an amount is refused', async () => {
    await expect(store.addTaxSavings({ entry_date: '2026-01-01', amount: Number.NaN, note: 'x' })).rejects.toMatch(
      /NOT NULL constraint failed: tax_savings_entries\.amount/,
    );
    expect(await store.listTaxSavings()).toHaveLength(2);
  });
});

describe('ids with no row', () => {
  freshDatabase();

  test('reads answer null or an empty list; updates and deletes succeed and change nothing', async () => {
    const clientId = await addClient('Only Client');
    const showId = await store.saveShow(show(clientId, 'Only Show'));
    const snapshot = async () => ({
      clients: await store.listClients(true),
      shows: await store.listShows(),
      invoices: await store.listInvoices(),
    });
    const before = await snapshot();
    const missing = 999;

    expect(await store.getShow(missing)).toBeNull();
    expect(await store.getInvoice(missing)).toBeNull();
    expect(await store.listShifts(missing)).toEqual([]);
    expect(await store.listExpenses(missing)).toEqual([]);
    expect(await store.listLineItems(missing)).toEqual([]);

    await store.saveClient(client('Nobody'), missing);
    await store.setClientArchived(missing, true);
    await store.saveRole(role('Nobody'), missing);
    await store.setRoleArchived(missing, true);
    expect(await store.saveShow(show(clientId, 'Nobody'), missing)).toBe(missing);
    await store.setShowStatus(missing, 'invoiced');
    await store.setShowPerDiem(missing, 10);
    await store.setShowPo(missing, 'PO');
    await store.saveShift(shift(showId, 1, '2026-01-01'), missing);
    await store.saveExpense(expense(showId, '2026-01-01', 1), missing);
    await store.updateInvoice(missing, header(clientId), []);
    await store.setInvoicePayLink(missing, 'https://x');
    await store.setInvoiceStatus(missing, 'paid');
    await store.deleteInvoice(missing);
    await store.deleteShow(missing);
    await store.deleteShift(missing);
    await store.deleteExpense(missing);
    await store.deleteTaxSavings(missing);

    expect(await snapshot()).toEqual(before);
    expect(await count('roles')).toBe(0);
  });
});
