// What the invoice pages show of invoices: the status filter, the money outstanding, the client's
// name, the detail's subtitle.
import type { Client, Invoice, InvoiceStatus } from '../data';

export type InvoiceFilter = 'all' | InvoiceStatus;

export const INVOICE_FILTERS: readonly InvoiceFilter[] = ['all', 'draft', 'sent', 'paid'];

/** The filter's button text: its value with a capital first letter. */
export function filterLabel(filter: InvoiceFilter): string {
  return filter.charAt(0).toUpperCase() + filter.slice(1);
}

/** The invoices of one status, or all, in the order given. */
export function invoicesShown(invoices: readonly Invoice[], filter: InvoiceFilter): Invoice[] {
  return filter === 'all' ? [...invoices] : invoices.filter((i) => i.status === filter);
}

/** The money on sent invoices, whatever the filter; drafts, paid invoices and due dates play no part. */
export function outstandingTotal(invoices: readonly Invoice[]): number {
  return invoices.reduce((sum, i) => (i.status === 'sent' ? sum + i.total : sum), 0);
}

/** The company of the invoice's client, archived ones included; "—" when no client has that id. */
export function clientCompany(clients: readonly Client[], clientId: number): string {
  return clients.find((c) => c.id === clientId)?.company ?? '—';
}

/** "Client · issued … · due …", then the PO and the paid date when there are any; dates as stored. */
export function invoiceSubtitle(invoice: Invoice, client: Client | null): string {
  return (
    `${client?.company ?? ''} · issued ${invoice.issue_date} · due ${invoice.due_date}` +
    (invoice.po_number ? ` · PO #${invoice.po_number}` : '') +
    (invoice.paid_date ? ` · paid ${invoice.paid_date}` : '')
  );
}
