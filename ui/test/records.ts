// Record fixtures for every test: complete records with plain defaults that each test overrides
// where it matters. Stored rows (`...With`) carry ids as the store answers them; inputs (`...Input`)
// are what the store's save operations take.
import type {
  Client,
  ClientInput,
  CompanyProfile,
  ExpenseInput,
  Invoice,
  InvoiceHeader,
  InvoiceLineItem,
  LineItemInput,
  Role,
  RoleInput,
  ShiftInput,
  ShowInput,
} from '../data/types';

// ---- stored rows ----

export function profileWith(over: Partial<CompanyProfile> = {}): CompanyProfile {
  return {
    id: 1,
    business_name: 'Harbor Light & Sound',
    contact_name: 'Dana Reyes',
    email: '',
    phone: '',
    address1: '',
    address2: '',
    city: '',
    state: '',
    zip: '',
    logo_data: '',
    payment_terms_days: 30,
    invoice_prefix: 'INV-',
    next_invoice_number: 8,
    home_state: '',
    filing_status: 'single',
    tax_year: 2026,
    pay_check_to: '',
    pay_check_address: '',
    pay_ach_bank: '',
    pay_ach_name: '',
    pay_ach_routing: '',
    pay_ach_account: '',
    pay_other_notes: '',
    brand_color: '#f5a623',
    header_style: 'band',
    header_color: 'brand',
    invoice_footer: '',
    ...over,
  };
}

export function clientWith(over: Partial<Client> = {}): Client {
  return {
    id: 3,
    company: 'Northgate Arena',
    contact_name: '',
    email: '',
    phone: '',
    address1: '',
    address2: '',
    city: '',
    state: '',
    zip: '',
    notes: '',
    archived: 0,
    created_at: '2026-01-01 00:00:00',
    logo_data: '',
    ...over,
  };
}

export function invoiceWith(over: Partial<Invoice> = {}): Invoice {
  return {
    id: 7,
    invoice_number: 'INV-0007',
    client_id: 3,
    show_id: null,
    issue_date: '2026-03-02',
    due_date: '2026-04-01',
    status: 'draft',
    subtotal: 0,
    total: 0,
    notes: '',
    paid_date: null,
    created_at: '2026-03-02 09:00:00',
    po_number: '',
    pay_link: '',
    ...over,
  };
}

export function roleWith(over: Partial<Role> = {}): Role {
  return {
    id: 2,
    name: 'A1',
    description: 'FOH audio engineer',
    day_rate: 850,
    half_day_rate: null,
    archived: 0,
    created_at: '2026-01-01 00:00:00',
    ...over,
  };
}

let nextLineId = 1;

export function lineWith(over: Partial<InvoiceLineItem> = {}): InvoiceLineItem {
  const id = nextLineId++;
  return {
    id,
    invoice_id: 7,
    description: 'Line ' + id,
    quantity: 1,
    unit: 'day',
    rate: 100,
    amount: 100,
    sort_order: id,
    section: 'labor',
    detail: '',
    role_name: '',
    time_range: '',
    hours: null,
    ...over,
  };
}

/** A detailed labour line as invoicing a show produces it. */
export function dayLine(day: number, over: Partial<InvoiceLineItem> = {}): InvoiceLineItem {
  return lineWith({
    description: `Mar ${day}`,
    role_name: 'A1',
    time_range: '8:00 AM – 10:00 PM',
    hours: 13,
    detail: 'Day rate (10h) $650.00 · OT 3h @ $97.50',
    quantity: 1,
    unit: 'day',
    rate: 942.5,
    amount: 942.5,
    ...over,
  });
}

// ---- inputs of the store's saves ----

/** The profile's 27 stored fields in the order the store binds them. */
export const PROFILE_FIELDS = [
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
] as const;

/** A profile whose every text field differs, so a value bound to the wrong column shows. */
export function distinctProfile(overrides: Partial<CompanyProfile> = {}): CompanyProfile {
  const p = Object.fromEntries(PROFILE_FIELDS.map((f) => [f, `${f} value`])) as unknown as CompanyProfile;
  return {
    ...p,
    logo_data: 'data:image/png;base64,iVBORw0KGgo=',
    payment_terms_days: 45,
    invoice_prefix: 'INV-',
    next_invoice_number: 1,
    home_state: 'CA',
    filing_status: 'married_joint',
    tax_year: 2026,
    brand_color: '#123abc',
    header_style: 'minimal',
    header_color: 'brand',
    ...overrides,
  };
}

export function clientInput(company: string, extra: Partial<ClientInput> = {}): ClientInput {
  return {
    company,
    contact_name: `${company} contact`,
    email: `${company}@example.com`,
    phone: '555-0100',
    address1: '1 Stage Door',
    address2: 'Suite 2',
    city: 'Austin',
    state: 'TX',
    zip: '78701',
    notes: 'pays on time',
    logo_data: '',
    ...extra,
  };
}

export function roleInput(name: string, day_rate = 500, half_day_rate: number | null = null): RoleInput {
  return { name, description: `${name} duties`, day_rate, half_day_rate };
}

export function showInput(client_id: number, name: string, extra: Partial<ShowInput> = {}): ShowInput {
  return { client_id, name, venue: 'Arena', city: 'Denver', state: 'CO', notes: '', po_number: '', ...extra };
}

export function shiftInput(show_id: number, role_id: number, day: string, extra: Partial<ShiftInput> = {}): ShiftInput {
  return {
    show_id,
    role_id,
    in_time: `${day}T08:00:00`,
    out_time: `${day}T20:00:00`,
    day_type: 'work',
    lunch_hours: 1,
    dinner_hours: 0.5,
    notes: '',
    ...extra,
  };
}

export function expenseInput(
  show_id: number,
  expense_date: string,
  amount: number,
  extra: Partial<ExpenseInput> = {},
): ExpenseInput {
  return { show_id, category: 'hotel', note: 'hotel night', amount, expense_date, receipt_data: '', ...extra };
}

export function invoiceHeader(client_id: number, extra: Partial<InvoiceHeader> = {}): InvoiceHeader {
  return {
    invoice_number: 'INV-0001',
    client_id,
    show_id: null,
    issue_date: '2026-03-05',
    due_date: '2026-04-04',
    notes: 'Re: Spring tour',
    po_number: 'PO-7',
    ...extra,
  };
}

export function lineInput(description: string, amount: number, extra: Partial<LineItemInput> = {}): LineItemInput {
  return { description, quantity: 1, unit: 'day', rate: amount, amount, ...extra };
}
