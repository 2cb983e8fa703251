import { screen, waitFor, within } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { saveClient, saveShow, setClientArchived, setShowStatus } from '../data';
import { renderPage, tableRows, useTestHost } from '../test/pages';
import { clientInput, showInput } from '../test/records';
import { FIRST_ROWS } from '../components/Table';
import { ShowsPage } from './ShowsPage';

const SUBTITLE = 'Every gig you work. Add your days and hours, then turn the show into an invoice.';
const NO_CLIENT = 'Add a client first — shows are billed to a client.';

async function openPage() {
  const navigate = vi.fn();
  const page = renderPage(<ShowsPage navigate={navigate} />);
  await screen.findByRole('heading', { name: 'Shows' });
  return { ...page, navigate };
}

const newShow = () => screen.getByRole('button', { name: '+ New show' });

describe('with every client archived', () => {
  useTestHost();

  it('shows only the card asking for a client, even though shows exist, and "+ New show" is off', async () => {
    await saveClient(clientInput('Old Co'));
    await saveShow(showInput(1, 'Spring Gala'));
    await setClientArchived(1, true);
    await openPage();
    expect(await screen.findByText(NO_CLIENT)).toHaveClass('empty');
    expect(screen.getByText(NO_CLIENT).parentElement).toHaveClass('card');
    expect(screen.queryByRole('table')).toBeNull();
    expect(screen.queryByText('Spring Gala')).toBeNull();
    expect(newShow()).toBeDisabled();
    expect(screen.getByText(SUBTITLE)).toHaveClass('page-sub');
  });
});

describe('the shows table', () => {
  const db = useTestHost();

  it('without shows says so', async () => {
    await saveClient(clientInput('Acme Audio'));
    await openPage();
    expect(await screen.findByText('No shows yet. Book something! 🎶')).toHaveClass('empty');
    expect(newShow()).toBeEnabled();
  });

  it('lists the shows newest first: "—" for an archived client, the venue with its city and state, the status', async () => {
    await saveClient(clientInput('Zed Gone'));
    await saveShow(showInput(1, 'Kickoff', { venue: 'Ball Arena', city: 'Denver', state: 'CO' }));
    await saveShow(showInput(2, 'Lone Star', { venue: '', city: 'Austin', state: '' }));
    await saveShow(showInput(1, 'Nowhere', { venue: '', city: '', state: 'TX' }));
    await setClientArchived(2, true);
    await setShowStatus(1, 'invoiced');
    // Newest first, by when each was created.
    for (const [id, at] of [
      [1, '2026-01-03 10:00:00'],
      [2, '2026-01-01 10:00:00'],
      [3, '2026-01-02 10:00:00'],
    ]) {
      await db.host().execute('UPDATE shows SET created_at = $1 WHERE id = $2', [at, id]);
    }
    const { user, navigate } = await openPage();
    await screen.findByRole('table');
    expect(screen.getAllByRole('columnheader').map((h) => [h.textContent, h.className])).toEqual([
      ['Show', ''],
      ['Client', 'muted'],
      ['Venue', ''],
      ['Status', ''],
    ]);
    expect(tableRows()).toEqual([
      ['Kickoff', 'Acme Audio', 'Ball Arena · Denver, CO', 'invoiced'],
      ['Nowhere', 'Acme Audio', '', 'open'],
      ['Lone Star', '—', ' · Austin', 'open'],
    ]);
    const kickoff = screen.getByRole('row', { name: /Kickoff/ });
    expect(kickoff).toHaveClass('clickable');
    expect(within(kickoff).getByText('Kickoff').tagName).toBe('STRONG');
    expect(within(kickoff).getByText('· Denver, CO')).toHaveClass('muted');
    expect(within(kickoff).getByText('invoiced')).toHaveClass('badge', 'invoiced');
    await user.click(within(screen.getByRole('row', { name: /Lone Star/ })).getByText('—'));
    expect(navigate).toHaveBeenCalledWith({ name: 'showDetail', id: 2 });
  });
});

describe('the new-show dialog', () => {
  const db = useTestHost();

  it('starts with the first active client; "Create show" needs a name that is more than spaces; stores the form as typed and opens the show', async () => {
    await saveClient(clientInput('bolt Staging'));
    await saveClient(clientInput('Acme Audio'));
    await saveClient(clientInput('Aardvark Gone'));
    await setClientArchived(3, true);
    const { user, navigate } = await openPage();
    await screen.findByText('No shows yet. Book something! 🎶');
    await user.click(newShow());
    const dialog = screen.getByRole('dialog', { name: 'New show' });
    expect([...dialog.querySelectorAll('label')].map((l) => l.textContent)).toEqual([
      'Show name *',
      'Client *',
      'Venue',
      'City',
      'PO # (if the client requires one)',
      'Notes',
    ]);
    const name = within(dialog).getByLabelText('Show name *');
    expect(name).toHaveFocus();
    expect(name).toHaveAttribute('placeholder', 'ACME Corp Annual Kickoff');
    expect(within(dialog).getByLabelText('PO # (if the client requires one)')).toHaveAttribute(
      'placeholder',
      'e.g. PO-48213',
    );
    const client = within(dialog).getByLabelText('Client *');
    expect([...client.querySelectorAll('option')].map((o) => [o.value, o.textContent])).toEqual([
      ['2', 'Acme Audio'],
      ['1', 'bolt Staging'],
    ]);
    expect(client).toHaveValue('2');

    const create = within(dialog).getByRole('button', { name: 'Create show' });
    expect(create).toBeDisabled();
    await user.type(name, '   ');
    expect(create).toBeDisabled();
    await user.type(name, 'Spring Gala ');
    expect(create).toBeEnabled();
    await user.selectOptions(client, '1');
    await user.type(within(dialog).getByLabelText('Venue'), 'Ball Arena');
    await user.type(within(dialog).getByLabelText('City'), 'Denver');
    await user.type(within(dialog).getByLabelText('PO # (if the client requires one)'), ' PO-1 ');
    await user.type(within(dialog).getByLabelText('Notes'), 'Load in 6am');
    await user.click(create);

    await waitFor(() => expect(navigate).toHaveBeenCalledWith({ name: 'showDetail', id: 1 }));
    expect(
      await db
        .host()
        .select('SELECT client_id, name, venue, city, state, notes, po_number, status, per_diem_rate FROM shows'),
    ).toEqual([
      {
        client_id: 1,
        name: '   Spring Gala ',
        venue: 'Ball Arena',
        city: 'Denver',
        state: '',
        notes: 'Load in 6am',
        po_number: ' PO-1 ',
        status: 'open',
        per_diem_rate: 0,
      },
    ]);
  });

  it('Cancel and a click on the backdrop close it without storing; it opens afresh', async () => {
    const { user } = await openPage();
    await screen.findByRole('table');
    await user.click(newShow());
    await user.type(screen.getByLabelText('Show name *'), 'Half typed');
    await user.click(screen.getByRole('button', { name: 'Cancel' }));
    expect(screen.queryByRole('dialog')).toBeNull();
    await user.click(newShow());
    expect(screen.getByLabelText('Show name *')).toHaveValue('');
    await user.click(screen.getByRole('dialog').parentElement!);
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(await db.host().select('SELECT name FROM shows')).toHaveLength(1);
  });
});

describe('a long list of shows', () => {
  const db = useTestHost();

  it('a long list: the newest shows with the page, then every show down to the oldest, which opens', async () => {
    await saveClient(clientInput('Acme Audio'));
    const count = FIRST_ROWS + 25;
    const values = Array.from(
      { length: count },
      (_, i) => `(1, 'Show ${i + 1}', '2026-01-01 10:00:${String(i % 60).padStart(2, '0')}')`,
    );
    await db.host().execute(`INSERT INTO shows (client_id, name, created_at) VALUES ${values.join(', ')}`);
    const { user, navigate } = await openPage();
    await screen.findByRole('table');
    const names = () => [...document.querySelectorAll('tbody tr')].map((r) => r.firstElementChild?.textContent);
    // Newest first: the later second, then the higher id among shows of one second.
    const newestFirst = Array.from({ length: count }, (_, i) => i + 1)
      .sort((a, b) => ((b - 1) % 60) - ((a - 1) % 60) || b - a)
      .map((n) => `Show ${n}`);
    expect(names()).toEqual(newestFirst.slice(0, FIRST_ROWS));
    await waitFor(() => expect(names()).toHaveLength(count));
    expect(names()).toEqual(newestFirst);
    const oldest = [...document.querySelectorAll<HTMLElement>('tbody tr')].at(-1)!;
    await user.click(oldest.firstElementChild!);
    expect(navigate).toHaveBeenCalledWith({ name: 'showDetail', id: 1 });
  });
});

describe('the keyboard', () => {
  const db = useTestHost();

  it('a show name typed and Enter creates the show once and opens it; Enter in the notes breaks the line', async () => {
    await saveClient(clientInput('Acme Audio'));
    const { user, navigate } = await openPage();
    await screen.findByText('No shows yet. Book something! 🎶');
    await user.click(newShow());
    const dialog = screen.getByRole('dialog', { name: 'New show' });
    await user.keyboard('{Enter}');
    await user.type(within(dialog).getByLabelText('Notes'), 'Load in 6am{Enter}Strike 11pm');
    expect(await db.host().select('SELECT name FROM shows')).toEqual([]);
    // The second Enter comes while the first one's write is under way.
    await user.type(within(dialog).getByLabelText('Show name *'), 'Spring Gala{Enter}{Enter}');
    await waitFor(() => expect(navigate).toHaveBeenCalledWith({ name: 'showDetail', id: 1 }));
    expect(navigate).toHaveBeenCalledTimes(1);
    expect(await db.host().select('SELECT name, notes FROM shows')).toEqual([
      { name: 'Spring Gala', notes: 'Load in 6am\nStrike 11pm' },
    ]);
  });
});
