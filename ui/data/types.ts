// Records as they come out of the database (snake_case, like the columns) and the few
// records that only cross into or out of the data store.

export type FilingStatus = 'single' | 'married_joint' | 'head_of_household';
export type HeaderStyle = 'band' | 'minimal';
export type HeaderColor = 'auto' | 'brand';
export type ShowStatus = 'open' | 'invoiced';
export type DayType = 'work' | 'travel_full' | 'travel_half';
export type ExpenseCategory = 'flight' | 'ground' | 'hotel' | 'misc';
export type InvoiceStatus = 'draft' | 'sent' | 'paid';
export type LineUnit = 'day' | 'days' | 'flat';
export type LineSection = 'labor' | 'per_diem' | 'expense';

export interface CompanyProfile {
  id?: number;
  business_name: string;
  contact_name: string;
  email: string;
  phone: string;
  address1: string;
  address2: string;
  city: string;
  state: string;
  zip: string;
  logo_data: string;
  payment_terms_days: number;
  invoice_prefix: string;
  next_invoice_number: number;
  home_state: string;
  filing_status: FilingStatus | string;
  tax_year: number;
  pay_check_to: string;
  pay_check_address: string;
  pay_ach_bank: string;
  pay_ach_name: string;
  pay_ach_routing: string;
  pay_ach_account: string;
  pay_other_notes: string;
  brand_color: string;
  header_style: HeaderStyle | string;
  header_color: HeaderColor | string;
  invoice_footer: string;
}

export interface Client {
  id: number;
  company: string;
  contact_name: string;
  email: string;
  phone: string;
  address1: string;
  address2: string;
  city: string;
  state: string;
  zip: string;
  notes: string;
  archived: number;
  created_at: string;
  logo_data: string;
}

export interface Role {
  id: number;
  name: string;
  description: string;
  day_rate: number;
  half_day_rate: number | null;
  archived: number;
  created_at: string;
}

export interface Show {
  id: number;
  client_id: number;
  name: string;
  venue: string;
  city: string;
  state: string;
  notes: string;
  status: ShowStatus | string;
  created_at: string;
  per_diem_rate: number;
  po_number: string;
}

export interface Shift {
  id: number;
  show_id: number;
  role_id: number;
  in_time: string;
  out_time: string;
  notes: string;
  created_at: string;
  day_type: DayType | string;
  lunch_hours: number;
  dinner_hours: number;
}

export interface Expense {
  id: number;
  show_id: number;
  category: ExpenseCategory | string;
  note: string;
  amount: number;
  expense_date: string;
  receipt_data: string;
  created_at: string;
}

export interface Invoice {
  id: number;
  invoice_number: string;
  client_id: number;
  show_id: number | null;
  issue_date: string;
  due_date: string;
  status: InvoiceStatus | string;
  subtotal: number;
  total: number;
  notes: string;
  paid_date: string | null;
  created_at: string;
  po_number: string;
  pay_link: string;
}

export interface InvoiceLineItem {
  id: number;
  invoice_id: number;
  description: string;
  quantity: number;
  unit: LineUnit | string;
  rate: number;
  amount: number;
  sort_order: number;
  section: LineSection | string;
  detail: string;
  role_name: string;
  time_range: string;
  hours: number | null;
}

export interface TaxSavingsEntry {
  id: number;
  entry_date: string;
  amount: number;
  note: string;
  created_at: string;
}

export interface InvoiceHeader {
  invoice_number: string;
  client_id: number;
  show_id: number | null;
  issue_date: string;
  due_date: string;
  notes: string;
  po_number: string;
}

export interface LineItemInput {
  description: string;
  quantity: number;
  unit: LineUnit | string;
  rate: number;
  amount: number;
  section?: LineSection | string | null;
  detail?: string | null;
  role_name?: string | null;
  time_range?: string | null;
  hours?: number | null;
}

export interface YearTotals {
  invoiced: number;
  paid: number;
  outstanding: number;
}

export interface ClientYtd {
  client_id: number;
  company: string;
  invoiced: number;
  paid: number;
}

export interface SmtpConfig {
  host: string;
  port: number;
  username: string;
  from_name: string;
  from_email: string;
}

// What the save operations read from the caller's record; a full row type fits as well.
export type ClientInput = Pick<
  Client,
  | 'company'
  | 'contact_name'
  | 'email'
  | 'phone'
  | 'address1'
  | 'address2'
  | 'city'
  | 'state'
  | 'zip'
  | 'notes'
  | 'logo_data'
>;
export type RoleInput = Pick<Role, 'name' | 'description' | 'day_rate' | 'half_day_rate'>;
export type ShowInput = Pick<Show, 'client_id' | 'name' | 'venue' | 'city' | 'state' | 'notes' | 'po_number'>;
export type ShiftInput = Pick<
  Shift,
  'show_id' | 'role_id' | 'in_time' | 'out_time' | 'day_type' | 'lunch_hours' | 'dinner_hours' | 'notes'
>;
export type ExpenseInput = Pick<Expense, 'show_id' | 'category' | 'note' | 'amount' | 'expense_date' | 'receipt_data'>;
export type TaxSavingsInput = Pick<TaxSavingsEntry, 'entry_date' | 'amount' | 'note'>;

/** An optional record id: absent, null or 0 inserts a new row, anything else updates that row. */
export type RecordId = number | null | undefined;

/**
 * The pages' only way to their business data. Every operation answers later with its result or
 * rejects with the storage layer's error text, unchanged.
 */
export interface DataStore {
  getSetting(key: string): Promise<string | null>;
  setSetting(key: string, value: string): Promise<void>;
  getCompanyProfile(): Promise<CompanyProfile | null>;
  saveCompanyProfile(profile: CompanyProfile): Promise<void>;
  nextInvoiceNumber(): Promise<string>;

  listClients(includeArchived?: boolean): Promise<Client[]>;
  saveClient(client: ClientInput, id?: RecordId): Promise<void>;
  setClientArchived(id: number, archived: boolean): Promise<void>;
  listRoles(includeArchived?: boolean): Promise<Role[]>;
  saveRole(role: RoleInput, id?: RecordId): Promise<void>;
  setRoleArchived(id: number, archived: boolean): Promise<void>;

  listShows(): Promise<Show[]>;
  getShow(id: number): Promise<Show | null>;
  saveShow(show: ShowInput, id?: RecordId): Promise<number>;
  setShowStatus(id: number, status: ShowStatus): Promise<void>;
  setShowPerDiem(showId: number, rate: number): Promise<void>;
  setShowPo(showId: number, poNumber: string): Promise<void>;
  deleteShow(id: number): Promise<void>;
  listShifts(showId: number): Promise<Shift[]>;
  saveShift(shift: ShiftInput, id?: RecordId): Promise<void>;
  deleteShift(id: number): Promise<void>;
  listExpenses(showId: number): Promise<Expense[]>;
  saveExpense(expense: ExpenseInput, id?: RecordId): Promise<void>;
  deleteExpense(id: number): Promise<void>;

  listInvoices(): Promise<Invoice[]>;
  getInvoice(id: number): Promise<Invoice | null>;
  listLineItems(invoiceId: number): Promise<InvoiceLineItem[]>;
  createInvoice(header: InvoiceHeader, lines: LineItemInput[]): Promise<number>;
  updateInvoice(id: number, header: InvoiceHeader, lines: LineItemInput[]): Promise<void>;
  setInvoicePayLink(id: number, url: string): Promise<void>;
  setInvoiceStatus(id: number, status: InvoiceStatus, paidDate?: string): Promise<void>;
  deleteInvoice(id: number): Promise<void>;

  ytdByClient(year: number): Promise<ClientYtd[]>;
  yearTotals(year: number): Promise<YearTotals>;
  listTaxSavings(): Promise<TaxSavingsEntry[]>;
  addTaxSavings(entry: TaxSavingsInput): Promise<void>;
  deleteTaxSavings(id: number): Promise<void>;
}

/** One e-mail for the host's send command; optional fields are null when not given. */
export interface EmailMessage {
  /** Recipients, separated by commas. */
  to: string;
  cc: string | null;
  subject: string;
  body: string;
  attachment_name: string | null;
  /** The attachment's bytes in standard base64. */
  attachment_b64: string | null;
}
