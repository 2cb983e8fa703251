// The local data store: every operation is a fixed SQL statement (or a short fixed sequence of
// them) with $1…$n parameters, sent through the host's SQL access layer; an invoice's writes of
// several statements go as one batch, which the layer runs all or nothing. Operations catch
// nothing: a failed call rejects with the layer's error text exactly as the host gave it.
import { callsInOrder, dataFolder, invoke } from './ipc';
import { roundMoney } from './money';
import { todayISO } from './dates';
import type {
  Client,
  ClientYtd,
  CompanyProfile,
  DataStore,
  Expense,
  Invoice,
  InvoiceHeader,
  InvoiceLineItem,
  LineItemInput,
  RecordId,
  Role,
  Shift,
  Show,
  TaxSavingsEntry,
  YearTotals,
} from './types';

/** The one application database, as the host's SQL layer names it. */
export const DATABASE_URL = 'sqlite:larkspan.db';

// The handle lives for the page's life. Concurrent first calls share one "load"; a failed load
// leaves nothing behind, so the next call asks again.
let handle: Promise<string> | null = null;
// The handle's name once "load" has answered.
let loaded: string | null = null;

// The layer's text once the records file was replaced or removed while the app had it open. Every
// later call fails the same way, so the shell is told at once and shows why in place of any page.
const FILE_LOST = /^the database file .* was replaced or removed while it was open/;
const fileLostListeners = new Set<(text: string) => void>();

/** Calls `listener` with the layer's text whenever a call finds the records file replaced or removed. */
export function onRecordsFileLost(listener: (text: string) => void): () => void {
  fileLostListeners.add(listener);
  return () => {
    fileLostListeners.delete(listener);
  };
}

function sqlCall<T>(cmd: string, args: Record<string, unknown>): Promise<T> {
  return invoke<T>(cmd, args).catch((err: unknown) => {
    const text = err instanceof Error ? err.message : typeof err === 'string' ? err : '';
    if (FILE_LOST.test(text)) for (const listener of [...fileLostListeners]) listener(text);
    throw err;
  });
}

/** The database handle: "load" on the first call, the kept name afterwards. */
export function openDatabase(): Promise<string> {
  if (!handle) {
    const loading = sqlCall<string>('plugin:sql|load', { db: DATABASE_URL });
    handle = loading;
    loading.then(
      (name) => {
        if (handle === loading) loaded = name;
      },
      () => {
        if (handle === loading) handle = null;
      },
    );
  }
  return handle;
}

/**
 * Calls `call` with the handle. Once it is known the call is made at once, not a promise turn
 * later: a page's reads then leave in the same turn as the page that asks for them. Before that,
 * where the host takes calls in order, the call follows the load at once under the URL the load
 * answers with: the host holds it until the load has run (and fails it with the load's text), so
 * the first reads do not wait a round trip for the load's answer.
 */
function withDatabase<T>(call: (db: string) => Promise<T>): Promise<T> {
  if (loaded !== null) return call(loaded);
  const loading = openDatabase();
  return callsInOrder() ? call(DATABASE_URL) : loading.then(call);
}

/** The full path of the database file, when the host has said where its folder is. */
export function databaseFile(): string | null {
  const folder = dataFolder();
  return folder === null ? null : `${folder.replace(/\/+$/, '')}/${DATABASE_URL.slice(DATABASE_URL.indexOf(':') + 1)}`;
}

/** Forgets the handle so the next operation loads again (tests start a fresh host per file). */
export function resetDatabaseHandleForTests(): void {
  handle = null;
  loaded = null;
}

// Missing fields and numbers that are not finite cross as null; the schema's NOT NULL columns then
// refuse the statement instead of storing a made-up value.
function bindable(value: unknown): unknown {
  if (value === undefined) return null;
  if (typeof value === 'number' && !Number.isFinite(value)) return null;
  return value;
}

function bit(flag: boolean): number {
  return flag ? 1 : 0;
}

function isNewRecord(id: RecordId): boolean {
  return id === undefined || id === null || id === 0;
}

function select<T>(query: string, values: unknown[] = []): Promise<T[]> {
  const bound = values.map(bindable);
  return withDatabase((db) => sqlCall<T[]>('plugin:sql|select', { db, query, values: bound }));
}

interface ExecuteResult {
  rowsAffected: number;
  lastInsertId: number;
}

async function execute(query: string, values: unknown[] = []): Promise<ExecuteResult> {
  const db = await openDatabase();
  const answer = await sqlCall<unknown>('plugin:sql|execute', { db, query, values: values.map(bindable) });
  return readExecuteResult(answer);
}

// The layer answers the pair [rowsAffected, lastInsertId]; a missing id reads as 0.
function readExecuteResult(answer: unknown): ExecuteResult {
  const [rows, last] = Array.isArray(answer) ? answer : [];
  return {
    rowsAffected: typeof rows === 'number' ? rows : 0,
    lastInsertId: typeof last === 'number' ? last : 0,
  };
}

async function first<T>(query: string, values: unknown[] = []): Promise<T | null> {
  const rows = await select<T>(query, values);
  return rows.length > 0 ? rows[0] : null;
}

// The 27 stored profile fields in the order the upsert binds them.
const PROFILE_FIELDS = [
  'business_name',
  'contact_name',
  'email',
  'phone',
  'address1',
  'address2',
  'city',
  'state',
  'zip',
  'logo_data',
  'payment_terms_days',
  'invoice_prefix',
  'next_invoice_number',
  'home_state',
  'filing_status',
  'tax_year',
  'pay_check_to',
  'pay_check_address',
  'pay_ach_bank',
  'pay_ach_name',
  'pay_ach_routing',
  'pay_ach_account',
  'pay_other_notes',
  'brand_color',
  'header_style',
  'header_color',
  'invoice_footer',
] as const satisfies readonly (keyof CompanyProfile)[];

const SAVE_PROFILE_SQL =
  `INSERT INTO company_profile (id, ${PROFILE_FIELDS.join(', ')}) ` +
  `VALUES (1, ${PROFILE_FIELDS.map((_, i) => `$${i + 1}`).join(', ')}) ` +
  `ON CONFLICT(id) DO UPDATE SET ${PROFILE_FIELDS.map((f, i) => `${f}=$${i + 1}`).join(', ')}`;

// Takes the number and raises the counter in one statement, so two windows can never take the same one.
const TAKE_INVOICE_NUMBER_SQL =
  'UPDATE company_profile SET next_invoice_number = next_invoice_number + 1 WHERE id = 1 ' +
  'RETURNING next_invoice_number - 1 AS counter, invoice_prefix';

const YTD_BY_CLIENT_SQL = [
  'SELECT c.id AS client_id, c.company,',
  "COALESCE(SUM(CASE WHEN i.status != 'draft' THEN i.total ELSE 0 END), 0) AS invoiced,",
  "COALESCE(SUM(CASE WHEN i.status = 'paid' THEN i.total ELSE 0 END), 0) AS paid",
  'FROM clients c',
  'LEFT JOIN invoices i',
  "ON i.client_id = c.id AND strftime('%Y', i.issue_date) = $1",
  'WHERE c.archived = 0',
  'GROUP BY c.id, c.company',
  'ORDER BY invoiced DESC',
].join(' ');

const YEAR_TOTALS_SQL = [
  "SELECT COALESCE(SUM(CASE WHEN status != 'draft' THEN total ELSE 0 END), 0) AS invoiced,",
  "COALESCE(SUM(CASE WHEN status = 'paid' THEN total ELSE 0 END), 0) AS paid",
  "FROM invoices WHERE strftime('%Y', issue_date) = $1",
].join(' ');

// The cents-rounded sum of the line amounts in list order: both subtotal and total of the invoice.
function invoiceTotal(lines: LineItemInput[]): number {
  let sum = 0;
  for (const line of lines) sum += line.amount;
  return roundMoney(sum);
}

/** One statement of a batch: the SQL text and its $1…$n values. */
interface Statement {
  query: string;
  values: unknown[];
}

/** In a batch, the row id that the batch's statement at `position` inserted. */
function insertedBy(position: number): unknown {
  return { last_insert_id_of: position };
}

// Writes of several statements go to the layer as one batch, which runs them in one transaction
// on one connection: all of them take effect, or, when one fails, none (a closed app included).
// The answer is the [rows changed, last row id] pair of each statement.
async function batch(statements: Statement[]): Promise<ExecuteResult[]> {
  const db = await openDatabase();
  const answer = await sqlCall<unknown>('plugin:sql|batch', {
    db,
    statements: statements.map((s) => ({ query: s.query, values: s.values.map(bindable) })),
  });
  return Array.isArray(answer) ? answer.map(readExecuteResult) : [];
}

const INSERT_LINE_SQL =
  'INSERT INTO invoice_line_items (invoice_id, description, quantity, unit, rate, amount, sort_order, section, detail, role_name, time_range, hours) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12)';

// One INSERT per line in list order, numbered from 0; `invoiceId` is the id or a reference to it.
function lineItemStatements(invoiceId: unknown, lines: LineItemInput[]): Statement[] {
  return lines.map((line, i) => ({
    query: INSERT_LINE_SQL,
    values: [
      invoiceId,
      line.description,
      line.quantity,
      line.unit,
      line.rate,
      line.amount,
      i,
      line.section ?? 'labor',
      line.detail ?? '',
      line.role_name ?? '',
      line.time_range ?? '',
      line.hours ?? null,
    ],
  }));
}

const operations: DataStore = {
  async getSetting(key: string): Promise<string | null> {
    const row = await first<{ value: string }>('SELECT value FROM settings WHERE key=$1', [key]);
    return row ? row.value : null;
  },

  async setSetting(key: string, value: string): Promise<void> {
    await execute('INSERT INTO settings (key, value) VALUES ($1, $2) ON CONFLICT(key) DO UPDATE SET value=$2', [
      key,
      value,
    ]);
  },

  getCompanyProfile(): Promise<CompanyProfile | null> {
    return first<CompanyProfile>('SELECT * FROM company_profile WHERE id = 1');
  },

  async saveCompanyProfile(profile: CompanyProfile): Promise<void> {
    await execute(
      SAVE_PROFILE_SQL,
      PROFILE_FIELDS.map((field) => profile[field]),
    );
  },

  async nextInvoiceNumber(): Promise<string> {
    const [taken] = await select<{ counter: number; invoice_prefix: string }>(TAKE_INVOICE_NUMBER_SQL);
    const counter = taken ? taken.counter : 1;
    const prefix = taken ? taken.invoice_prefix : 'INV-';
    return prefix + String(counter).padStart(4, '0');
  },

  listClients(includeArchived = false): Promise<Client[]> {
    return select<Client>(
      includeArchived
        ? 'SELECT * FROM clients ORDER BY company COLLATE NOCASE'
        : 'SELECT * FROM clients WHERE archived = 0 ORDER BY company COLLATE NOCASE',
    );
  },

  async saveClient(client, id?: RecordId): Promise<void> {
    const fields = [
      client.company,
      client.contact_name,
      client.email,
      client.phone,
      client.address1,
      client.address2,
      client.city,
      client.state,
      client.zip,
      client.notes,
      client.logo_data,
    ];
    if (isNewRecord(id)) {
      await execute(
        'INSERT INTO clients (company, contact_name, email, phone, address1, address2, city, state, zip, notes, logo_data) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11)',
        fields,
      );
    } else {
      await execute(
        'UPDATE clients SET company=$1, contact_name=$2, email=$3, phone=$4, address1=$5, address2=$6, city=$7, state=$8, zip=$9, notes=$10, logo_data=$11 WHERE id=$12',
        [...fields, id],
      );
    }
  },

  async setClientArchived(id: number, archived: boolean): Promise<void> {
    await execute('UPDATE clients SET archived=$1 WHERE id=$2', [bit(archived), id]);
  },

  listRoles(includeArchived = false): Promise<Role[]> {
    return select<Role>(
      includeArchived
        ? 'SELECT * FROM roles ORDER BY name COLLATE NOCASE'
        : 'SELECT * FROM roles WHERE archived = 0 ORDER BY name COLLATE NOCASE',
    );
  },

  async saveRole(role, id?: RecordId): Promise<void> {
    const fields = [role.name, role.description, role.day_rate, role.half_day_rate];
    if (isNewRecord(id)) {
      await execute('INSERT INTO roles (name, description, day_rate, half_day_rate) VALUES ($1, $2, $3, $4)', fields);
    } else {
      await execute('UPDATE roles SET name=$1, description=$2, day_rate=$3, half_day_rate=$4 WHERE id=$5', [
        ...fields,
        id,
      ]);
    }
  },

  async setRoleArchived(id: number, archived: boolean): Promise<void> {
    await execute('UPDATE roles SET archived=$1 WHERE id=$2', [bit(archived), id]);
  },

  listShows(): Promise<Show[]> {
    return select<Show>('SELECT * FROM shows ORDER BY created_at DESC, id DESC');
  },

  getShow(id: number): Promise<Show | null> {
    return first<Show>('SELECT * FROM shows WHERE id=$1', [id]);
  },

  async saveShow(show, id?: RecordId): Promise<number> {
    const fields = [show.client_id, show.name, show.venue, show.city, show.state, show.notes, show.po_number];
    if (isNewRecord(id)) {
      const result = await execute(
        'INSERT INTO shows (client_id, name, venue, city, state, notes, po_number) VALUES ($1, $2, $3, $4, $5, $6, $7)',
        fields,
      );
      return result.lastInsertId;
    }
    await execute(
      'UPDATE shows SET client_id=$1, name=$2, venue=$3, city=$4, state=$5, notes=$6, po_number=$7 WHERE id=$8',
      [...fields, id],
    );
    return id as number;
  },

  async setShowStatus(id: number, status: string): Promise<void> {
    await execute('UPDATE shows SET status=$1 WHERE id=$2', [status, id]);
  },

  async setShowPerDiem(showId: number, rate: number): Promise<void> {
    await execute('UPDATE shows SET per_diem_rate=$1 WHERE id=$2', [rate, showId]);
  },

  async setShowPo(showId: number, poNumber: string): Promise<void> {
    await execute('UPDATE shows SET po_number=$1 WHERE id=$2', [poNumber, showId]);
  },

  // One statement: the schema's cascades take the show's days and expenses with it, and a show
  // that an invoice refers to is refused with nothing removed.
  async deleteShow(id: number): Promise<void> {
    await execute('DELETE FROM shows WHERE id=$1', [id]);
  },

  listShifts(showId: number): Promise<Shift[]> {
    return select<Shift>('SELECT * FROM shifts WHERE show_id=$1 ORDER BY in_time', [showId]);
  },

  // An update never moves a day to another show.
  async saveShift(shift, id?: RecordId): Promise<void> {
    if (isNewRecord(id)) {
      await execute(
        'INSERT INTO shifts (show_id, role_id, in_time, out_time, day_type, lunch_hours, dinner_hours, notes) VALUES ($1, $2, $3, $4, $5, $6, $7, $8)',
        [
          shift.show_id,
          shift.role_id,
          shift.in_time,
          shift.out_time,
          shift.day_type,
          shift.lunch_hours,
          shift.dinner_hours,
          shift.notes,
        ],
      );
    } else {
      await execute(
        'UPDATE shifts SET role_id=$1, in_time=$2, out_time=$3, day_type=$4, lunch_hours=$5, dinner_hours=$6, notes=$7 WHERE id=$8',
        [
          shift.role_id,
          shift.in_time,
          shift.out_time,
          shift.day_type,
          shift.lunch_hours,
          shift.dinner_hours,
          shift.notes,
          id,
        ],
      );
    }
  },

  async deleteShift(id: number): Promise<void> {
    await execute('DELETE FROM shifts WHERE id=$1', [id]);
  },

  listExpenses(showId: number): Promise<Expense[]> {
    return select<Expense>('SELECT * FROM expenses WHERE show_id=$1 ORDER BY expense_date, id', [showId]);
  },

  // An update never moves an expense to another show.
  async saveExpense(expense, id?: RecordId): Promise<void> {
    const fields = [expense.category, expense.note, expense.amount, expense.expense_date, expense.receipt_data];
    if (isNewRecord(id)) {
      await execute(
        'INSERT INTO expenses (show_id, category, note, amount, expense_date, receipt_data) VALUES ($1, $2, $3, $4, $5, $6)',
        [expense.show_id, ...fields],
      );
    } else {
      await execute(
        'UPDATE expenses SET category=$1, note=$2, amount=$3, expense_date=$4, receipt_data=$5 WHERE id=$6',
        [...fields, id],
      );
    }
  },

  async deleteExpense(id: number): Promise<void> {
    await execute('DELETE FROM expenses WHERE id=$1', [id]);
  },

  listInvoices(): Promise<Invoice[]> {
    return select<Invoice>('SELECT * FROM invoices ORDER BY created_at DESC, id DESC');
  },

  getInvoice(id: number): Promise<Invoice | null> {
    return first<Invoice>('SELECT * FROM invoices WHERE id=$1', [id]);
  },

  listLineItems(invoiceId: number): Promise<InvoiceLineItem[]> {
    return select<InvoiceLineItem>('SELECT * FROM invoice_line_items WHERE invoice_id=$1 ORDER BY sort_order', [
      invoiceId,
    ]);
  },

  // The invoice starts as a draft with no pay link; only its two totals are rounded, the line
  // amounts are stored as given. The invoice and its lines are stored together or not at all.
  async createInvoice(header: InvoiceHeader, lines: LineItemInput[]): Promise<number> {
    const total = invoiceTotal(lines);
    const [invoice] = await batch([
      {
        query:
          'INSERT INTO invoices (invoice_number, client_id, show_id, issue_date, due_date, subtotal, total, notes, po_number) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9)',
        values: [
          header.invoice_number,
          header.client_id,
          header.show_id ?? null,
          header.issue_date,
          header.due_date,
          total,
          total,
          header.notes,
          header.po_number,
        ],
      },
      ...lineItemStatements(insertedBy(0), lines),
    ]);
    return invoice?.lastInsertId ?? 0;
  },

  // Client, show, status, pay link and paid date stay as they were; the lines are replaced and
  // numbered again from 0. The new header, totals and lines replace the old ones whole, or not at all.
  async updateInvoice(id: number, header: InvoiceHeader, lines: LineItemInput[]): Promise<void> {
    const total = invoiceTotal(lines);
    await batch([
      {
        query:
          'UPDATE invoices SET invoice_number=$1, issue_date=$2, due_date=$3, notes=$4, po_number=$5, subtotal=$6, total=$7 WHERE id=$8',
        values: [
          header.invoice_number,
          header.issue_date,
          header.due_date,
          header.notes,
          header.po_number,
          total,
          total,
          id,
        ],
      },
      { query: 'DELETE FROM invoice_line_items WHERE invoice_id=$1', values: [id] },
      ...lineItemStatements(id, lines),
    ]);
  },

  async setInvoicePayLink(id: number, url: string): Promise<void> {
    await execute('UPDATE invoices SET pay_link=$1 WHERE id=$2', [url, id]);
  },

  // A paid date exists only while the invoice is paid.
  async setInvoiceStatus(id: number, status: string, paidDate?: string): Promise<void> {
    const paid = status === 'paid' ? paidDate || todayISO() : null;
    await execute('UPDATE invoices SET status=$1, paid_date=$2 WHERE id=$3', [status, paid, id]);
  },

  // The lines, then the invoice, together or not at all.
  async deleteInvoice(id: number): Promise<void> {
    await batch([
      { query: 'DELETE FROM invoice_line_items WHERE invoice_id=$1', values: [id] },
      { query: 'DELETE FROM invoices WHERE id=$1', values: [id] },
    ]);
  },

  // Years go as text: strftime answers text, and a bound number never equals a text.
  ytdByClient(year: number): Promise<ClientYtd[]> {
    return select<ClientYtd>(YTD_BY_CLIENT_SQL, [String(year)]);
  },

  async yearTotals(year: number): Promise<YearTotals> {
    const row = await first<{ invoiced: number; paid: number }>(YEAR_TOTALS_SQL, [String(year)]);
    const invoiced = row ? row.invoiced : 0;
    const paid = row ? row.paid : 0;
    return { invoiced, paid, outstanding: invoiced - paid };
  },

  listTaxSavings(): Promise<TaxSavingsEntry[]> {
    return select<TaxSavingsEntry>('SELECT * FROM tax_savings_entries ORDER BY entry_date DESC, id DESC');
  },

  async addTaxSavings(entry): Promise<void> {
    await execute('INSERT INTO tax_savings_entries (entry_date, amount, note) VALUES ($1, $2, $3)', [
      entry.entry_date,
      entry.amount,
      entry.note,
    ]);
  },

  async deleteTaxSavings(id: number): Promise<void> {
    await execute('DELETE FROM tax_savings_entries WHERE id=$1', [id]);
  },
};

/** The data store over the local database; a fixed table of operations. */
export const localStore: DataStore = Object.freeze(operations);
