// Every invoice with a status filter, and the money outstanding on sent invoices.
import { useState } from 'react';
import { moneyColumn, Page, Table, usePageData, type Column } from '../components';
import { formatMoney, listClients, listInvoices, type Invoice } from '../data';
import type { Navigate } from '../shell/nav';
import {
  clientCompany,
  filterLabel,
  INVOICE_FILTERS,
  invoicesShown,
  outstandingTotal,
  type InvoiceFilter,
} from './invoiceList';

export function InvoicesPage({ navigate }: { navigate: Navigate }) {
  const { data } = usePageData({ invoices: () => listInvoices(), clients: () => listClients(true) });
  const [filter, setFilter] = useState<InvoiceFilter>('all');

  const outstanding = data ? outstandingTotal(data.invoices) : 0;
  const columns: Column<Invoice>[] = [
    { title: 'Invoice #', cell: (i) => <strong>{i.invoice_number}</strong> },
    { title: 'Client', className: 'muted', cell: (i) => clientCompany(data?.clients ?? [], i.client_id) },
    { title: 'Issued', className: 'muted', cell: (i) => i.issue_date },
    { title: 'Due', className: 'muted', cell: (i) => i.due_date },
    { title: 'Status', cell: (i) => <span className={`badge ${i.status}`}>{i.status}</span> },
    { ...moneyColumn('Total', (i) => i.total), cell: (i) => <strong>{formatMoney(i.total)}</strong> },
  ];

  return (
    <Page
      title="Invoices"
      subtitle="Create invoices from the Shows page — open a show and hit “Create invoice.”"
      action={
        <div style={{ display: 'flex', gap: 6 }}>
          {INVOICE_FILTERS.map((f) => (
            <button
              key={f}
              type="button"
              className={f === filter ? 'btn small primary' : 'btn small'}
              aria-pressed={f === filter}
              onClick={() => setFilter(f)}
            >
              {filterLabel(f)}
            </button>
          ))}
        </div>
      }
    >
      {outstanding > 0 && (
        <div className="stat-grid">
          <div className="stat">
            <div className="label">Outstanding (sent, unpaid)</div>
            <div className="value amber">{formatMoney(outstanding)}</div>
          </div>
        </div>
      )}
      {data && (
        <div className="card">
          <Table
            columns={columns}
            rows={invoicesShown(data.invoices, filter)}
            rowKey={(i) => i.id}
            onRowClick={(i) => navigate({ name: 'invoiceDetail', id: i.id })}
            empty="No invoices here yet."
          />
        </div>
      )}
    </Page>
  );
}
