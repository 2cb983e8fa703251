// Shows: every gig, newest first, and the dialog that creates one.
import { useState } from 'react';
import { EmptyMessage, Page, Table, usePageData, type Column } from '../components';
import { listClients, listShows, saveShow, type Show } from '../data';
import type { Navigate } from '../shell/nav';
import { NewShowDialog } from './NewShowDialog';
import { defaultShowForm, type ShowForm } from './showForm';

export function ShowsPage({ navigate }: { navigate: Navigate }) {
  const { data, write, busy } = usePageData({ shows: () => listShows(), clients: () => listClients() });
  const [form, setForm] = useState<ShowForm | null>(null);

  const clients = data?.clients ?? [];
  const companies = new Map(clients.map((c) => [c.id, c.company]));
  const open = (show: Show) => navigate({ name: 'showDetail', id: show.id });
  const create = (input: ShowForm) =>
    void write(() => saveShow(input), { done: (id) => navigate({ name: 'showDetail', id }) });

  const columns: Column<Show>[] = [
    { title: 'Show', cell: (s) => <strong>{s.name}</strong> },
    { title: 'Client', className: 'muted', cell: (s) => companies.get(s.client_id) ?? '—' },
    {
      title: 'Venue',
      cell: (s) => (
        <>
          {s.venue}
          {s.city && <span className="muted">{` · ${s.city}${s.state ? `, ${s.state}` : ''}`}</span>}
        </>
      ),
    },
    { title: 'Status', cell: (s) => <span className={`badge ${s.status}`}>{s.status}</span> },
  ];

  return (
    <Page
      title="Shows"
      subtitle="Every gig you work. Add your days and hours, then turn the show into an invoice."
      action={
        <button
          type="button"
          className="btn primary"
          disabled={clients.length === 0}
          onClick={() => setForm(defaultShowForm(clients))}
        >
          + New show
        </button>
      }
    >
      {data && (
        <div className="card">
          {clients.length === 0 ? (
            <EmptyMessage>Add a client first — shows are billed to a client.</EmptyMessage>
          ) : (
            <Table
              columns={columns}
              rows={data.shows}
              rowKey={(s) => s.id}
              onRowClick={open}
              empty="No shows yet. Book something! 🎶"
            />
          )}
        </div>
      )}
      {form && (
        <NewShowDialog
          form={form}
          clients={clients}
          busy={busy}
          onChange={(patch) => setForm((f) => f && { ...f, ...patch })}
          onCreate={() => create(form)}
          onCancel={() => setForm(null)}
        />
      )}
    </Page>
  );
}
