import { act, screen, waitFor, within } from '@testing-library/react';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it, onTestFinished, vi } from 'vitest';
import { startMailServer, type MailServer } from '../../tests/email/mailServer.mjs';
import {
  createInvoice,
  getInvoice,
  listLineItems,
  saveClient,
  saveExpense,
  saveProfile,
  saveShow,
  saveSmtpConfig,
  setInvoicePayLink,
  setInvoiceStatus,
  todayISO,
  updateInvoice,
  formatMoney,
  type LineItemInput,
} from '../data';
import { NUMBER_HINT } from '../components';
import { setInvoke } from '../data/ipc';
import { setImageDecoder } from '../pdf/image';
import { nodeImageDecoder, pngDataUrl } from '../test/pdf/images';
import { readPdf } from '../test/pdf/readPdf';
import type { TestHostOptions } from '../test/testHost';
import { deferred, renderPage, takeConsoleErrors, withFakeStore, useTestHost } from '../test/pages';
import { clientInput, expenseInput, invoiceHeader, lineInput, profileWith, showInput } from '../test/records';
import { InvoiceDetailPage } from './InvoiceDetailPage';

// jsdom decodes no images; the web view does (end to end). Here receipts are read in Node.
beforeAll(() => setImageDecoder(nodeImageDecoder));
afterAll(() => setImageDecoder(null));

const RECEIPT = pngDataUrl(4, 6, () => [200, 10, 10, 255]);

const LINES: LineItemInput[] = [
  lineInput('Mon, Mar 2', 977.5, {
    role_name: 'A1',
    time_range: '8:00 AM – 8:00 PM (less 1 hr meals)',
    hours: 11,
    detail: 'Day rate $850.00 · 1 hr OT $127.50',
  }),
  lineInput('Tue, Mar 3', 425, {
    role_name: 'A1',
    time_range: 'Travel (half)',
    hours: null,
    detail: 'Travel day (half) $425.00',
  }),
  lineInput('Hotel — two nights · 2026-03-03', 120, { section: 'expense', unit: 'flat' }),
  lineInput('Per Diem — 2 days @ $55.00', 110, { section: 'per_diem', quantity: 2, unit: 'days', rate: 55 }),
];

/** The profile, client, show (with one receipt) and invoice the groups start from; answers the invoice's id. */
async function seed({ profile = true, showId = true } = {}) {
  if (profile) await saveProfile(profileWith({ business_name: 'Harbor Light & Sound', phone: '' }));
  await saveClient(clientInput('Northgate Arena', { email: 'ap@northgate.test', contact_name: 'Jo Park' }));
  const show = await saveShow(showInput(1, 'Spring Tour'));
  await saveExpense(
    expenseInput(show, '2026-03-03', 120, { category: 'hotel', note: 'two nights', receipt_data: RECEIPT }),
  );
  await saveExpense(expenseInput(show, '2026-03-04', 30, { category: 'ground', note: '', receipt_data: '' }));
  return createInvoice(
    invoiceHeader(1, { show_id: showId ? show : null, notes: 'Spring Tour — Arena', po_number: 'PO-7' }),
    LINES,
  );
}

async function openInvoice(id: number) {
  const navigate = vi.fn();
  const page = renderPage(<InvoiceDetailPage id={id} navigate={navigate} />);
  await screen.findByRole('heading', { level: 1 });
  return { ...page, navigate };
}

const button = (name: string) => screen.getByRole('button', { name });
const actionRow = () => document.querySelector('.btn-row') as HTMLElement;
const actions = () =>
  within(actionRow())
    .getAllByRole('button')
    .map((b) => b.textContent);
const subtitle = () => document.querySelector('.page-sub')!.textContent;
const faintLines = () => [...document.querySelectorAll('p.faint')].map((p) => p.textContent);
const rowsOf = (table: HTMLElement) =>
  within(table)
    .getAllByRole('row')
    .filter((r) => within(r).queryAllByRole('columnheader').length === 0)
    .map((r) =>
      within(r)
        .getAllByRole('cell')
        .map((c) => c.textContent),
    );
const tables = () => screen.getAllByRole('table');

describe('an invoice that is not there', () => {
  const reads = { getInvoice: vi.fn(), listLineItems: vi.fn(), listClients: vi.fn(), getCompanyProfile: vi.fn() };
  withFakeStore(() => {
    reads.getInvoice.mockResolvedValue(null);
    reads.listLineItems.mockResolvedValue([]);
    reads.listClients.mockResolvedValue([]);
    reads.getCompanyProfile.mockResolvedValue(null);
    return reads;
  });

  it('draws nothing once its four reads have answered', async () => {
    const { container } = renderPage(<InvoiceDetailPage id={99} navigate={vi.fn()} />);
    await waitFor(() => Object.values(reads).forEach((read) => expect(read).toHaveBeenCalled()));
    await act(async () => undefined);
    expect(container).toBeEmptyDOMElement();
    expect(reads.getInvoice).toHaveBeenCalledWith(99);
    expect(reads.listLineItems).toHaveBeenCalledWith(99);
    expect(reads.listClients).toHaveBeenCalledWith(true);
  });
});

describe('the view', () => {
  const db = useTestHost();

  it('heads with the number, badge and dates; lines by section; totals from the sections and the stored total', async () => {
    const id = await seed();
    const { user, navigate } = await openInvoice(id);
    const title = screen.getByRole('heading', { level: 1 });
    expect(title.textContent).toBe('INV-0001 draft');
    expect(within(title).getByText('draft')).toHaveClass('badge', 'draft');
    expect(subtitle()).toBe('Northgate Arena · issued 2026-03-05 · due 2026-04-04 · PO #PO-7');
    expect(screen.getByText('Re: Spring Tour — Arena')).toHaveClass('muted');

    const [labour, others, totals] = tables();
    expect(
      within(labour)
        .getAllByRole('columnheader')
        .map((h) => [h.textContent, h.className]),
    ).toEqual([
      ['Day', ''],
      ['Role', ''],
      ['In / Out', 'muted'],
      ['Hours', 'num'],
      ['Billing', 'muted'],
      ['Amount', 'num'],
    ]);
    expect(rowsOf(labour)).toEqual([
      [
        'Mon, Mar 2',
        'A1',
        '8:00 AM – 8:00 PM (less 1 hr meals)',
        '11',
        'Day rate $850.00 · 1 hr OT $127.50',
        '$977.50',
      ],
      ['Tue, Mar 3', 'A1', 'Travel (half)', '—', 'Travel day (half) $425.00', '$425.00'],
    ]);
    expect(screen.getByRole('heading', { level: 3 }).textContent).toBe('Per diem & expenses');
    expect(within(others).queryAllByRole('columnheader')).toEqual([]);
    // Per diem before expenses, whatever the stored order.
    expect(rowsOf(others)).toEqual([
      ['Per Diem — 2 days @ $55.00', '$110.00'],
      ['Hotel — two nights · 2026-03-03', '$120.00'],
    ]);
    expect(rowsOf(totals)).toEqual([
      ['Labor subtotal', '$1,402.50'],
      ['Per diem subtotal', '$110.00'],
      ['Expense subtotal', '$120.00'],
      ['Grand total', '$1,632.50'],
    ]);
    // Without a Stripe client id in the build there is no pay-link button.
    expect(actions()).toEqual(['✉ Email invoice', 'Export PDF', 'Edit invoice', 'Mark as sent', 'Delete']);
    expect(button('Delete')).toHaveClass('btn', 'danger');
    expect(faintLines()).toEqual([]);
    await user.click(button('← All invoices'));
    expect(navigate).toHaveBeenCalledWith({ name: 'invoices' });
  });

  it('shows the stored total even when the lines say otherwise, and only the sections there are', async () => {
    const id = await createInvoice(invoiceHeader(1, { invoice_number: 'INV-0002', notes: '', po_number: '' }), [
      lineInput('Hotel', 80, { section: 'expense' }),
    ]);
    await setInvoicePayLink(id, 'https://pay.example.test/link/8000');
    await setInvoiceStatus(id, 'sent');
    // A stored total apart from the lines, as an older version might have left it.
    await db.host().execute('UPDATE invoices SET total=99, subtotal=99 WHERE id=$1', [id]);
    await openInvoice(id);
    expect(subtitle()).toBe('Northgate Arena · issued 2026-03-05 · due 2026-04-04');
    expect(screen.queryByText(/^Re: /)).toBeNull();
    expect(tables()).toHaveLength(2);
    expect(rowsOf(tables()[1])).toEqual([
      ['Labor subtotal', '$0.00'],
      ['Expense subtotal', '$80.00'],
      ['Grand total', '$99.00'],
    ]);
    const link = screen.getByRole('link', { name: 'https://pay.example.test/link/8000' });
    expect(link).toHaveAttribute('href', 'https://pay.example.test/link/8000');
    expect(link).toHaveAttribute('target', '_blank');
    expect(link).toHaveAttribute('rel', 'noreferrer');
    expect(link.parentElement!.textContent).toBe('Pay online: https://pay.example.test/link/8000');
    expect(link.parentElement).toHaveClass('faint');
    expect(actions()).toEqual([
      '✉ Email invoice',
      'Export PDF',
      'Edit invoice',
      'Copy pay link',
      'Mark as paid 💰',
      'Delete',
    ]);
  });
});

describe('status', () => {
  useTestHost();

  it('draft → sent → paid → (undo) sent: the buttons, the lock text and the paid date follow', async () => {
    const id = await seed();
    const { user } = await openInvoice(id);
    await user.click(button('Mark as sent'));
    await waitFor(() =>
      expect(actions()).toEqual(['✉ Email invoice', 'Export PDF', 'Edit invoice', 'Mark as paid 💰', 'Delete']),
    );
    expect(screen.getByRole('heading', { level: 1 }).textContent).toBe('INV-0001 sent');

    await user.click(button('Mark as paid 💰'));
    await waitFor(() => expect(actions()).toEqual(['✉ Email invoice', 'Export PDF', 'Undo paid', 'Delete']));
    const today = todayISO();
    expect(await getInvoice(id)).toMatchObject({ status: 'paid', paid_date: today });
    expect(subtitle()).toBe(`Northgate Arena · issued 2026-03-05 · due 2026-04-04 · PO #PO-7 · paid ${today}`);
    expect(faintLines()).toEqual(['Paid invoices are locked. Use “Undo paid” if you need to make a change.']);

    await user.click(button('Undo paid'));
    await waitFor(() => expect(actions()).toContain('Mark as paid 💰'));
    expect(await getInvoice(id)).toMatchObject({ status: 'sent', paid_date: null });
    expect(subtitle()).toBe('Northgate Arena · issued 2026-03-05 · due 2026-04-04 · PO #PO-7');
    expect(faintLines()).toEqual([]);
  });
});

describe('the editor', () => {
  const db = useTestHost();
  const rows = () => screen.getAllByRole('row').filter((r) => within(r).queryByRole('button', { name: '✕' }));
  const cell = (row: number, label: string) => within(rows()[row]).getByLabelText(label) as HTMLInputElement;
  const newTotal = () => screen.getByText('New grand total').closest('tr')!.cells[1].textContent;

  it('opens with every line and the header as stored, and a cancel drops every edit', async () => {
    const id = await seed();
    const { user } = await openInvoice(id);
    await user.click(button('Edit invoice'));
    expect(screen.getByRole('heading', { level: 2 }).textContent).toBe('Edit invoice');
    expect(actions()).toEqual(['+ Add labor line', '+ Add expense line']);
    expect(
      within(document.querySelectorAll('.btn-row')[1] as HTMLElement)
        .getAllByRole('button')
        .map((b) => b.textContent),
    ).toEqual(['Save changes', 'Cancel']);
    expect((screen.getByLabelText('Invoice #') as HTMLInputElement).value).toBe('INV-0001');
    expect(screen.getByLabelText('Issue date')).toHaveAttribute('type', 'date');
    expect((screen.getByLabelText('Due date') as HTMLInputElement).value).toBe('2026-04-04');
    expect((screen.getByLabelText('Notes / Re:') as HTMLInputElement).value).toBe('Spring Tour — Arena');
    expect(screen.getByLabelText('PO # (if the client requires one)')).toHaveAttribute('placeholder', 'e.g. PO-48213');
    // Every section mixed, in stored order.
    expect(
      rows().map((_, i) =>
        ['Day / Description', 'Role', 'In / Out', 'Hrs', 'Billing', 'Amount'].map((l) => cell(i, l).value),
      ),
    ).toEqual([
      ['Mon, Mar 2', 'A1', '8:00 AM – 8:00 PM (less 1 hr meals)', '11', 'Day rate $850.00 · 1 hr OT $127.50', '977.5'],
      ['Tue, Mar 3', 'A1', 'Travel (half)', '', 'Travel day (half) $425.00', '425'],
      ['Hotel — two nights · 2026-03-03', '', '', '', '', '120'],
      ['Per Diem — 2 days @ $55.00', '', '', '', '', '110'],
    ]);
    expect(cell(0, 'Hrs')).toHaveAttribute('inputmode', 'decimal');
    expect(cell(0, 'Amount')).toHaveAttribute('inputmode', 'decimal');
    expect(within(rows()[0]).getByRole('button', { name: '✕' })).toHaveAttribute('title', 'Remove line');
    expect(newTotal()).toBe('$1,632.50');

    await user.clear(cell(0, 'Day / Description'));
    await user.click(within(rows()[1]).getByRole('button', { name: '✕' }));
    await user.click(button('Cancel'));
    expect(rows()).toEqual([]);
    await user.click(button('Edit invoice'));
    expect(rows().map((_, i) => cell(i, 'Day / Description').value)).toEqual(LINES.map((l) => l.description));
    await user.click(button('Cancel'));
    expect(await listLineItems(id)).toHaveLength(4);
  });

  it('saves each kept row as one flat item; a blank row counts in the new total only; a cleared hours field is none', async () => {
    const id = 1;
    await setInvoicePayLink(id, 'https://pay.example.test/link/1');
    await setInvoiceStatus(id, 'sent');
    const { user } = await openInvoice(id);
    await user.click(button('Edit invoice'));
    await user.clear(cell(0, 'Hrs'));
    await user.clear(cell(0, 'Amount'));
    await user.type(cell(0, 'Amount'), '12.345');
    await user.click(within(rows()[3]).getByRole('button', { name: '✕' })); // the per-diem line
    await user.click(button('+ Add expense line'));
    expect(cell(3, 'Amount').value).toBe('0');
    await user.type(cell(3, 'Day / Description'), 'Parking');
    await user.clear(cell(3, 'Amount'));
    await user.type(cell(3, 'Amount'), '14');
    await user.click(button('+ Add labor line'));
    await user.clear(cell(4, 'Amount'));
    await user.type(cell(4, 'Amount'), '50');
    // 12.345 + 425 + 120 + 14 + 50 (a row without description)
    expect(newTotal()).toBe('$621.35');
    await user.clear(screen.getByLabelText('Invoice #'));
    await user.type(screen.getByLabelText('Invoice #'), 'INV-0001-B ');
    await user.click(button('Save changes'));
    await waitFor(() => expect(screen.queryByText('Edit invoice', { selector: 'h2' })).toBeNull());

    expect(
      (await listLineItems(id)).map((l) => [
        l.description,
        l.quantity,
        l.unit,
        l.rate,
        l.amount,
        l.section,
        l.sort_order,
        l.hours,
        l.role_name,
      ]),
    ).toEqual([
      ['Mon, Mar 2', 1, 'flat', 12.345, 12.35, 'labor', 0, null, 'A1'],
      ['Tue, Mar 3', 1, 'flat', 425, 425, 'labor', 1, null, 'A1'],
      ['Hotel — two nights · 2026-03-03', 1, 'flat', 120, 120, 'expense', 2, null, ''],
      ['Parking', 1, 'flat', 14, 14, 'expense', 3, null, ''],
    ]);
    expect(await getInvoice(id)).toMatchObject({
      invoice_number: 'INV-0001-B ',
      subtotal: 571.35,
      total: 571.35,
      status: 'sent',
      client_id: 1,
      show_id: 1,
      pay_link: 'https://pay.example.test/link/1',
      paid_date: null,
      notes: 'Spring Tour — Arena',
    });
    const [labour] = tables();
    expect(rowsOf(labour)[0]).toEqual([
      'Mon, Mar 2',
      'A1',
      '8:00 AM – 8:00 PM (less 1 hr meals)',
      '—',
      'Day rate $850.00 · 1 hr OT $127.50',
      '$12.35',
    ]);
    expect(screen.getByRole('heading', { level: 1 }).textContent).toBe('INV-0001-B  sent');
  });

  it('"Save changes" is off while every description is blank, and reads "Saving…" while it saves', async () => {
    const { user } = await openInvoice(1);
    await user.click(button('Edit invoice'));
    for (const [i] of rows().entries()) await user.clear(cell(i, 'Day / Description'));
    await user.type(cell(0, 'Day / Description'), '   ');
    expect(button('Save changes')).toBeDisabled();
    await user.type(cell(2, 'Day / Description'), 'Only line');
    expect(button('Save changes')).toBeEnabled();

    // Hold the save at the host to see the button while it runs.
    const held = deferred();
    const real = db.host().invoke;
    setInvoke(async (cmd, args, options) => {
      if (cmd === 'plugin:sql|batch') await held.promise;
      return real(cmd, args, options);
    });
    try {
      await user.click(button('Save changes'));
      expect(screen.getByRole('button', { name: 'Saving…' })).toBeDisabled();
      held.resolve();
      await waitFor(() => expect(screen.queryByRole('button', { name: 'Saving…' })).toBeNull());
    } finally {
      setInvoke(real);
    }
    expect((await listLineItems(1)).map((l) => l.description)).toEqual(['Only line']);
  });

  it('a failed save leaves the editor open with its rows', async () => {
    const { user } = await openInvoice(1);
    await user.click(button('Edit invoice'));
    await user.type(cell(0, 'Day / Description'), ' again');
    await db
      .host()
      .execute(
        "CREATE TRIGGER refuse BEFORE INSERT ON invoice_line_items BEGIN SELECT RAISE(ABORT, 'disk says no'); END",
      );
    try {
      await user.click(button('Save changes'));
      await waitFor(() => expect(takeConsoleErrors()).toEqual([expect.stringContaining('disk says no')]));
    } finally {
      await db.host().execute('DROP TRIGGER refuse');
    }
    expect(cell(0, 'Day / Description').value).toBe('Only line again');
    expect(button('Save changes')).toBeEnabled();
    expect((await listLineItems(1)).map((l) => l.description)).toEqual(['Only line']);
  });

  it.each([
    ['Amount', '1,200'],
    ['Amount', '12..5'],
    ['Hrs', '1,200'],
    ['Hrs', '12..5'],
  ])('%s typed %j keeps the text with the hint, prices nothing from 0, and saves nothing', async (label, text) => {
    const stored = await listLineItems(1);
    const { user } = await openInvoice(1);
    await user.click(button('Edit invoice'));
    await user.click(button('+ Add labor line'));
    await user.type(cell(1, 'Day / Description'), 'Load out');
    await user.clear(cell(1, label));
    await user.type(cell(1, label), text);
    expect(cell(1, label).value).toBe(text);
    expect(cell(1, label)).toHaveAccessibleDescription(NUMBER_HINT);
    expect(within(rows()[0]).queryByText(NUMBER_HINT)).toBeNull();
    expect(newTotal()).toBe(label === 'Amount' ? '—' : formatMoney(stored[0].amount));
    expect(button('Save changes')).toBeDisabled();
    await user.click(button('Save changes'));
    expect(await listLineItems(1)).toEqual(stored);

    // Emptied, the amount is 0 and the hours none, as before.
    await user.clear(cell(1, label));
    expect(screen.queryByText(NUMBER_HINT)).toBeNull();
    await user.click(button('Save changes'));
    await waitFor(() => expect(screen.queryByText('Edit invoice', { selector: 'h2' })).toBeNull());
    const saved = await listLineItems(1);
    expect(saved.map((l) => [l.description, l.amount, l.hours])).toEqual([
      [stored[0].description, stored[0].amount, stored[0].hours],
      ['Load out', 0, null],
    ]);
    await updateInvoice(1, (await getInvoice(1))!, stored);
  });
});

describe('export', () => {
  const db = useTestHost();
  let folder: string;
  beforeAll(() => void (folder = mkdtempSync(join(tmpdir(), 'larkspan-export-'))));
  afterAll(() => rmSync(folder, { recursive: true, force: true }));

  it('writes the PDF with one receipt page where the dialog says; a cancel says nothing; a failure says so', async () => {
    const id = await seed();
    const { user } = await openInvoice(id);
    const path = join(folder, 'INV-0001.pdf');
    await db.host().nextSave(path);
    await user.click(button('Export PDF'));
    expect(await screen.findByText(`Saved to ${path}`)).toHaveClass('faint');
    expect((await db.host().log()).saves).toEqual([
      { defaultPath: 'INV-0001.pdf', filters: [{ name: 'PDF', extensions: ['pdf'] }] },
    ]);
    const pdf = await readPdf(readFileSync(path));
    // The show's one receipt image gets a page of its own; the expense without one gets none.
    expect(pdf.pages).toBe(2);
    expect(pdf.texts.filter((t) => t.page === 2).map((t) => t.str)).toContain('Receipt — Hotel — two nights ($120.00)');
    expect(pdf.texts.map((t) => t.str)).toContain('$1,632.50');

    await user.click(button('Export PDF'));
    await waitFor(async () => expect((await db.host().log()).saves).toHaveLength(2));
    await act(async () => undefined);
    expect(faintLines()).toEqual([]);

    await db.host().nextSave(join(folder, 'no such folder', 'INV-0001.pdf'));
    await user.click(button('Export PDF'));
    expect((await screen.findByText(/^Export failed: /)).textContent).toMatch(/^Export failed: .+/);
  });

  it('an invoice without a show gets no receipt page', async () => {
    const id = await createInvoice(invoiceHeader(1, { invoice_number: 'INV-0002', show_id: null }), LINES);
    const { user } = await openInvoice(id);
    const path = join(folder, 'INV-0002.pdf');
    await db.host().nextSave(path);
    await user.click(button('Export PDF'));
    await screen.findByText(`Saved to ${path}`);
    expect((await readPdf(readFileSync(path))).pages).toBe(1);
  });
});

describe('without a profile, and for a client that is gone', () => {
  const db = useTestHost();

  it('export and send do nothing; the e-mail form greets nobody and ends with "Thank you!" and an empty line', async () => {
    const id = await seed({ profile: false });
    await saveSmtpConfig({
      host: '127.0.0.1',
      port: 1,
      username: 'crew',
      from_name: '',
      from_email: 'crew@example.test',
    });
    const { user, unmount } = await openInvoice(id);
    await user.click(button('Export PDF'));
    await user.click(button('✉ Email invoice'));
    const dialog = screen.getByRole('dialog', { name: 'Email invoice INV-0001' });
    expect((within(dialog).getByLabelText('Message') as HTMLTextAreaElement).value.endsWith('Thank you!\n')).toBe(true);
    await user.type(within(dialog).getByLabelText('To *'), 'x');
    await user.click(within(dialog).getByRole('button', { name: 'Send' }));
    await act(async () => undefined);
    expect(within(dialog).queryByRole('status')).toBeNull();
    expect((await db.host().log()).saves).toEqual([]);

    unmount();
    await db.host().execute('PRAGMA foreign_keys = OFF; UPDATE invoices SET client_id = 999; PRAGMA foreign_keys = ON');
    await saveProfile(profileWith({ business_name: 'Harbor', phone: '555-0100' }));
    const again = await openInvoice(id);
    expect(subtitle()).toBe(' · issued 2026-03-05 · due 2026-04-04 · PO #PO-7');
    await again.user.click(button('✉ Email invoice'));
    const form = screen.getByRole('dialog');
    expect((within(form).getByLabelText('To *') as HTMLInputElement).value).toBe('');
    expect((within(form).getByLabelText('Message') as HTMLTextAreaElement).value.split('\n')[0]).toBe('Hi ,');
  });
});

describe('the e-mail form', () => {
  const db = useTestHost();
  const dialog = () => screen.getByRole('dialog', { name: 'Email invoice INV-0001' });
  const field = (label: string) => within(dialog()).getByLabelText(label) as HTMLInputElement;
  const status = () => within(dialog()).queryByRole('status');

  it("opens filled for the invoice: the client's address, the subject, the six-line message, the hint for a draft", async () => {
    const id = await seed();
    const { user } = await openInvoice(id);
    await user.click(button('✉ Email invoice'));
    expect(dialog()).toHaveClass('modal');
    expect(field('To *').value).toBe('ap@northgate.test');
    expect(field('To *')).toHaveFocus();
    expect(field('Cc').value).toBe('');
    expect(field('Cc')).toHaveAttribute('placeholder', 'optional');
    expect(field('Subject').value).toBe('Invoice INV-0001 — Spring Tour — Arena (PO #PO-7)');
    expect(field('Message')).toHaveAttribute('rows', '7');
    expect(field('Message').value.split('\n')).toEqual([
      'Hi Jo Park,',
      '',
      'Please find attached invoice INV-0001 for Spring Tour — Arena. The total due is $1,632.50, payable by 2026-04-04.',
      '',
      'Thank you!',
      'Harbor Light & Sound',
    ]);
    expect(
      within(dialog()).getByText('INV-0001.pdf will be attached automatically and the invoice marked as sent.'),
    ).toHaveClass('faint');
    await user.clear(field('To *'));
    await user.type(field('To *'), '   ');
    expect(within(dialog()).getByRole('button', { name: 'Send' })).toBeDisabled();
    // The backdrop closes it; the next opening fills it afresh.
    await user.click(dialog().parentElement!);
    expect(screen.queryByRole('dialog')).toBeNull();
    await user.click(button('✉ Email invoice'));
    expect(field('To *').value).toBe('ap@northgate.test');
  });

  it("without e-mail settings asks for them; a refused send shows the host's text; the invoice stays a draft", async () => {
    const { user } = await openInvoice(1);
    await user.click(button('✉ Email invoice'));
    await user.click(within(dialog()).getByRole('button', { name: 'Send' }));
    expect(await within(dialog()).findByText('Set up email first: My Company → Email sending (SMTP).')).toHaveStyle({
      color: 'var(--red)',
    });

    await saveSmtpConfig({
      host: '127.0.0.1',
      port: 2525,
      username: 'crew@example.test',
      from_name: 'Harbor',
      from_email: 'crew@example.test',
    });
    const sent: unknown[] = [];
    const real = db.host().invoke;
    setInvoke((cmd, args, options) => {
      if (cmd === 'send_invoice_email') sent.push(args);
      return real(cmd, args, options);
    });
    try {
      await user.type(field('Cc'), '   ');
      await user.type(field('Subject'), ' ');
      await user.click(within(dialog()).getByRole('button', { name: 'Send' }));
      await waitFor(() =>
        // This host runs without a keyring: the text after the prefix is the bus's own reason.
        expect(status()?.textContent).toMatch(/^Send failed: Couldn't access platform secure storage: \S/),
      );
    } finally {
      setInvoke(real);
    }
    expect(status()).toHaveStyle({ color: 'var(--red)' });
    expect(sent).toHaveLength(1);
    const { config, message } = sent[0] as { config: unknown; message: Record<string, unknown> };
    expect(config).toEqual({
      host: '127.0.0.1',
      port: 2525,
      username: 'crew@example.test',
      from_name: 'Harbor',
      from_email: 'crew@example.test',
    });
    expect({ ...message, attachment_b64: undefined }).toEqual({
      to: 'ap@northgate.test',
      cc: null,
      subject: 'Invoice INV-0001 — Spring Tour — Arena (PO #PO-7) ',
      body: field('Message').value,
      attachment_name: 'INV-0001.pdf',
      attachment_b64: undefined,
    });
    // The attachment is the whole PDF with its receipt page, in base64 without a data-URL prefix.
    const pdf = Buffer.from(message.attachment_b64 as string, 'base64');
    expect(pdf.subarray(0, 5).toString()).toBe('%PDF-');
    expect((await readPdf(pdf)).pages).toBe(2);
    // The dialog keeps what was typed; nothing changed.
    expect(field('Cc').value).toBe('   ');
    expect((await getInvoice(1))!.status).toBe('draft');
  });

  it('Enter never sends: not in the addresses, nor the subject; in the message it breaks the line', async () => {
    const { user } = await openInvoice(1);
    await user.click(button('✉ Email invoice'));
    const commands: string[] = [];
    const real = db.host().invoke;
    setInvoke((cmd, args, options) => {
      commands.push(cmd);
      return real(cmd, args, options);
    });
    try {
      for (const label of ['To *', 'Cc', 'Subject']) {
        await user.click(field(label));
        await user.keyboard('{Enter}');
      }
      await user.click(field('Message'));
      await user.keyboard('{Control>}{End}{/Control}{Enter}P.S. Thanks');
      expect(field('Message').value.split('\n').slice(-2)).toEqual(['Harbor Light & Sound', 'P.S. Thanks']);
      expect(within(dialog()).getByRole('button', { name: 'Send' })).toBeEnabled();
      expect(status()).toBeNull();
      expect(commands).toEqual([]);
    } finally {
      setInvoke(real);
    }
    expect((await getInvoice(1))!.status).toBe('draft');
  });
});

const USER = 'crew@example.test';
const PASSWORD = 'smtp-Secret-pässword';

/**
 * A mail server for the group (`server.mail`) and a test host with a keyring of its own that
 * trusts the server's certificate. `sendThroughIt(password, fromName)` points the e-mail settings
 * at the server and keeps `password` in the keyring.
 */
function useMailServer(options: TestHostOptions = {}) {
  const server = {} as { mail: MailServer };
  beforeAll(async () => {
    server.mail = await startMailServer({ user: USER, password: PASSWORD });
  });
  afterAll(async () => {
    await server.mail?.stop();
  });
  const db = useTestHost(() => ({ ...options, keyring: true, env: { SSL_CERT_FILE: server.mail.caFile } }));
  async function sendThroughIt(password: string, fromName = '') {
    await saveSmtpConfig({
      host: '127.0.0.1',
      port: server.mail.ports.starttls,
      username: USER,
      from_name: fromName,
      from_email: USER,
    });
    await db.host().invoke('save_smtp_password', { username: USER, password });
  }
  return { server, db, sendThroughIt };
}

describe('sending', () => {
  const { server, db, sendThroughIt } = useMailServer();
  const dialog = () => screen.getByRole('dialog');
  const header = (name: string, n: number) =>
    server.mail.messages()[n].headers.find(([k]) => k.toLowerCase() === name)?.[1];

  it('sends through the SMTP server with the password from the keyring; a draft becomes sent; "Emailed to … ✓"', async () => {
    const id = await seed();
    await sendThroughIt(PASSWORD, 'Harbor');
    const { user } = await openInvoice(id);
    await user.click(button('✉ Email invoice'));
    await user.type(within(dialog()).getByLabelText('Cc'), ' boss@northgate.test ');
    await user.click(within(dialog()).getByRole('button', { name: 'Send' }));
    expect(within(dialog()).getByRole('button', { name: 'Sending…' })).toBeDisabled();
    expect(await screen.findByText('Emailed to ap@northgate.test ✓')).toHaveClass('faint');
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(screen.getByRole('heading', { level: 1 }).textContent).toBe('INV-0001 sent');
    expect((await getInvoice(id))!.status).toBe('sent');

    const [message] = await server.mail.waitForMessages(1);
    expect(message.rcpt_tos).toEqual(['ap@northgate.test', 'boss@northgate.test']);
    expect(message.login).toBe(USER);
    expect(header('cc', 0)).toBe('boss@northgate.test');
    expect(header('subject', 0)).toBe('Invoice INV-0001 — Spring Tour — Arena (PO #PO-7)');
    const pdf = message.parts.find((p) => p.content_type === 'application/pdf')!;
    expect(pdf.filename).toBe('INV-0001.pdf');
    expect((await readPdf(Buffer.from(pdf.payload_b64, 'base64'))).pages).toBe(2);
  });

  it('e-mailing a paid invoice leaves it paid, and the hint does not promise otherwise', async () => {
    await setInvoiceStatus(1, 'paid', '2026-04-02');
    const { user } = await openInvoice(1);
    await user.click(button('✉ Email invoice'));
    expect(within(dialog()).getByText('INV-0001.pdf will be attached automatically.')).toBeInTheDocument();
    await user.click(within(dialog()).getByRole('button', { name: 'Send' }));
    await screen.findByText('Emailed to ap@northgate.test ✓');
    await server.mail.waitForMessages(2);
    expect(await getInvoice(1)).toMatchObject({ status: 'paid', paid_date: '2026-04-02' });
  });

  it('a password the server refuses: "Send failed: " and its reply; the dialog stays with what was typed', async () => {
    await setInvoiceStatus(1, 'sent');
    await db.host().invoke('save_smtp_password', { username: USER, password: 'wrong' });
    const { user } = await openInvoice(1);
    await user.click(button('✉ Email invoice'));
    await user.type(within(dialog()).getByLabelText('Subject'), ' (again)');
    await user.click(within(dialog()).getByRole('button', { name: 'Send' }));
    const status = await within(dialog()).findByRole('status');
    expect(status.textContent).toMatch(/^Send failed: permanent error \(535\)/);
    expect(status).toHaveStyle({ color: 'var(--red)' });
    expect((within(dialog()).getByLabelText('Subject') as HTMLInputElement).value).toMatch(/ \(again\)$/);
    expect(within(dialog()).getByRole('button', { name: 'Send' })).toBeEnabled();
    expect(server.mail.messages()).toHaveLength(2);
  });
});

describe('while the e-mail is on its way', () => {
  const { server, db, sendThroughIt } = useMailServer();
  const dialog = () => screen.getByRole('dialog');
  const closeWindow = () => window.__LARKSPAN_BEFORE_CLOSE__!();

  /** Sends go to the host only once `release()` is called; `arrived` settles when one is waiting. */
  function holdSends() {
    const arrived = deferred();
    const gate = deferred();
    const host = db.host();
    setInvoke((cmd, args, options) => {
      if (cmd !== 'send_invoice_email') return host.invoke(cmd, args, options);
      arrived.resolve();
      return gate.promise.then(() => host.invoke(cmd, args, options));
    });
    onTestFinished(() => setInvoke(host.invoke));
    return { arrived: arrived.promise, release: () => gate.resolve() };
  }

  it.each([
    {
      outcome: 'accepted',
      password: PASSWORD,
      // The window closes only once the draft is marked as sent and the page says so.
      closes: true,
      status: 'sent',
      shown: () => screen.getByText('Emailed to ap@northgate.test ✓'),
    },
    {
      outcome: 'refused',
      password: 'wrong',
      // The failure stays on screen: the window stays open for the user to read it.
      closes: false,
      status: 'draft',
      shown: () => within(dialog()).getByRole('status'),
    },
  ])('$outcome: the dialog cannot be dismissed, and a close waits for the outcome', async (c) => {
    const id = await seed();
    await sendThroughIt(c.password);
    const sends = holdSends();
    const before = server.mail.messages().length;
    const { user } = await openInvoice(id);
    await user.click(button('✉ Email invoice'));
    await user.click(within(dialog()).getByRole('button', { name: 'Send' }));
    await sends.arrived;

    expect(within(dialog()).getByRole('button', { name: 'Cancel' })).toBeDisabled();
    await user.keyboard('{Escape}');
    await user.click(dialog().parentElement!);
    expect(dialog()).toBeInTheDocument();
    expect(within(dialog()).queryByRole('alert')).toBeNull();

    let answered: boolean | undefined;
    const closing = closeWindow().then((close) => {
      answered = close;
      return getInvoice(id);
    });
    expect(await within(dialog()).findByRole('alert')).toHaveTextContent(
      'Finishing this e-mail before Larkspan closes…',
    );
    await act(async () => undefined);
    expect(answered).toBeUndefined();

    sends.release();
    // Read as the host's answer arrives: the outcome is stored and shown by then.
    const stored = await closing;
    expect(answered).toBe(c.closes);
    expect(stored!.status).toBe(c.status);
    expect(c.shown()).toBeInTheDocument();
    expect(screen.queryByRole('alert')).toBeNull();
    if (!c.closes) {
      expect(c.shown().textContent).toMatch(/^Send failed: permanent error \(535\)/);
      expect(within(dialog()).getByRole('button', { name: 'Cancel' })).toBeEnabled();
    }
    expect(server.mail.messages()).toHaveLength(before + (c.closes ? 1 : 0));
  });

  it('with nothing on its way the window closes at once', async () => {
    await expect(closeWindow()).resolves.toBe(true);
  });
});

describe('sending with the disk full', () => {
  const { server, db, sendThroughIt } = useMailServer({ smallDisk: true });

  it('the server took the message, then marking it as sent failed: the page says it was e-mailed, and why it is still a draft', async () => {
    const id = await seed();
    await sendThroughIt(PASSWORD);
    const { user } = await openInvoice(id);
    await user.click(button('✉ Email invoice'));
    // Reading the invoice, its receipts and the settings to send it needs no space; the status write does.
    const disk = db.host().fillDisk();
    try {
      await user.click(within(screen.getByRole('dialog')).getByRole('button', { name: 'Send' }));
      const line = await screen.findByText(/^Emailed to ap@northgate\.test ✓/);
      expect(line.textContent).toBe(
        'Emailed to ap@northgate.test ✓ — but it could not be marked as sent: ' +
          'error returned from database: (code: 13) database or disk is full',
      );
      expect(line).toHaveClass('faint');
      expect(screen.queryByRole('dialog')).toBeNull();
      expect(screen.getByRole('heading', { level: 1 }).textContent).toBe('INV-0001 draft');
      expect((await getInvoice(id))!.status).toBe('draft');
      const [message] = await server.mail.waitForMessages(1);
      expect(message.rcpt_tos).toEqual(['ap@northgate.test']);
    } finally {
      disk.free();
    }
    // With room again, the user marks it by hand; nothing is mailed twice.
    await user.click(button('Mark as sent'));
    await waitFor(() => expect(screen.getByRole('heading', { level: 1 }).textContent).toBe('INV-0001 sent'));
    expect(server.mail.messages()).toHaveLength(1);
  });
});

describe('delete', () => {
  const db = useTestHost();

  it('asks first; No keeps everything, Yes removes the invoice and its lines and goes back to the list', async () => {
    const id = await seed();
    const { user, navigate } = await openInvoice(id);
    await user.click(button('Delete'));
    await waitFor(async () =>
      expect((await db.host().log()).confirms).toEqual(['Delete this invoice? This cannot be undone.']),
    );
    await act(async () => undefined);
    expect(navigate).not.toHaveBeenCalled();
    expect(await getInvoice(id)).not.toBeNull();

    await db.host().nextConfirm(true);
    await user.click(button('Delete'));
    await waitFor(() => expect(navigate).toHaveBeenCalledWith({ name: 'invoices' }));
    expect(await getInvoice(id)).toBeNull();
    expect(await listLineItems(id)).toEqual([]);
  });
});

describe('a pay link', () => {
  useTestHost();

  it('"Copy pay link" puts it on the clipboard and says so', async () => {
    const id = await seed();
    await setInvoicePayLink(id, 'https://pay.example.test/link/163250');
    const { user } = await openInvoice(id);
    await user.click(button('Copy pay link'));
    expect(await screen.findByText('Link copied to clipboard.')).toHaveClass('faint');
    expect(await navigator.clipboard.readText()).toBe('https://pay.example.test/link/163250');
  });
});
