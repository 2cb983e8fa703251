// The invoice detail's view: its lines by section, its totals and pay link, its buttons and status
// lines. Props only.
import { plainNumber } from '../billing/format';
import { moneyColumn, Table, TotalsTable, type Column } from '../components';
import { formatMoney, type Invoice, type InvoiceLineItem } from '../data';
import { sectionTotal } from '../pdf/sections';

export function LinesCard({ invoice, lines }: { invoice: Invoice; lines: readonly InvoiceLineItem[] }) {
  const labour = lines.filter((l) => l.section === 'labor');
  const others = [...lines.filter((l) => l.section === 'per_diem'), ...lines.filter((l) => l.section === 'expense')];
  const columns: Column<InvoiceLineItem>[] = [
    { title: 'Day', cell: (l) => <strong>{l.description}</strong> },
    { title: 'Role', cell: (l) => l.role_name },
    { title: 'In / Out', className: 'muted', cell: (l) => l.time_range },
    {
      title: 'Hours',
      className: 'num',
      cell: (l) => (l.hours === null || l.hours === undefined ? '—' : plainNumber(l.hours)),
    },
    { title: 'Billing', className: 'muted', cell: (l) => <span style={{ fontSize: 12.5 }}>{l.detail}</span> },
    { ...moneyColumn('Amount', (l) => l.amount), cell: (l) => <strong>{formatMoney(l.amount)}</strong> },
  ];
  return (
    <div className="card">
      {invoice.notes !== '' && (
        <p className="muted" style={{ marginTop: 0 }}>
          Re: {invoice.notes}
        </p>
      )}
      {labour.length > 0 && <Table columns={columns} rows={labour} rowKey={(l) => l.id} empty="" />}
      {others.length > 0 && (
        <>
          <h3>Per diem &amp; expenses</h3>
          <table>
            <tbody>
              {others.map((l) => (
                <tr key={l.id}>
                  <td>{l.description}</td>
                  <td className="num">{formatMoney(l.amount)}</td>
                </tr>
              ))}
            </tbody>
          </table>
        </>
      )}
    </div>
  );
}

export function TotalsCard({ invoice, lines }: { invoice: Invoice; lines: readonly InvoiceLineItem[] }) {
  const rows: [string, number][] = [['Labor subtotal', sectionTotal(lines, 'labor')]];
  const perDiem = sectionTotal(lines, 'per_diem');
  const expenses = sectionTotal(lines, 'expense');
  if (perDiem > 0) rows.push(['Per diem subtotal', perDiem]);
  if (expenses > 0) rows.push(['Expense subtotal', expenses]);
  return (
    <div className="card">
      <TotalsTable rows={rows} total={['Grand total', invoice.total]} />
      {invoice.pay_link !== '' && (
        <p className="faint" style={{ marginTop: 12, marginBottom: 0 }}>
          Pay online: {/* A new window: the desktop shell hands it to the system browser. */}
          <a href={invoice.pay_link} target="_blank" rel="noreferrer">
            {invoice.pay_link}
          </a>
        </p>
      )}
    </div>
  );
}

export interface ActionsProps {
  invoice: Invoice;
  /** Stripe is connected: an invoice without a pay link may get one. */
  connected: boolean;
  creatingLink: boolean;
  onEmail: () => void;
  onExport: () => void;
  onEdit: () => void;
  onCopyLink: () => void;
  onCreateLink: () => void;
  onStatus: (status: 'sent' | 'paid') => void;
  onDelete: () => void;
}

/** The buttons of the view, by status. */
export function ActionRow(p: ActionsProps) {
  const { status, pay_link } = p.invoice;
  return (
    <div className="btn-row">
      <button type="button" className="btn primary" onClick={p.onEmail}>
        ✉ Email invoice
      </button>
      <button type="button" className="btn" onClick={p.onExport}>
        Export PDF
      </button>
      {status !== 'paid' && (
        <button type="button" className="btn" onClick={p.onEdit}>
          Edit invoice
        </button>
      )}
      {pay_link !== '' ? (
        <button type="button" className="btn" onClick={p.onCopyLink}>
          Copy pay link
        </button>
      ) : (
        p.connected && (
          <button type="button" className="btn" disabled={p.creatingLink} onClick={p.onCreateLink}>
            {p.creatingLink ? 'Creating…' : 'Create pay link'}
          </button>
        )
      )}
      {status === 'draft' && (
        <button type="button" className="btn" onClick={() => p.onStatus('sent')}>
          Mark as sent
        </button>
      )}
      {status === 'sent' && (
        <button type="button" className="btn" onClick={() => p.onStatus('paid')}>
          Mark as paid 💰
        </button>
      )}
      {status === 'paid' && (
        <button type="button" className="btn" onClick={() => p.onStatus('sent')}>
          Undo paid
        </button>
      )}
      <button type="button" className="btn danger" style={{ marginLeft: 'auto' }} onClick={p.onDelete}>
        Delete
      </button>
    </div>
  );
}

/** The lines under the buttons, each only when it has something to say. */
export function StatusLines({
  pageStatus,
  linkStatus,
  paid,
}: {
  pageStatus: string;
  linkStatus: string;
  paid: boolean;
}) {
  const lines = [pageStatus, linkStatus];
  if (paid) lines.push('Paid invoices are locked. Use “Undo paid” if you need to make a change.');
  return (
    <>
      {lines.map(
        (text, i) =>
          text !== '' && (
            <p key={i} className="faint" style={{ marginTop: 10, marginBottom: 0 }}>
              {text}
            </p>
          ),
      )}
    </>
  );
}
