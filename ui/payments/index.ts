// Card payments: linking the user's own Stripe account through Stripe Connect and creating
// payment links, all through the hosted service's table and server-side functions. The program
// holds no payment secret; it only opens Stripe's authorisation page.
import { inDesktop, invoke } from '../data/ipc';
import { loadHostedClient } from '../shell/hostedConfig';
import { CONNECT_STATE_KEY } from './connectState';

const stripeConnectClientId = (import.meta.env.VITE_STRIPE_CONNECT_CLIENT_ID ?? '').trim();
const webAppBaseUrl = (import.meta.env.VITE_WEB_APP_BASE_URL ?? '').trim();

export const STRIPE_AUTHORIZE_URL = 'https://connect.stripe.com/oauth/authorize';

export interface ConnectStatus {
  connected: boolean;
  accountId?: string;
}

/** Card payments are offered only when the build carries a Stripe Connect client id. */
export function stripeConnectEnabled(): boolean {
  return stripeConnectClientId !== '';
}

/** Whether the signed-in user has a connected Stripe account. Never fails. */
export async function getConnectStatus(): Promise<ConnectStatus> {
  try {
    const { data, error } = await (await loadHostedClient()).from('stripe_connect').select('account_id').maybeSingle();
    if (error) throw error;
    const accountId = (data as { account_id?: unknown } | null)?.account_id;
    if (typeof accountId === 'string' && accountId !== '') return { connected: true, accountId };
    return { connected: false };
  } catch (err) {
    console.warn('connect status unavailable (apply supabase/schema.sql)', err);
    return { connected: false };
  }
}

/** Opens an address in the system's browser (desktop) or in this page (browser). */
export async function openExternal(url: string): Promise<void> {
  if (inDesktop) {
    await invoke('plugin:opener|open_url', { url });
    return;
  }
  window.location.assign(url);
}

/** A random version-4 UUID; works where `crypto.randomUUID` is withheld (non-secure origins). */
export function newConnectState(): string {
  const b = crypto.getRandomValues(new Uint8Array(16));
  b[6] = (b[6] & 0x0f) | 0x40;
  b[8] = (b[8] & 0x3f) | 0x80;
  const hex = Array.from(b, (x) => x.toString(16).padStart(2, '0')).join('');
  return `${hex.slice(0, 8)}-${hex.slice(8, 12)}-${hex.slice(12, 16)}-${hex.slice(16, 20)}-${hex.slice(20)}`;
}

/** The address Stripe sends the user back to: the web app's address (one trailing "/" dropped) + "/app/". */
export function connectReturnAddress(baseUrl: string): string {
  return (baseUrl.endsWith('/') ? baseUrl.slice(0, -1) : baseUrl) + '/app/';
}

export function authorizeAddress(clientId: string, state: string, baseUrl: string): string {
  return (
    `${STRIPE_AUTHORIZE_URL}?response_type=code&scope=read_write` +
    `&client_id=${encodeURIComponent(clientId)}` +
    `&state=${encodeURIComponent(state)}` +
    `&redirect_uri=${encodeURIComponent(connectReturnAddress(baseUrl))}`
  );
}

/** Starts linking a Stripe account; a later start replaces the pending state. */
export async function startStripeConnect(): Promise<void> {
  const state = newConnectState();
  sessionStorage.setItem(CONNECT_STATE_KEY, state);
  await openExternal(authorizeAddress(stripeConnectClientId, state, webAppBaseUrl));
}

const replyError = (data: unknown): string | undefined => {
  const error = (data as { error?: unknown } | null)?.error;
  return typeof error === 'string' && error !== '' ? error : undefined;
};

/** Completes the link with the code Stripe returned. */
export async function finishStripeConnect(code: string): Promise<void> {
  const { data, error } = await (await loadHostedClient()).functions.invoke('stripe-connect-oauth', { body: { code } });
  if (error) throw new Error('Could not connect Stripe.');
  const failure = replyError(data);
  if (failure) throw new Error(failure);
}

/** Removes the link; the reply is not examined. */
export async function disconnectStripe(): Promise<void> {
  const { error } = await (await loadHostedClient()).functions.invoke('stripe-connect-disconnect', { body: {} });
  if (error) throw new Error('Could not disconnect. Try again.');
}

/**
 * Whole cents of a dollar total, halves upward: 0.1 → 10, 2.675 → 268. total × 100 in double
 * precision lands just below the half for totals like 2.675 (267.4999…), so the total is shifted
 * by two places in its shortest decimal form instead.
 */
export function totalToCents(total: number): number {
  const [mantissa, exp] = total.toExponential().split('e');
  return Math.floor(Number(`${mantissa}e${Number(exp) + 2}`) + 0.5);
}

/** Creates a card-payment link for an invoice total and answers its address. */
export async function createPaymentLink(total: number, description: string): Promise<string> {
  const amount_cents = totalToCents(total);
  const { data, error } = await (
    await loadHostedClient()
  ).functions.invoke('create-payment-link', {
    body: { amount_cents, description },
  });
  const url = error ? undefined : (data as { url?: unknown } | null)?.url;
  if (typeof url === 'string' && url !== '') return url;
  throw new Error((error ? undefined : replyError(data)) ?? 'Could not create payment link.');
}
