import { screen, within } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { createInvoice, saveClient, setClientArchived, setInvoiceStatus } from '../data';
import { renderPage, tableRows, useTestHost } from '../test/pages';
import { clientInput, invoiceHeader, lineInput } from '../test/records';
import { InvoicesPage } from './InvoicesPage';

async function openList() {
  const navigate = vi.fn();
  const page = renderPage(<InvoicesPage navigate={navigate} />);
  await screen.findByRole('heading', { level: 1, name: 'Invoices' });
  return { ...page, navigate };
}
const filterButton = (name: string) => screen.getByRole('button', { name });
const tile = () => document.querySelector('.stat-grid');

describe('the invoices list', () => {
  const db = useTestHost();

  it('with none: the header, the four filters, no tile and the empty message', async () => {
    await openList();
    expect(document.querySelector('.page-sub')!.textContent).toBe(
      'Create invoices from the Shows page — open a show and hit “Create invoice.”',
    );
    expect(['All', 'Draft', 'Sent', 'Paid'].map((f) => filterButton(f).className)).toEqual([
      'btn small primary',
      'btn small',
      'btn small',
      'btn small',
    ]);
    expect(await screen.findByText('No invoices here yet.')).toHaveClass('empty');
    expect(tile()).toBeNull();
  });

  it('lists every invoice in stored order; filters; the outstanding tile counts sent ones whatever the filter', async () => {
    await saveClient(clientInput('Northgate Arena'));
    await saveClient(clientInput('Gone Productions'));
    const make = async (number: string, client: number, amount: number, created: string) => {
      const id = await createInvoice(
        invoiceHeader(client, {
          invoice_number: number,
          issue_date: '2026-03-0' + number.slice(-1),
          due_date: '2026-04-0' + number.slice(-1),
        }),
        [lineInput('Day', amount)],
      );
      await db.host().execute('UPDATE invoices SET created_at=$1 WHERE id=$2', [created, id]);
      return id;
    };
    await make('INV-0001', 1, 100, '2026-03-01 09:00:00');
    const sent = await make('INV-0002', 2, 1234.5, '2026-03-02 09:00:00');
    const alsoSent = await make('INV-0003', 1, 65.25, '2026-03-03 09:00:00');
    const paid = await make('INV-0004', 1, 400, '2026-03-04 09:00:00');
    await setInvoiceStatus(sent, 'sent');
    await setInvoiceStatus(alsoSent, 'sent');
    await setInvoiceStatus(paid, 'paid');
    await setClientArchived(2, true); // an archived client still gives its name
    const { user, navigate } = await openList();
    await screen.findByRole('table');
    expect(tableRows()).toEqual([
      ['INV-0004', 'Northgate Arena', '2026-03-04', '2026-04-04', 'paid', '$400.00'],
      ['INV-0003', 'Northgate Arena', '2026-03-03', '2026-04-03', 'sent', '$65.25'],
      ['INV-0002', 'Gone Productions', '2026-03-02', '2026-04-02', 'sent', '$1,234.50'],
      ['INV-0001', 'Northgate Arena', '2026-03-01', '2026-04-01', 'draft', '$100.00'],
    ]);
    const first = screen.getAllByRole('row')[1];
    expect(first).toHaveClass('clickable');
    expect(within(first).getByText('paid')).toHaveClass('badge', 'paid');
    expect(within(first).getByText('INV-0004').tagName).toBe('STRONG');
    expect(screen.getByRole('columnheader', { name: 'Total' })).toHaveClass('num');

    const outstanding = () => [
      tile()?.querySelector('.label')?.textContent,
      tile()?.querySelector('.value')?.textContent,
      tile()?.querySelector('.value')?.className,
    ];
    expect(outstanding()).toEqual(['Outstanding (sent, unpaid)', '$1,299.75', 'value amber']);
    await user.click(filterButton('Draft'));
    expect(filterButton('Draft')).toHaveClass('primary');
    expect(filterButton('All')).not.toHaveClass('primary');
    expect(tableRows().map((r) => r[0])).toEqual(['INV-0001']);
    expect(outstanding()[1]).toBe('$1,299.75');
    await user.click(filterButton('Sent'));
    expect(tableRows().map((r) => r[0])).toEqual(['INV-0003', 'INV-0002']);

    await user.click(within(screen.getAllByRole('row')[1]).getByText('INV-0003'));
    expect(navigate).toHaveBeenCalledWith({ name: 'invoiceDetail', id: alsoSent });
  });

  it('"Paid" with no paid invoice shows the empty message although others exist; the tile only above $0.00', async () => {
    await db.host().execute("UPDATE invoices SET status='sent', total=0 WHERE status='paid'");
    await db.host().execute("UPDATE invoices SET total=0 WHERE status='sent'");
    const { user } = await openList();
    await screen.findByRole('table');
    expect(tile()).toBeNull();
    await user.click(filterButton('Paid'));
    expect(screen.getByText('No invoices here yet.')).toHaveClass('empty');
    expect(screen.queryByRole('table')).toBeNull();
  });

  it('an invoice whose client row cannot be found shows "—"', async () => {
    // The schema refuses such a row; a file from elsewhere may hold one all the same.
    await db.host().execute('PRAGMA foreign_keys = OFF; UPDATE invoices SET client_id = 999; PRAGMA foreign_keys = ON');
    await openList();
    await screen.findByRole('table');
    expect(new Set(tableRows().map((r) => r[1]))).toEqual(new Set(['—']));
  });
});
