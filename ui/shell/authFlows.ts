// What the sign-in screens send to the hosted service and what they show from its answers.
import type { SupabaseClient } from '@supabase/supabase-js';
import { errorText } from '../components/errorText';

export type AuthMode = 'signin' | 'signup' | 'forgot';

export type HostedAuth = Pick<
  SupabaseClient['auth'],
  'signInWithPassword' | 'signUp' | 'resetPasswordForEmail' | 'resend' | 'updateUser'
>;

/** The screen's messages after a request: all three start cleared before it is sent. */
export interface AuthOutcome {
  error: string;
  info: string;
  offerResend: boolean;
}

export const SIGNUP_CONFIRM_TEXT = 'Check your email to confirm your account, then sign in.';
export const RESET_SENT_TEXT = 'If that email has an account, a reset link is on its way.';
export const RESENT_TEXT = 'Confirmation email re-sent — check your inbox.';
export const MISMATCH_TEXT = "Passwords don't match.";

/**
 * Browser mode keeps the payment-field key derived from the password the user just typed
 * (`storePayKey`); the desktop app passes none. A failure is only logged: it never blocks the
 * sign-in or the password change, and leaves the key unset.
 */
export type KeepPayKey = (password: string, userId: string) => Promise<void>;

async function keepKey(keep: KeepPayKey | undefined, password: string, userId: string | undefined): Promise<void> {
  if (!keep || !userId) return;
  try {
    await keep(password, userId);
  } catch (err) {
    console.error('key derivation failed', err);
  }
}

/** The address a reset link leads back to: this page without its query or fragment. */
export function resetRedirect(href: string): string {
  // Not `origin`: the desktop page's own scheme has an opaque origin ("null").
  const url = new URL(href);
  return `${url.protocol}//${url.host}${url.pathname}`;
}

/**
 * Sends the form of one mode. `auth` is resolved lazily so that a client that cannot be made
 * (a build without settings) shows its message like any other failure.
 */
export async function submitAuth(
  auth: () => HostedAuth | Promise<HostedAuth>,
  mode: AuthMode,
  email: string,
  password: string,
  pageHref: string,
  keep?: KeepPayKey,
): Promise<AuthOutcome> {
  const outcome: AuthOutcome = { error: '', info: '', offerResend: false };
  try {
    const client = await auth();
    if (mode === 'signin') {
      const { data, error } = await client.signInWithPassword({ email, password });
      if (error) {
        outcome.error = error.message;
        outcome.offerResend = error.message.toLowerCase().includes('not confirmed');
      } else {
        await keepKey(keep, password, data.user?.id);
      }
    } else if (mode === 'signup') {
      const { data, error } = await client.signUp({ email, password });
      if (error) outcome.error = error.message;
      else if (!data.session) outcome.info = SIGNUP_CONFIRM_TEXT;
      // Signed in at once: the new account's bank details must be savable without a second sign-in.
      else await keepKey(keep, password, data.session.user?.id);
    } else {
      const { error } = await client.resetPasswordForEmail(email, { redirectTo: resetRedirect(pageHref) });
      if (error) outcome.error = error.message;
      else outcome.info = RESET_SENT_TEXT;
    }
  } catch (err) {
    outcome.error = errorText(err);
  }
  return outcome;
}

/** Sends the confirmation e-mail again; the resend offer is withdrawn either way. */
export async function resendConfirmation(
  auth: () => HostedAuth | Promise<HostedAuth>,
  email: string,
): Promise<AuthOutcome> {
  try {
    const { error } = await (await auth()).resend({ type: 'signup', email });
    if (error) return { error: error.message, info: '', offerResend: false };
    return { error: '', info: RESENT_TEXT, offerResend: false };
  } catch (err) {
    return { error: errorText(err), info: '', offerResend: false };
  }
}

/** Stores a new password; answers the error text to show, or '' once it is stored. */
export async function saveNewPassword(
  auth: () => HostedAuth | Promise<HostedAuth>,
  password: string,
  confirm: string,
  keep?: KeepPayKey,
): Promise<string> {
  if (password !== confirm) return MISMATCH_TEXT;
  try {
    const { data, error } = await (await auth()).updateUser({ password });
    if (error) return error.message;
    await keepKey(keep, password, data.user?.id);
    return '';
  } catch (err) {
    return errorText(err);
  }
}
