// The hosted data store of browser mode: the same 37 operations as the local store, as table
// requests to the hosted service through its client. The service keeps each user's rows apart
// (supabase/schema.sql): it answers only the signed-in user's rows, gives an inserted row to the
// signed-in user, and removes a show's days and expenses and an invoice's lines with them.
// Every request that answers an error fails its operation with the service's message; nothing is
// retried, and an operation of several requests stops at the first that fails.
import type { SupabaseClient } from '@supabase/supabase-js';
import { loadHostedClient } from '../shell/hostedConfig';
import { todayISO } from './dates';
import { roundMoney } from './money';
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

export const NOT_SIGNED_IN = 'Not signed in';

// The client is loaded on first use, so a page that never reaches the hosted service (the
// desktop app, a build without its settings) does not load it.
const hosted: () => Promise<SupabaseClient> = loadHostedClient;

async function table(name: string) {
  return (await hosted()).from(name);
}

interface Request extends PromiseLike<{ data: unknown; error: { message: string } | null }> {
  retry(enabled: boolean): Request;
}

/** Sends one request (never retried); its data, or a failure with the service's message. */
async function send<T = unknown>(request: Request): Promise<T> {
  const { data, error } = await request.retry(false);
  if (error) throw new Error(error.message);
  return data as T;
}

/** The signed-in user's id, asked of the service; fails with "Not signed in" when there is none. */
export async function currentUserId(): Promise<string> {
  const { data, error } = await (await hosted()).auth.getUser();
  if (data?.user?.id) return data.user.id;
  if (error && error.name !== 'AuthSessionMissingError') throw new Error(error.message);
  throw new Error(NOT_SIGNED_IN);
}

/** Client, status and total of every invoice issued in the year (ISO dates compare as text). */
export async function invoicesOfYear(year: number): Promise<Pick<Invoice, 'client_id' | 'status' | 'total'>[]> {
  return send(
    (await table('invoices'))
      .select('client_id,status,total')
      .gte('issue_date', `${year}-01-01`)
      .lte('issue_date', `${year}-12-31`),
  );
}

// Rows come back as the local store gives them: without their owner's id.
function withoutOwner<T>(row: Record<string, unknown>): T {
  const record = { ...row };
  delete record.user_id;
  return record as T;
}
const rowsOf = <T>(rows: unknown): T[] => (rows as Record<string, unknown>[]).map((r) => withoutOwner<T>(r));
const rowOf = <T>(row: unknown): T | null => (row ? withoutOwner<T>(row as Record<string, unknown>) : null);

// A saved record's own fields are sent as they are; its row id and owner are the store's and the
// service's to set, never the record's.
function fieldsOf(record: object): Record<string, unknown> {
  const fields: Record<string, unknown> = { ...record };
  delete fields.id;
  delete fields.user_id;
  return fields;
}

function isNewRecord(id: RecordId): boolean {
  return id === undefined || id === null || id === 0;
}

async function insertOrUpdate(name: string, record: object, id: RecordId): Promise<void> {
  const rows = await table(name);
  await send(isNewRecord(id) ? rows.insert(fieldsOf(record)) : rows.update(fieldsOf(record)).eq('id', id as number));
}

async function updateOne(name: string, id: number, fields: Record<string, unknown>): Promise<void> {
  await send((await table(name)).update(fields).eq('id', id));
}

async function deleteOne(name: string, id: number): Promise<void> {
  await send((await table(name)).delete().eq('id', id));
}

async function getOne<T>(name: string, id: number): Promise<T | null> {
  return rowOf<T>(await send((await table(name)).select('*').eq('id', id).maybeSingle()));
}

function invoiceTotal(lines: LineItemInput[]): number {
  let sum = 0;
  for (const line of lines) sum += line.amount;
  return roundMoney(sum);
}

// One insert of all lines, numbered from 0, with the local store's defaults.
async function insertLineItems(invoiceId: number, lines: LineItemInput[]): Promise<void> {
  if (lines.length === 0) return;
  const rows = lines.map((line, i) => ({
    invoice_id: invoiceId,
    description: line.description,
    quantity: line.quantity,
    unit: line.unit,
    rate: line.rate,
    amount: line.amount,
    sort_order: i,
    section: line.section ?? 'labor',
    detail: line.detail ?? '',
    role_name: line.role_name ?? '',
    time_range: line.time_range ?? '',
    hours: line.hours ?? null,
  }));
  await send((await table('invoice_line_items')).insert(rows));
}

const operations: DataStore = {
  async getSetting(key) {
    const row = await send<{ value: string } | null>(
      (await table('settings')).select('value').eq('key', key).maybeSingle(),
    );
    return row ? row.value : null;
  },

  async setSetting(key, value) {
    const userId = await currentUserId();
    await send((await table('settings')).upsert({ user_id: userId, key, value }, { onConflict: 'user_id,key' }));
  },

  async getCompanyProfile() {
    const row = rowOf<CompanyProfile>(await send((await table('company_profile')).select('*').maybeSingle()));
    if (!row || row.id !== undefined) return row;
    return { id: 1, ...row };
  },

  // The whole record goes, without its id, as the signed-in user's one profile row, the counter as
  // given (My Company sends the stored one unless the user typed another).
  async saveCompanyProfile(profile) {
    const userId = await currentUserId();
    const fields: Record<string, unknown> = { ...profile, user_id: userId };
    delete fields.id;
    await send((await table('company_profile')).upsert(fields, { onConflict: 'user_id' }));
  },

  async nextInvoiceNumber() {
    const profile = await operations.getCompanyProfile();
    const counter = profile ? profile.next_invoice_number : 1;
    const prefix = profile ? profile.invoice_prefix : 'INV-';
    if (profile) {
      const userId = await currentUserId();
      await send((await table('company_profile')).update({ next_invoice_number: counter + 1 }).eq('user_id', userId));
    }
    return prefix + String(counter).padStart(4, '0');
  },

  async listClients(includeArchived = false) {
    const query = (await table('clients')).select('*');
    return rowsOf<Client>(
      await send((includeArchived ? query : query.eq('archived', 0)).order('company', { ascending: true })),
    );
  },

  saveClient: (client, id) => insertOrUpdate('clients', client, id),
  setClientArchived: (id, archived) => updateOne('clients', id, { archived: archived ? 1 : 0 }),

  async listRoles(includeArchived = false) {
    const query = (await table('roles')).select('*');
    return rowsOf<Role>(
      await send((includeArchived ? query : query.eq('archived', 0)).order('name', { ascending: true })),
    );
  },

  saveRole: (role, id) => insertOrUpdate('roles', role, id),
  setRoleArchived: (id, archived) => updateOne('roles', id, { archived: archived ? 1 : 0 }),

  async listShows() {
    return rowsOf<Show>(await send((await table('shows')).select('*').order('created_at', { ascending: false })));
  },

  getShow: (id) => getOne<Show>('shows', id),

  async saveShow(show, id) {
    const rows = await table('shows');
    if (!isNewRecord(id)) {
      await send(rows.update(fieldsOf(show)).eq('id', id as number));
      return id as number;
    }
    const created = await send<{ id: number }>(rows.insert(fieldsOf(show)).select('id').single());
    return created.id;
  },

  setShowStatus: (id, status) => updateOne('shows', id, { status }),
  setShowPerDiem: (showId, rate) => updateOne('shows', showId, { per_diem_rate: rate }),
  setShowPo: (showId, poNumber) => updateOne('shows', showId, { po_number: poNumber }),
  deleteShow: (id) => deleteOne('shows', id),

  async listShifts(showId) {
    return rowsOf<Shift>(
      await send((await table('shifts')).select('*').eq('show_id', showId).order('in_time', { ascending: true })),
    );
  },

  // An update never moves a day to another show.
  async saveShift(shift, id) {
    if (isNewRecord(id)) return insertOrUpdate('shifts', shift, id);
    const fields = fieldsOf(shift);
    delete fields.show_id;
    await send((await table('shifts')).update(fields).eq('id', id as number));
  },

  deleteShift: (id) => deleteOne('shifts', id),

  async listExpenses(showId) {
    return rowsOf<Expense>(
      await send(
        (await table('expenses'))
          .select('*')
          .eq('show_id', showId)
          .order('expense_date', { ascending: true })
          .order('id', { ascending: true }),
      ),
    );
  },

  // An update never moves an expense to another show.
  async saveExpense(expense, id) {
    if (isNewRecord(id)) return insertOrUpdate('expenses', expense, id);
    const fields = fieldsOf(expense);
    delete fields.show_id;
    await send((await table('expenses')).update(fields).eq('id', id as number));
  },

  deleteExpense: (id) => deleteOne('expenses', id),

  async listInvoices() {
    return rowsOf<Invoice>(await send((await table('invoices')).select('*').order('created_at', { ascending: false })));
  },

  getInvoice: (id) => getOne<Invoice>('invoices', id),

  async listLineItems(invoiceId) {
    return rowsOf<InvoiceLineItem>(
      await send(
        (await table('invoice_line_items'))
          .select('*')
          .eq('invoice_id', invoiceId)
          .order('sort_order', { ascending: true }),
      ),
    );
  },

  // A draft with no pay link; only the two totals are rounded, the line amounts go as given.
  async createInvoice(header: InvoiceHeader, lines: LineItemInput[]) {
    const total = invoiceTotal(lines);
    const created = await send<{ id: number }>(
      (await table('invoices'))
        .insert({
          invoice_number: header.invoice_number,
          client_id: header.client_id,
          show_id: header.show_id ?? null,
          issue_date: header.issue_date,
          due_date: header.due_date,
          subtotal: total,
          total,
          notes: header.notes,
          po_number: header.po_number,
        })
        .select('id')
        .single(),
    );
    await insertLineItems(created.id, lines);
    return created.id;
  },

  // Client, show, status, pay link and paid date stay; the lines are replaced and numbered from 0.
  async updateInvoice(id, header, lines) {
    const total = invoiceTotal(lines);
    await updateOne('invoices', id, {
      invoice_number: header.invoice_number,
      issue_date: header.issue_date,
      due_date: header.due_date,
      notes: header.notes,
      po_number: header.po_number,
      subtotal: total,
      total,
    });
    await send((await table('invoice_line_items')).delete().eq('invoice_id', id));
    await insertLineItems(id, lines);
  },

  setInvoicePayLink: (id, url) => updateOne('invoices', id, { pay_link: url }),

  // A paid date exists only while the invoice is paid.
  setInvoiceStatus: (id, status, paidDate) =>
    updateOne('invoices', id, { status, paid_date: status === 'paid' ? paidDate || todayISO() : null }),

  // The service removes the invoice's lines with it.
  deleteInvoice: (id) => deleteOne('invoices', id),

  // One row per active client in the clients' order, then the largest invoiced sum first; the
  // sort is stable, so equal sums keep the clients' order.
  async ytdByClient(year): Promise<ClientYtd[]> {
    const [clients, invoices] = await Promise.all([operations.listClients(), invoicesOfYear(year)]);
    const sums = new Map<number, { invoiced: number; paid: number }>();
    for (const c of clients) sums.set(c.id, { invoiced: 0, paid: 0 });
    for (const inv of invoices) {
      const sum = sums.get(inv.client_id);
      if (!sum) continue;
      if (inv.status !== 'draft') sum.invoiced += inv.total;
      if (inv.status === 'paid') sum.paid += inv.total;
    }
    const rows = clients.map((c) => ({
      client_id: c.id,
      company: c.company,
      ...(sums.get(c.id) as { invoiced: number; paid: number }),
    }));
    return rows.sort((a, b) => b.invoiced - a.invoiced);
  },

  async yearTotals(year): Promise<YearTotals> {
    let invoiced = 0;
    let paid = 0;
    for (const inv of await invoicesOfYear(year)) {
      if (inv.status !== 'draft') invoiced += inv.total;
      if (inv.status === 'paid') paid += inv.total;
    }
    return { invoiced, paid, outstanding: invoiced - paid };
  },

  async listTaxSavings() {
    return rowsOf<TaxSavingsEntry>(
      await send(
        (await table('tax_savings_entries'))
          .select('*')
          .order('entry_date', { ascending: false })
          .order('id', { ascending: false }),
      ),
    );
  },

  addTaxSavings: async (entry) => {
    await send((await table('tax_savings_entries')).insert(fieldsOf(entry)));
  },
  deleteTaxSavings: (id) => deleteOne('tax_savings_entries', id),
};

/** The data store over the hosted service; a fixed table of operations. */
export const cloudStore: DataStore = Object.freeze(operations);
