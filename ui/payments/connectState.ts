/**
 * The session-storage key of a pending Stripe connection: `startStripeConnect` writes it, the
 * shell reads and removes it when the page comes back from Stripe.
 */
export const CONNECT_STATE_KEY = 'connect_state';
