import { screen, waitFor, within } from '@testing-library/react';
import { useState } from 'react';
import { beforeAll, describe, expect, it } from 'vitest';
import type { Show } from '../data/types';
import { renderPage, withFakeStore } from '../test/pages';
import { clientWith } from '../test/records';
import { Frame, preloadPage } from './Frame';
import { pageKey, type NavState } from './nav';

const SHOWS: Show[] = Array.from({ length: 120 }, (_, i) => ({
  id: i + 1,
  client_id: 1,
  name: `Show ${i + 1}`,
  venue: 'Hall',
  city: '',
  state: '',
  notes: '',
  status: 'open',
  created_at: '2026-01-01 10:00:00',
  per_diem_rate: 0,
  po_number: '',
}));

function Shell() {
  const [nav, setNav] = useState<NavState>({ name: 'shows' });
  return (
    <Frame
      nav={nav}
      pageKey={pageKey(nav)}
      inDesktop
      email={null}
      signedIn={false}
      navigate={setNav}
      onSignOut={() => {}}
    />
  );
}

describe('moving from a long list to a record', () => {
  // What the detail page's first read found in the main area when it was sent.
  let atFirstRead: { rows: number; pages: string[] } | null = null;
  const stalled = () => new Promise<never>(() => {});
  withFakeStore(() => {
    atFirstRead = null;
    const read = () => {
      const main = document.querySelector('main')!;
      atFirstRead ??= {
        rows: main.querySelectorAll('tbody tr').length,
        pages: [...main.querySelectorAll('h1')].map((h) => h.textContent ?? ''),
      };
      return stalled();
    };
    return {
      listShows: async () => SHOWS,
      listClients: async () => [clientWith({ id: 1, company: 'Acme Audio' })],
      getShow: read,
      listRoles: read,
      listShifts: read,
      listExpenses: read,
      getSetting: read,
    };
  });
  beforeAll(() => Promise.all([preloadPage('shows'), preloadPage('showDetail')]));

  it("sends the record's reads before the list is taken down, and leaves only the record's page", async () => {
    const { user } = renderPage(<Shell />);
    const main = screen.getByRole('main');
    await within(main).findByText('Show 7');
    await user.click(within(main).getByText('Show 7'));
    await waitFor(() => expect(atFirstRead).not.toBeNull());
    // The list was still there: the reads did not wait for it to go.
    expect(atFirstRead!.rows).toBeGreaterThan(0);
    expect(atFirstRead!.pages).toEqual(['Shows']);
    // By the time the click has been handled it is gone; the record's page draws nothing before
    // its record has loaded.
    expect(main.querySelectorAll('tbody tr')).toHaveLength(0);
    expect(main.querySelector('h1')).toBeNull();
    expect(main.dataset.page).toBe('showDetail');
  });

  it('opens the list again afresh from the sidebar', async () => {
    const { user } = renderPage(<Shell />);
    const main = screen.getByRole('main');
    await user.click(await within(main).findByText('Show 3'));
    await waitFor(() => expect(main.dataset.page).toBe('showDetail'));
    await user.click(screen.getByRole('button', { name: /Shows/ }));
    await within(main).findByText('Show 3');
    expect(screen.getAllByRole('heading', { level: 1 }).map((h) => h.textContent)).toEqual(['Shows']);
  });
});
