import { screen } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { usePageData } from '../components';
import { listClients, listRoles } from '../data';
import { clientWith } from './records';
import { renderPage, takeConsoleErrors, withFakeStore } from './pages';

function Names({ read }: { read: 'clients' | 'roles' }) {
  const { data } = usePageData({ rows: () => (read === 'clients' ? listClients() : listRoles()) });
  return <p>{data ? data.rows.map((r) => ('company' in r ? r.company : r.name)).join(', ') || 'none' : '…'}</p>;
}

describe('a fake store', () => {
  withFakeStore(() => ({ listClients: async () => [clientWith({ company: 'Acme' }), clientWith({ id: 4, company: 'Zenith' })] }));

  it("answers the pages' calls in place of the database", async () => {
    renderPage(<Names read="clients" />);
    expect(await screen.findByText('Acme, Zenith')).toBeInTheDocument();
  });

  it('fails any operation it was not given, by name', async () => {
    renderPage(<Names read="roles" />);
    await expect.poll(() => takeConsoleErrors()).toEqual([expect.stringMatching(/^Loading the page failed: the fake store has no listRoles/)]);
    expect(screen.getByText('…')).toBeInTheDocument();
  });
});
