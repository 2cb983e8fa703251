import { startupMark } from '../components/startupMarks';
// The Dashboard: the current year at a glance — money invoiced, collected and outstanding, the tax
// on what was collected against what was set aside, totals by client and the latest invoices.
import { useState } from 'react';
import { Card, moneyColumn, Page, Stat, StatGrid, Table, usePageData, type Column } from '../components';
import { formatMoney, type ClientYtd, type Invoice } from '../data';
import type { Navigate } from '../shell/nav';
import { dashboardFigures, dashboardTiles } from './dashboardFigures';
import { dashboardReads, takeDashboardLoad } from './dashboardLoad';

const clientColumns: Column<ClientYtd>[] = [
  { title: 'Client', cell: (c) => <strong>{c.company}</strong> },
  moneyColumn('Invoiced', (c) => c.invoiced),
  {
    title: 'Paid',
    className: 'num',
    cell: (c) => <span style={{ color: 'var(--green)' }}>{formatMoney(c.paid)}</span>,
  },
  {
    title: 'Open',
    className: 'num',
    cell: (c) => <span style={{ color: 'var(--accent)' }}>{formatMoney(c.invoiced - c.paid)}</span>,
  },
];

const invoiceColumns: Column<Invoice>[] = [
  { title: 'Number', cell: (i) => <strong>{i.invoice_number}</strong> },
  { title: 'Issued', className: 'muted', cell: (i) => i.issue_date },
  { title: 'Status', cell: (i) => <span className={`badge ${i.status}`}>{i.status}</span> },
  moneyColumn('Total', (i) => i.total),
];

export function DashboardPage({ navigate }: { navigate: Navigate }) {
  // The year of the local clock when the page opens; it stays while the page is open.
  const [year] = useState(() => new Date().getFullYear());
  const [first] = useState(() => takeDashboardLoad(year));
  const { data } = usePageData(dashboardReads(year), undefined, first);
  startupMark('first page rendering');
  const figures = dashboardFigures(data);

  return (
    <Page title="Dashboard" subtitle={`Your ${year} at a glance.`}>
      <StatGrid pairs>
        {dashboardTiles(year, figures).map((tile) => (
          <Stat key={tile.label} {...tile} />
        ))}
      </StatGrid>
      <Card title={`Running totals by client — ${year}`}>
        <Table
          columns={clientColumns}
          rows={figures.clients}
          rowKey={(c) => c.client_id}
          empty="Nothing invoiced yet this year. Your per-client totals (a preview of each 1099) will show up here."
        />
        <p className="faint" style={{ marginBottom: 0 }}>
          Tip: in January, compare each client’s “Paid” number against the 1099 they send you.
        </p>
      </Card>
      <Card title="Recent invoices">
        <Table
          columns={invoiceColumns}
          rows={figures.recent}
          rowKey={(i) => i.id}
          onRowClick={(i) => navigate({ name: 'invoiceDetail', id: i.id })}
          empty="No invoices yet — add a show and bill it."
          headless
        />
      </Card>
    </Page>
  );
}
