// "Create pay link", with the payment functions standing in for the hosted service (the real
// request runs end to end against the hosted stand-in).
import { act, screen, waitFor } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { createInvoice, getInvoice, saveClient, saveProfile } from '../data';
import { deferred, renderPage, useTestHost } from '../test/pages';
import { clientInput, invoiceHeader, lineInput, profileWith } from '../test/records';
import { InvoiceDetailPage } from './InvoiceDetailPage';

const stripe = vi.hoisted(() => ({ enabled: true, getConnectStatus: vi.fn(), createPaymentLink: vi.fn() }));
vi.mock('../payments', () => ({
  stripeConnectEnabled: () => stripe.enabled,
  getConnectStatus: () => stripe.getConnectStatus(),
  createPaymentLink: (total: number, description: string) => stripe.createPaymentLink(total, description),
}));

beforeEach(() => {
  stripe.enabled = true;
  stripe.getConnectStatus.mockReset().mockResolvedValue({ connected: true, accountId: 'acct_1' });
  stripe.createPaymentLink.mockReset();
});

const button = (name: string) => screen.getByRole('button', { name });
const faint = () => [...document.querySelectorAll('p.faint')].map((p) => p.textContent);

async function openInvoice(id: number) {
  const page = renderPage(<InvoiceDetailPage id={id} navigate={vi.fn()} />);
  await screen.findByRole('heading', { level: 1 });
  return page;
}

describe('a pay link', () => {
  const db = useTestHost();

  it('draws the invoice before the Stripe status answers, then offers the link', async () => {
    await saveClient(clientInput('Northgate Arena'));
    const id = await createInvoice(invoiceHeader(1), [lineInput('Day', 5.5)]);
    const status = deferred<{ connected: boolean }>();
    stripe.getConnectStatus.mockReturnValueOnce(status.promise);
    await openInvoice(id);
    expect(screen.queryByRole('button', { name: 'Create pay link' })).toBeNull();
    await act(async () => status.resolve({ connected: true }));
    expect(button('Create pay link')).toBeEnabled();
  });

  it('asks for the total in cents with "<business> — <number>" (" — " first without a name), stores the link, says so', async () => {
    await saveProfile(profileWith({ business_name: '' }));
    const link = deferred<string>();
    stripe.createPaymentLink.mockReturnValueOnce(link.promise);
    const { user } = await openInvoice(1);
    await user.click(button('Create pay link'));
    expect(button('Creating…')).toBeDisabled();
    expect(stripe.createPaymentLink).toHaveBeenCalledWith(5.5, ' — INV-0001');
    await act(async () => link.resolve('https://pay.example.test/link/550'));
    expect(await screen.findByText('Pay-online link created.')).toHaveClass('faint');
    expect((await getInvoice(1))!.pay_link).toBe('https://pay.example.test/link/550');
    expect(button('Copy pay link')).toBeEnabled();
    expect(screen.queryByRole('button', { name: 'Create pay link' })).toBeNull();
    expect(screen.getByRole('link', { name: 'https://pay.example.test/link/550' })).toBeInTheDocument();
  });

  it('a refusal shows the bare message and leaves the invoice without a link', async () => {
    const id = await createInvoice(invoiceHeader(1, { invoice_number: 'INV-0002' }), [lineInput('Day', 10)]);
    stripe.createPaymentLink.mockRejectedValueOnce(new Error('Could not create payment link.'));
    const { user } = await openInvoice(id);
    await user.click(button('Create pay link'));
    await waitFor(() => expect(faint()).toEqual(['Could not create payment link.']));
    expect(button('Create pay link')).toBeEnabled();
    expect((await getInvoice(id))!.pay_link).toBe('');
  });

  it('without a profile the description begins with "Invoice"', async () => {
    await db.host().execute('DELETE FROM company_profile');
    stripe.createPaymentLink.mockRejectedValueOnce(new Error('no'));
    const { user } = await openInvoice(2);
    await user.click(button('Create pay link'));
    await waitFor(() => expect(faint()).toEqual(['no']));
    expect(stripe.createPaymentLink).toHaveBeenCalledWith(10, 'Invoice — INV-0002');
  });

  it('not connected, or no Stripe in the build, offers none', async () => {
    const id = await createInvoice(invoiceHeader(1, { invoice_number: 'INV-0003' }), [lineInput('Day', 10)]);
    stripe.getConnectStatus.mockResolvedValue({ connected: false });
    const { unmount } = await openInvoice(id);
    await waitFor(() => expect(stripe.getConnectStatus).toHaveBeenCalled());
    await act(async () => undefined);
    expect(screen.queryByRole('button', { name: 'Create pay link' })).toBeNull();
    unmount();

    stripe.enabled = false;
    stripe.getConnectStatus.mockClear();
    await openInvoice(id);
    await act(async () => undefined);
    expect(stripe.getConnectStatus).not.toHaveBeenCalled();
    expect(screen.queryByRole('button', { name: 'Create pay link' })).toBeNull();
  });
});
