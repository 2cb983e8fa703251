// The card-payment card, with the payment functions standing in for the hosted service (the real
// connection runs end to end against the hosted stand-in).
import { act, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { deferred, renderPage, withFakeStore } from '../test/pages';
import { profileWith } from '../test/records';
import { DISCONNECT_QUESTION, SettingsPage } from './SettingsPage';

const stripe = vi.hoisted(() => ({
  enabled: true,
  getConnectStatus: vi.fn(),
  startStripeConnect: vi.fn(),
  disconnectStripe: vi.fn(),
}));
vi.mock('../payments', () => ({
  stripeConnectEnabled: () => stripe.enabled,
  getConnectStatus: () => stripe.getConnectStatus(),
  startStripeConnect: () => stripe.startStripeConnect(),
  disconnectStripe: () => stripe.disconnectStripe(),
}));

withFakeStore(() => ({ getCompanyProfile: async () => profileWith(), getSetting: async () => null }));

let answers: boolean[];
const confirm = vi.fn((question?: string) => {
  void question;
  // The desktop's confirm answers a promise.
  return Promise.resolve(answers.shift() ?? false) as unknown as boolean;
});
const alert = vi.fn();
beforeEach(() => {
  stripe.enabled = true;
  stripe.getConnectStatus.mockReset().mockResolvedValue({ connected: false });
  stripe.startStripeConnect.mockReset();
  stripe.disconnectStripe.mockReset();
  answers = [];
  confirm.mockClear();
  alert.mockClear();
  vi.spyOn(window, 'confirm').mockImplementation(confirm);
  vi.spyOn(window, 'alert').mockImplementation(alert);
});
afterEach(() => vi.restoreAllMocks());

const CARD = 'Accept card payments (Stripe)';

async function openPage() {
  const page = renderPage(<SettingsPage />);
  await screen.findByRole('button', { name: 'Save' });
  return page;
}

describe('the card-payment card', () => {
  it('is absent, and the status unread, in a build without a Stripe client id', async () => {
    stripe.enabled = false;
    await openPage();
    expect(screen.queryByRole('region', { name: CARD })).toBeNull();
    expect(stripe.getConnectStatus).not.toHaveBeenCalled();
  });

  it('sits between the payment options and the tax profile and offers connecting', async () => {
    await openPage();
    expect(screen.getAllByRole('heading', { level: 2 }).map((h) => h.textContent)).toEqual([
      'Business details', 'Invoicing defaults', 'Invoice appearance', 'Payment options', CARD,
      'Tax profile', 'Email sending (SMTP)',
    ]);
    const card = screen.getByRole('region', { name: CARD });
    expect(card).toHaveTextContent(
      "Connect your own Stripe account to add a “Pay online” link to your invoices. Clients pay by card; the money goes straight to your Stripe (Stripe's standard processing fee applies — Larkspan takes nothing).",
    );
    expect(within(card).getByRole('button', { name: 'Connect with Stripe' })).toHaveClass('btn primary');
    expect(within(card).getByText('Opens in your browser — sign in to the web app there to finish.')).toHaveClass('faint');
    expect(stripe.getConnectStatus).toHaveBeenCalledTimes(1);
  });

  it('connecting keeps "Opening Stripe…" once the browser is asked; a failure alerts and gives the button back', async () => {
    const opened = deferred();
    stripe.startStripeConnect.mockReturnValueOnce(opened.promise).mockRejectedValueOnce(new Error('No handler for https'));
    const { user, unmount } = await openPage();
    await user.click(screen.getByRole('button', { name: 'Connect with Stripe' }));
    const busy = screen.getByRole('button', { name: 'Opening Stripe…' });
    expect(busy).toBeDisabled();
    await act(async () => opened.resolve());
    expect(screen.getByRole('button', { name: 'Opening Stripe…' })).toBeDisabled();
    expect(stripe.startStripeConnect).toHaveBeenCalledTimes(1);
    unmount();

    const page = await openPage();
    await page.user.click(screen.getByRole('button', { name: 'Connect with Stripe' }));
    await waitFor(() => expect(alert).toHaveBeenCalledWith('No handler for https'));
    expect(screen.getByRole('button', { name: 'Connect with Stripe' })).toBeEnabled();
  });

  it('connected: asks before disconnecting; No changes nothing, Yes disconnects', async () => {
    stripe.getConnectStatus.mockResolvedValue({ connected: true, accountId: 'acct_1' });
    const done = deferred();
    stripe.disconnectStripe.mockReturnValueOnce(done.promise);
    const { user } = await openPage();
    const card = screen.getByRole('region', { name: CARD });
    expect(within(card).getByText('✓ Stripe connected — new invoices get a Pay-online link.')).toHaveStyle({ color: 'var(--green)' });
    const disconnect = within(card).getByRole('button', { name: 'Disconnect' });
    expect(disconnect).toHaveStyle({ marginLeft: 'auto' });
    expect(within(card).queryByText(/Opens in your browser/)).toBeNull();

    answers = [false];
    await user.click(disconnect);
    expect(confirm).toHaveBeenCalledWith(DISCONNECT_QUESTION);
    expect(DISCONNECT_QUESTION).toBe("Disconnect Stripe? New invoices won't have a Pay-online link.");
    expect(stripe.disconnectStripe).not.toHaveBeenCalled();
    expect(within(card).getByRole('button', { name: 'Disconnect' })).toBeEnabled();

    answers = [true];
    await user.click(disconnect);
    expect(await within(card).findByRole('button', { name: '…' })).toBeDisabled();
    await act(async () => done.resolve());
    expect(within(card).getByRole('button', { name: 'Connect with Stripe' })).toBeEnabled();
    expect(within(card).queryByText(/Stripe connected/)).toBeNull();
    expect(stripe.disconnectStripe).toHaveBeenCalledTimes(1);
    // The status is read only when the page opens.
    expect(stripe.getConnectStatus).toHaveBeenCalledTimes(1);
    expect(alert).not.toHaveBeenCalled();
  });

  it('a failed disconnect alerts its message and stays connected', async () => {
    stripe.getConnectStatus.mockResolvedValue({ connected: true });
    stripe.disconnectStripe.mockRejectedValueOnce(new Error('Could not disconnect. Try again.'));
    answers = [true];
    const { user } = await openPage();
    await user.click(screen.getByRole('button', { name: 'Disconnect' }));
    await waitFor(() => expect(alert).toHaveBeenCalledWith('Could not disconnect. Try again.'));
    expect(screen.getByRole('button', { name: 'Disconnect' })).toBeEnabled();
    expect(screen.getByText(/Stripe connected/)).toBeInTheDocument();
  });
});
