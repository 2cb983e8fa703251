import { screen, waitFor, within } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { createInvoice, saveClient, setClientArchived, setInvoiceStatus, type InvoiceStatus } from '../data';
import { stateCodes } from '../taxes';
import { renderPage, tableRows, useTestHost } from '../test/pages';
import { clientInput, invoiceHeader, lineInput } from '../test/records';
import { ClientsPage } from './ClientsPage';

const thisYear = new Date().getFullYear();

async function addInvoice(clientId: number, total: number, status: InvoiceStatus, issueDate: string) {
  const id = await createInvoice(invoiceHeader(clientId, { issue_date: issueDate }), [lineInput('Day', total)]);
  if (status !== 'draft') await setInvoiceStatus(id, status, issueDate);
}

async function openPage() {
  const page = renderPage(<ClientsPage />);
  await screen.findByRole('button', { name: '+ Add client' });
  return page;
}

describe('the clients table', () => {
  const db = useTestHost();

  it('lists active clients by name with what each was invoiced (sent or paid) and paid this year', async () => {
    await saveClient(clientInput('cue lights', { contact_name: 'Kim', email: 'kim@cue.example' }));
    await saveClient(clientInput('Acme Audio', { contact_name: 'Ann', email: 'ann@acme.example' }));
    await saveClient(clientInput('Bolt Staging', { contact_name: 'Bo', email: 'bo@bolt.example' }));
    await saveClient(clientInput('Zed Gone'));
    const ids = Object.fromEntries(
      (await db.host().select<{ id: number; company: string }>('SELECT id, company FROM clients')).map((c) => [
        c.company,
        c.id,
      ]),
    );
    await addInvoice(ids['Acme Audio'], 100, 'draft', `${thisYear}-02-01`);
    await addInvoice(ids['Acme Audio'], 200, 'sent', `${thisYear}-03-05`);
    await addInvoice(ids['Acme Audio'], 300.5, 'paid', `${thisYear}-01-01`);
    await addInvoice(ids['Acme Audio'], 1000, 'paid', `${thisYear - 1}-12-31`);
    await addInvoice(ids['Bolt Staging'], 500, 'paid', `${thisYear - 1}-06-30`);
    await addInvoice(ids['Zed Gone'], 700, 'paid', `${thisYear}-03-01`);
    await setClientArchived(ids['Zed Gone'], true);

    await openPage();
    await screen.findByRole('table');
    expect(screen.getAllByRole('columnheader').map((h) => [h.textContent, h.className])).toEqual([
      ['Company', ''],
      ['Contact', 'muted'],
      ['Email', 'muted'],
      ['Invoiced YTD', 'num'],
      ['Paid YTD', 'num'],
    ]);
    expect(tableRows()).toEqual([
      ['Acme Audio', 'Ann', 'ann@acme.example', '$500.50', '$300.50'],
      ['Bolt Staging', 'Bo', 'bo@bolt.example', '$0.00', '$0.00'],
      ['cue lights', 'Kim', 'kim@cue.example', '$0.00', '$0.00'],
    ]);
    const acme = screen.getByRole('row', { name: /Acme Audio/ });
    expect(acme).toHaveClass('clickable');
    expect(within(acme).getByText('Acme Audio').tagName).toBe('STRONG');
    expect(within(acme).getByText('$300.50')).toHaveStyle({ color: 'var(--green)' });
  });
});

describe('with only archived clients', () => {
  useTestHost();

  it('shows only the empty-list message', async () => {
    await saveClient(clientInput('Old Co'));
    await setClientArchived(1, true);
    await openPage();
    expect(await screen.findByText('No clients yet. Add the first company you work for.')).toHaveClass('empty');
    expect(screen.queryByRole('table')).toBeNull();
    expect(screen.getByText('The production companies and clients you bill.')).toHaveClass('page-sub');
  });
});

describe('the client dialog', () => {
  const db = useTestHost();
  const stored = async () => await db.host().select<Record<string, unknown>>('SELECT * FROM clients ORDER BY id');
  const png = new Uint8Array([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 1, 2, 3]);
  const pngUrl = `data:image/png;base64,${Buffer.from(png).toString('base64')}`;
  const logoInput = () => screen.getByLabelText('Client logo (appears on their invoices)');

  it('adds a client with the eleven fields as typed; a company of spaces cannot be saved', async () => {
    const { user } = await openPage();
    expect(await screen.findByText('No clients yet. Add the first company you work for.')).toBeInTheDocument();
    await user.click(screen.getByRole('button', { name: '+ Add client' }));
    const dialog = screen.getByRole('dialog', { name: 'Add client' });
    expect(within(dialog).getByLabelText('Company *')).toHaveFocus();
    expect([...dialog.querySelectorAll('label')].map((l) => l.textContent)).toEqual([
      'Company *',
      'Contact name',
      'Email',
      'Phone',
      'Address line 1',
      'Address line 2',
      'City',
      'State',
      'ZIP',
      'Client logo (appears on their invoices)',
      'Notes',
    ]);
    const state = within(dialog).getByLabelText('State');
    expect([...state.querySelectorAll('option')].map((o) => [o.value, o.textContent])).toEqual([
      ['', '—'],
      ...stateCodes.map((c) => [c, c]),
    ]);
    expect(logoInput()).toHaveAttribute('accept', 'image/png,image/jpeg');
    expect(within(dialog).queryByRole('button', { name: 'Archive' })).toBeNull();

    const save = within(dialog).getByRole('button', { name: 'Save' });
    expect(save).toBeDisabled();
    await user.type(within(dialog).getByLabelText('Company *'), '   ');
    expect(save).toBeDisabled();
    await user.type(within(dialog).getByLabelText('Company *'), 'Acme Audio  ');
    expect(save).toBeEnabled();
    const typed: [string, string][] = [
      ['Contact name', 'Ann Lee'],
      ['Email', 'ann@acme.example'],
      ['Phone', '555-0101'],
      ['Address line 1', '1 Dock Rd'],
      ['Address line 2', 'Bay 4'],
      ['City', 'Austin'],
      ['ZIP', '78701'],
      ['Notes', 'Net 15'],
    ];
    for (const [label, text] of typed) await user.type(within(dialog).getByLabelText(label), text);
    await user.selectOptions(state, 'TX');
    await user.click(save);

    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    expect(tableRows()).toEqual([['   Acme Audio  ', 'Ann Lee', 'ann@acme.example', '$0.00', '$0.00']]);
    expect(await stored()).toEqual([
      expect.objectContaining({
        company: '   Acme Audio  ',
        contact_name: 'Ann Lee',
        email: 'ann@acme.example',
        phone: '555-0101',
        address1: '1 Dock Rd',
        address2: 'Bay 4',
        city: 'Austin',
        state: 'TX',
        zip: '78701',
        notes: 'Net 15',
        logo_data: '',
        archived: 0,
      }),
    ]);
  });

  it('edits from the stored row and keeps a chosen logo whole; Remove then Cancel leaves it stored', async () => {
    const { user } = await openPage();
    await user.click(await screen.findByRole('row', { name: /Acme Audio/ }));
    const dialog = screen.getByRole('dialog', { name: 'Edit client' });
    expect(within(dialog).getByLabelText('Company *')).toHaveValue('   Acme Audio  ');
    expect(within(dialog).getByLabelText('State')).toHaveValue('TX');
    expect(within(dialog).getByLabelText('Notes')).toHaveValue('Net 15');

    await user.upload(logoInput(), [
      new File([png], 'logo.png', { type: 'image/png' }),
      new File(['x'], 'second.png', { type: 'image/png' }),
    ]);
    const logo = await within(dialog).findByRole('img', { name: 'client logo' });
    expect(logo).toHaveAttribute('src', pngUrl);
    expect(logo).toHaveStyle({ maxHeight: '40px', maxWidth: '140px', objectFit: 'contain' });
    await user.type(within(dialog).getByLabelText('City'), ' TX');
    await user.click(within(dialog).getByRole('button', { name: 'Save' }));
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    expect(await stored()).toEqual([expect.objectContaining({ logo_data: pngUrl, city: 'Austin TX' })]);

    await user.click(screen.getByRole('row', { name: /Acme Audio/ }));
    const again = screen.getByRole('dialog', { name: 'Edit client' });
    const remove = within(again).getByRole('button', { name: 'Remove' });
    expect(remove).toHaveClass('btn', 'small', 'danger');
    await user.click(remove);
    expect(within(again).queryByRole('img', { name: 'client logo' })).toBeNull();
    await user.click(within(again).getByRole('button', { name: 'Cancel' }));
    expect(screen.queryByRole('dialog')).toBeNull();
    expect((await stored())[0].logo_data).toBe(pngUrl);
  });

  it('Remove then Save stores an empty logo', async () => {
    const { user } = await openPage();
    await user.click(await screen.findByRole('row', { name: /Acme Audio/ }));
    const dialog = screen.getByRole('dialog', { name: 'Edit client' });
    await user.click(within(dialog).getByRole('button', { name: 'Remove' }));
    await user.click(within(dialog).getByRole('button', { name: 'Save' }));
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    expect((await stored())[0].logo_data).toBe('');
  });

  it('archives at once, without a question, and the client leaves the list', async () => {
    await saveClient(clientInput('Bolt Staging'));
    const { user } = await openPage();
    await user.click(await screen.findByRole('row', { name: /Acme Audio/ }));
    const archive = within(screen.getByRole('dialog', { name: 'Edit client' })).getByRole('button', {
      name: 'Archive',
    });
    expect(archive).toHaveClass('btn', 'danger');
    await user.click(archive);
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    expect(tableRows().map((r) => r[0])).toEqual(['Bolt Staging']);
    expect((await stored()).map((c) => [c.company, c.archived])).toEqual([
      ['   Acme Audio  ', 1],
      ['Bolt Staging', 0],
    ]);
    expect((await db.host().log()).confirms).toEqual([]);
  });
});

describe('the keyboard', () => {
  const db = useTestHost();
  const stored = () =>
    db.host().select<Record<string, unknown>>('SELECT company, city, notes FROM clients ORDER BY id');

  it('a company typed and Enter adds the client once; Enter with no company, or in the notes, stores nothing', async () => {
    const { user } = await openPage();
    await user.click(screen.getByRole('button', { name: '+ Add client' }));
    const dialog = screen.getByRole('dialog', { name: 'Add client' });
    await user.keyboard('{Enter}');
    await user.type(within(dialog).getByLabelText('Notes'), 'North dock{Enter}Bay 4');
    expect(within(dialog).getByLabelText('Notes')).toHaveValue('North dock\nBay 4');
    expect(screen.getByRole('dialog', { name: 'Add client' })).toBe(dialog);
    expect(await stored()).toEqual([]);

    // The second Enter comes while the first one's write is under way.
    await user.type(within(dialog).getByLabelText('Company *'), 'Acme Audio{Enter}{Enter}');
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    expect(tableRows()).toEqual([['Acme Audio', '', '', '$0.00', '$0.00']]);
    expect(await stored()).toEqual([{ company: 'Acme Audio', city: '', notes: 'North dock\nBay 4' }]);
  });

  it('a row reached with Tab opens on Enter, and Enter in a field saves the edit', async () => {
    const { user } = await openPage();
    const row = await screen.findByRole('row', { name: /Acme Audio/ });
    for (let tabs = 0; tabs < 10 && document.activeElement !== row; tabs++) await user.tab();
    expect(row).toHaveFocus();
    await user.keyboard('{Enter}');
    const dialog = screen.getByRole('dialog', { name: 'Edit client' });
    await user.type(within(dialog).getByLabelText('City'), 'Austin{Enter}');
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    expect(await stored()).toEqual([{ company: 'Acme Audio', city: 'Austin', notes: 'North dock\nBay 4' }]);
  });
});
