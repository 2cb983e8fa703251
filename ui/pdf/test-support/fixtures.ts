// Records for rendering tests: complete, plain defaults that each test overrides where it matters.
import type { Client, CompanyProfile, Invoice, InvoiceLineItem } from '../../data/types';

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
