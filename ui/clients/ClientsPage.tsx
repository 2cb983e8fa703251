// Clients: the companies the user bills, with what each was invoiced and paid this year.
import { useState } from 'react';
import { moneyColumn, Page, readDataUrl, Table, usePageData, type Column } from '../components';
import { formatMoney, listClients, saveClient, setClientArchived, ytdByClient, type Client } from '../data';
import { ClientDialog } from './ClientDialog';
import { clientFormFrom, clientInputFrom, defaultClientForm, type ClientForm } from './clientForm';

interface Editing {
  /** The stored client's id; null while adding one. */
  id: number | null;
  form: ClientForm;
}

export function ClientsPage() {
  const { data, write, busy } = usePageData({
    clients: () => listClients(),
    ytd: () => ytdByClient(new Date().getFullYear()),
  });
  const [editing, setEditing] = useState<Editing | null>(null);

  const close = () => setEditing(null);
  const change = (patch: Partial<ClientForm>) => setEditing((e) => e && { ...e, form: { ...e.form, ...patch } });
  const chooseLogo = (file: File) =>
    void readDataUrl(file).then(
      (logo_data) => change({ logo_data }),
      (error) => console.warn('The logo file could not be read; the logo stays as it was.', error),
    );
  const save = ({ id, form }: Editing) => void write(() => saveClient(clientInputFrom(form), id), { done: close });
  const archive = (id: number) => void write(() => setClientArchived(id, true), { done: close });

  const ytd = new Map(data?.ytd.map((row) => [row.client_id, row]));
  const columns: Column<Client>[] = [
    { title: 'Company', cell: (c) => <strong>{c.company}</strong> },
    { title: 'Contact', className: 'muted', cell: (c) => c.contact_name },
    { title: 'Email', className: 'muted', cell: (c) => c.email },
    moneyColumn('Invoiced YTD', (c) => ytd.get(c.id)?.invoiced ?? 0),
    {
      title: 'Paid YTD',
      className: 'num',
      cell: (c) => <span style={{ color: 'var(--green)' }}>{formatMoney(ytd.get(c.id)?.paid ?? 0)}</span>,
    },
  ];

  return (
    <Page
      title="Clients"
      subtitle="The production companies and clients you bill."
      action={
        <button type="button" className="btn primary" onClick={() => setEditing({ id: null, form: { ...defaultClientForm } })}>
          + Add client
        </button>
      }
    >
      {data && (
        <div className="card">
          <Table
            columns={columns}
            rows={data.clients}
            rowKey={(c) => c.id}
            onRowClick={(c) => setEditing({ id: c.id, form: clientFormFrom(c) })}
            empty="No clients yet. Add the first company you work for."
          />
        </div>
      )}
      {editing && (
        <ClientDialog
          editing={editing.id !== null}
          form={editing.form}
          busy={busy}
          onChange={change}
          onLogoFile={chooseLogo}
          onSave={() => save(editing)}
          onCancel={close}
          onArchive={() => editing.id !== null && archive(editing.id)}
        />
      )}
    </Page>
  );
}
