// The hosted schema (supabase/schema.sql) on a real PostgreSQL server, as two signed-in users:
// each reaches only their own rows in every table, rows are given to the user who inserts them,
// the cascades and the two unique constraints hold, and no row can refer to another user's.
import assert from 'node:assert/strict';
import { randomUUID } from 'node:crypto';
import { after, before, describe, it } from 'node:test';
import pg from 'pg';
import { startPostgres } from './postgres.mjs';

let server;
let pool;
const alice = randomUUID();
const bob = randomUUID();

before(async () => {
  server = await startPostgres();
  pool = new pg.Pool({
    host: server.host,
    port: server.port,
    user: server.user,
    database: server.database,
    types: { getTypeParser: (oid, format) => (oid === 20 ? Number : pg.types.getTypeParser(oid, format)) },
  });
  await pool.query('insert into auth.users (id, email) values ($1, $2), ($3, $4)', [alice, 'alice@example.com', bob, 'bob@example.com']);
});

after(async () => {
  // pool.end() hands its clients their close and answers at once: a client still closing when the
  // server stops hears the shutdown as an error, which is expected here and must not end the run.
  pool?.on('error', () => {});
  await pool?.end();
  await server?.stop();
});

/** Runs `work(sql)` in one transaction as the signed-in user `uid` (null: not signed in). */
async function as(uid, work) {
  const client = await pool.connect();
  try {
    await client.query('begin');
    const claims = uid ? { sub: uid, role: 'authenticated' } : { role: 'anon' };
    await client.query("select set_config('role', $1, true), set_config('request.jwt.claims', $2, true)", [
      claims.role,
      JSON.stringify(claims),
    ]);
    const sql = async (text, params = []) => (await client.query(text, params)).rows;
    const answer = await work(sql);
    await client.query('commit');
    return answer;
  } catch (err) {
    await client.query('rollback').catch(() => {});
    throw err;
  } finally {
    client.release();
  }
}

const owner = async (text, params = []) => (await pool.query(text, params)).rows;

/** Fails unless `promise` rejects with the PostgreSQL error `code`; answers the error. */
async function refused(promise, code) {
  const err = await promise.then(
    () => assert.fail(`expected error ${code}`),
    (e) => e,
  );
  assert.equal(err.code, code, err.message);
  return err;
}

// One row in every table for a user, none of them naming its owner; answers the new ids.
function seed(uid, tag) {
  return as(uid, (sql) => insertRows(sql, tag));
}

/** The same rows, inserted in the caller's transaction `sql`. */
async function insertRows(sql, tag) {
  const [client] = await sql('insert into clients (company) values ($1) returning id', [`${tag} Co`]);
  const [role] = await sql('insert into roles (name, day_rate) values ($1, 650) returning id', [`${tag} A1`]);
  const [show] = await sql('insert into shows (client_id, name) values ($1, $2) returning id', [client.id, `${tag} Tour`]);
  const [shift] = await sql(
    "insert into shifts (show_id, role_id, in_time, out_time) values ($1, $2, '2026-03-01T08:00', '2026-03-01T18:00') returning id",
    [show.id, role.id],
  );
  const [expense] = await sql("insert into expenses (show_id, amount) values ($1, 42) returning id", [show.id]);
  const [invoice] = await sql(
    "insert into invoices (invoice_number, client_id, show_id, issue_date, due_date) values ($1, $2, $3, '2026-03-02', '2026-04-01') returning id",
    [`${tag}-0001`, client.id, show.id],
  );
  const [line] = await sql("insert into invoice_line_items (invoice_id, description) values ($1, 'Day') returning id", [invoice.id]);
  const [saving] = await sql("insert into tax_savings_entries (entry_date, amount) values ('2026-03-03', 100) returning id");
  await sql("insert into settings (key, value) values ('rate_rules', $1)", [`{"tag":"${tag}"}`]);
  await sql('insert into company_profile (business_name) values ($1)', [`${tag} LLC`]);
  return { client: client.id, role: role.id, show: show.id, shift: shift.id, expense: expense.id, invoice: invoice.id, line: line.id, saving: saving.id };
}

const TABLES = [
  'company_profile',
  'clients',
  'roles',
  'shows',
  'shifts',
  'expenses',
  'invoices',
  'invoice_line_items',
  'tax_savings_entries',
  'settings',
];
// A text column of each table that an update can change without breaking a rule.
const TEXT_COLUMN = {
  company_profile: 'city',
  clients: 'notes',
  roles: 'description',
  shows: 'notes',
  shifts: 'notes',
  expenses: 'note',
  invoices: 'notes',
  invoice_line_items: 'detail',
  tax_savings_entries: 'note',
  settings: 'value',
};

describe('two users', () => {
  before(async () => {
    await seed(alice, 'Alice');
    await seed(bob, 'Bob');
  });

  it('every insert without a user id belongs to the inserting user', async () => {
    for (const table of TABLES) {
      const owners = await owner(`select user_id, count(*)::int as n from ${table} group by user_id order by user_id`);
      assert.deepEqual(
        owners.map((r) => [r.user_id, r.n]),
        [alice, bob].sort().map((id) => [id, 1]),
        table,
      );
    }
  });

  for (const table of TABLES) {
    it(`${table}: each reads and changes only their own rows, and cannot reach another's by id`, async () => {
      const column = TEXT_COLUMN[table];
      await as(alice, async (sql) => {
        const seen = await sql(`select user_id from ${table}`);
        assert.deepEqual(seen.map((r) => r.user_id), [alice]);
        // No filter at all: the rules alone keep Bob's rows out.
        const changed = await sql(`update ${table} set ${column} = 'changed by alice' returning user_id`);
        assert.deepEqual(changed.map((r) => r.user_id), [alice]);
      });
      const bobs = await owner(`select ${column} as v from ${table} where user_id = $1`, [bob]);
      assert.notEqual(bobs[0].v, 'changed by alice');

      // Bob's rows, by their own ids, cannot be reached either.
      const bobRows = await owner(`select * from ${table} where user_id = $1`, [bob]);
      const key = table === 'settings' ? 'key' : table === 'company_profile' ? 'user_id' : 'id';
      await as(alice, async (sql) => {
        assert.equal((await sql(`select * from ${table} where ${key} = $1`, [bobRows[0][key]])).filter((r) => r.user_id === bob).length, 0);
        assert.equal((await sql(`update ${table} set ${column} = 'x' where ${key} = $1 and user_id = $2 returning *`, [bobRows[0][key], bob])).length, 0);
        assert.equal((await sql(`delete from ${table} where ${key} = $1 and user_id = $2 returning *`, [bobRows[0][key], bob])).length, 0);
      });
      assert.deepEqual(await owner(`select * from ${table} where user_id = $1`, [bob]), bobRows);
    });
  }

  it('deletes without any filter remove only their own rows', async () => {
    const bobsBefore = await Promise.all(TABLES.map((t) => owner(`select * from ${t} where user_id = $1`, [bob])));
    // Children first, so that no reference holds the delete back; the transaction is then undone
    // so the rows stay for the other tests.
    const order = ['invoice_line_items', 'invoices', 'shifts', 'expenses', 'shows', 'roles', 'clients', 'tax_savings_entries', 'settings', 'company_profile'];
    assert.deepEqual([...order].sort(), [...TABLES].sort());
    await refused(
      as(alice, async (sql) => {
        for (const table of order) {
          const gone = await sql(`delete from ${table} returning user_id`);
          assert.deepEqual(gone.map((r) => r.user_id), [alice], table);
        }
        throw Object.assign(new Error('undo'), { code: 'UNDO1' });
      }),
      'UNDO1',
    );
    const bobsAfter = await Promise.all(TABLES.map((t) => owner(`select * from ${t} where user_id = $1`, [bob])));
    assert.deepEqual(bobsAfter, bobsBefore);
  });

  it("a row carrying another user's id is refused, and no row can be given away", async () => {
    await refused(as(alice, (sql) => sql('insert into clients (company, user_id) values ($1, $2)', ['Sneaky', bob])), '42501');
    await refused(as(alice, (sql) => sql('update clients set user_id = $1', [bob])), '42501');
    await refused(
      as(alice, (sql) => sql("insert into settings (user_id, key, value) values ($1, 'k', 'v') on conflict (user_id, key) do update set value = excluded.value", [bob])),
      '42501',
    );
  });

  it("no row can refer to another user's record", async () => {
    const [bobShow] = await owner('select id, client_id from shows where user_id = $1', [bob]);
    const [bobRole] = await owner('select id from roles where user_id = $1', [bob]);
    const [bobInvoice] = await owner('select id from invoices where user_id = $1', [bob]);
    const [aliceShow] = await owner('select id, client_id from shows where user_id = $1', [alice]);
    const [aliceRole] = await owner('select id from roles where user_id = $1', [alice]);
    const cases = [
      ['insert into shows (client_id, name) values ($1, $2)', [bobShow.client_id, 'x']],
      ["insert into shifts (show_id, role_id, in_time, out_time) values ($1, $2, 'a', 'b')", [bobShow.id, aliceRole.id]],
      ["insert into shifts (show_id, role_id, in_time, out_time) values ($1, $2, 'a', 'b')", [aliceShow.id, bobRole.id]],
      ['insert into expenses (show_id) values ($1)', [bobShow.id]],
      ["insert into invoices (invoice_number, client_id, issue_date, due_date) values ('x', $1, 'a', 'b')", [bobShow.client_id]],
      ["insert into invoices (invoice_number, client_id, show_id, issue_date, due_date) values ('x', $1, $2, 'a', 'b')", [aliceShow.client_id, bobShow.id]],
      ["insert into invoice_line_items (invoice_id, description) values ($1, 'x')", [bobInvoice.id]],
      ['update shows set client_id = $1', [bobShow.client_id]],
    ];
    for (const [text, params] of cases) {
      await refused(as(alice, (sql) => sql(text, params)), '23503');
    }
  });

  it('ids are made by the database only', async () => {
    const [top] = await owner('select max(id)::bigint as id from clients');
    await refused(as(alice, (sql) => sql('insert into clients (id, company) values ($1, $2)', [top.id + 1, 'Squatter'])), '428C9');
    await refused(as(alice, (sql) => sql('update clients set id = id + 1000')), '428C9');
  });

  it('the id sequences cannot be read or moved by the request roles; inserts still take their ids', async () => {
    const sequences = (await owner("select c.oid::regclass::text as name from pg_class c join pg_namespace n on n.oid = c.relnamespace where c.relkind = 'S' and n.nspname = 'public' order by 1")).map((r) => r.name);
    // One for each table whose ids the database makes.
    assert.deepEqual(sequences, [
      'clients_id_seq',
      'expenses_id_seq',
      'invoice_line_items_id_seq',
      'invoices_id_seq',
      'roles_id_seq',
      'shifts_id_seq',
      'shows_id_seq',
      'tax_savings_entries_id_seq',
    ]);
    const before = await owner(`select ${sequences.map((s) => `(select last_value from ${s}) as "${s}"`).join(', ')}`);
    for (const uid of [null, alice]) {
      for (const seq of sequences) {
        for (const query of [`select last_value from ${seq}`, `select nextval('${seq}')`, `select setval('${seq}', 1)`, `select currval('${seq}')`]) {
          await refused(as(uid, (sql) => sql(query)), '42501');
        }
      }
    }
    const after = await owner(`select ${sequences.map((s) => `(select last_value from ${s}) as "${s}"`).join(', ')}`);
    assert.deepEqual(after, before);
    // Signed in, an insert into every table still takes the next id (then it is undone, so the
    // other tests keep their rows).
    const { made: ids } = await refused(
      as(alice, async (sql) => {
        await sql('delete from settings');
        await sql('delete from company_profile');
        const made = await insertRows(sql, 'Again');
        throw Object.assign(new Error('undo'), { code: 'UNDO2', made });
      }),
      'UNDO2',
    );
    const next = { client: 'clients', role: 'roles', show: 'shows', shift: 'shifts', expense: 'expenses', invoice: 'invoices', line: 'invoice_line_items', saving: 'tax_savings_entries' };
    for (const [key, table] of Object.entries(next)) {
      assert.equal(ids[key], before[0][`${table}_id_seq`] + 1, table);
    }
  });

  it('one settings row per user and key, one profile per user; both users may use the same key', async () => {
    await refused(as(alice, (sql) => sql("insert into settings (key, value) values ('rate_rules', 'again')")), '23505');
    await refused(as(alice, (sql) => sql("insert into company_profile (business_name) values ('Second')")), '23505');
    await as(alice, (sql) =>
      sql("insert into settings (user_id, key, value) values ($1, 'rate_rules', 'upserted') on conflict (user_id, key) do update set value = excluded.value", [alice]),
    );
    await as(alice, (sql) =>
      sql("insert into company_profile (user_id, business_name) values ($1, 'Renamed') on conflict (user_id) do update set business_name = excluded.business_name", [alice]),
    );
    const settings = await owner("select user_id, value from settings where key = 'rate_rules' order by value");
    assert.deepEqual(settings.map((r) => r.value), ['upserted', '{"tag":"Bob"}']);
    const profiles = await owner('select user_id, business_name, id from company_profile order by business_name');
    assert.deepEqual(profiles.map((r) => [r.business_name, r.id]), [['Bob LLC', 1], ['Renamed', 1]]);
  });

  it('not signed in: nothing can be read or written', async () => {
    for (const table of [...TABLES, 'stripe_connect']) {
      await refused(as(null, (sql) => sql(`select * from ${table}`)), '42501');
    }
    await refused(as(null, (sql) => sql("insert into tax_savings_entries (entry_date, amount) values ('2026-01-01', 1)")), '42501');
  });
});

describe('cascades', () => {
  it("deleting a show removes its days and expenses; an invoice's lines go with it", async () => {
    const dave = randomUUID();
    await owner('insert into auth.users (id, email) values ($1, $2)', [dave, 'dave@example.com']);
    const ids = await seed(dave, 'Cascade');
    const count = async (table, column, id) => (await owner(`select count(*)::int as n from ${table} where ${column} = $1`, [id]))[0].n;

    // A show that an invoice refers to is refused, and nothing at all is removed.
    await refused(as(dave, (sql) => sql('delete from shows where id = $1', [ids.show])), '23503');
    assert.equal(await count('shows', 'id', ids.show), 1);
    assert.equal(await count('shifts', 'show_id', ids.show), 1);
    assert.equal(await count('expenses', 'show_id', ids.show), 1);

    await as(dave, (sql) => sql('delete from invoices where id = $1', [ids.invoice]));
    assert.equal(await count('invoice_line_items', 'invoice_id', ids.invoice), 0);

    await as(dave, (sql) => sql('delete from shows where id = $1', [ids.show]));
    assert.equal(await count('shifts', 'show_id', ids.show), 0);
    assert.equal(await count('expenses', 'show_id', ids.show), 0);
    assert.equal(await count('clients', 'id', ids.client), 1);
  });
});

describe('stripe_connect', () => {
  it('its owner reads it; nobody writes it from the browser', async () => {
    await owner('insert into stripe_connect (user_id, account_id) values ($1, $2), ($3, $4)', [alice, 'acct_alice', bob, 'acct_bob']);
    const seen = await as(alice, (sql) => sql('select account_id from stripe_connect'));
    assert.deepEqual(seen, [{ account_id: 'acct_alice' }]);
    await refused(as(alice, (sql) => sql("insert into stripe_connect (account_id) values ('acct_mine')")), '42501');
    await refused(as(alice, (sql) => sql("update stripe_connect set account_id = 'acct_other'")), '42501');
    await refused(as(alice, (sql) => sql('delete from stripe_connect')), '42501');
    assert.equal((await owner('select count(*)::int as n from stripe_connect'))[0].n, 2);
  });
});

describe('accounts', () => {
  it("removing an account removes every row it owns, and no one else's", async () => {
    const carol = randomUUID();
    await owner('insert into auth.users (id, email) values ($1, $2)', [carol, 'carol@example.com']);
    await seed(carol, 'Carol');
    const before = await owner('select count(*)::int as n from clients where user_id <> $1', [carol]);
    await owner('delete from auth.users where id = $1', [carol]);
    for (const table of TABLES) {
      assert.equal((await owner(`select count(*)::int as n from ${table} where user_id = $1`, [carol]))[0].n, 0, table);
    }
    assert.deepEqual(await owner('select count(*)::int as n from clients where user_id <> $1', [carol]), before);
  });
});
