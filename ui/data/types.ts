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
