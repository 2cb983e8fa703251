// The shell's decisions, kept apart from React so they can run and be tested on their own:
// what the window shows, the return from Stripe's authorisation, the first-run check and sign-out.
import type { CompanyProfile } from '../data/types';
import { CONNECT_STATE_KEY } from '../payments/connectState';
import { errorText } from '../components/errorText';

export type ShellView = 'config' | 'blank' | 'signin' | 'newPassword' | 'dataError' | 'frame';

export interface ShellFacts {
  inDesktop: boolean;
  hostedConfigured: boolean;
  sessionReady: boolean;
  /** Running without sign-in, or a session is present. */
  entered: boolean;
  recoveryMode: boolean;
  profileChecked: boolean;
  /** The database could not be used: the shell shows why instead of any page. */
  dataFailed: boolean;
}

/** What the window shows, decided in this order on every render. */
export function shellView(f: ShellFacts): ShellView {
  if (!f.inDesktop && !f.hostedConfigured) return 'config';
  if (!f.sessionReady) return 'blank';
  if (!f.entered) return 'signin';
  if (f.recoveryMode) return 'newPassword';
  if (f.dataFailed) return 'dataError';
  if (!f.profileChecked) return 'blank';
  return 'frame';
}

export interface StripeReturnDeps {
  /** The page's current address. */
  href: string;
  storage: Pick<Storage, 'getItem' | 'removeItem'>;
  finish: (code: string) => Promise<void>;
  /** Replaces the address without a new history entry. */
  replaceAddress: (path: string) => void;
  openSettings: () => void;
  log?: (...args: unknown[]) => void;
}

/**
 * Completes a Stripe connection when the page was loaded back from Stripe with a `code` and the
 * `state` this browser stored when it started. Answers null when there is nothing to complete
 * (the address is then left alone), else the completion, which never rejects.
 */
export function stripeReturn(deps: StripeReturnDeps): Promise<void> | null {
  const url = new URL(deps.href);
  const code = url.searchParams.get('code');
  const state = url.searchParams.get('state');
  if (!code || !state) return null;
  const stored = deps.storage.getItem(CONNECT_STATE_KEY);
  if (stored === null || stored !== state) return null;
  deps.storage.removeItem(CONNECT_STATE_KEY);
  const log = deps.log ?? console.error;
  return deps
    .finish(code)
    .catch((err: unknown) => log('connect failed', err))
    .then(() => {
      deps.replaceAddress(url.pathname);
      deps.openSettings();
    });
}

export interface FirstRunDeps {
  /**
   * Desktop only: opens the local database (its "load"). When it fails the database cannot be
   * used at all, and `dataFailed` is told instead of any page being drawn.
   */
  openData?: () => Promise<unknown>;
  dataFailed?: (text: string) => void;
  loadProfile: () => Promise<CompanyProfile | null>;
  /** False once the user left (signed out) or the shell went away: the answer is then ignored. */
  stillWanted: () => boolean;
  navigate: (to: { name: 'settings' }) => void;
  markChecked: () => void;
  log?: (...args: unknown[]) => void;
}

// The engine's result codes (the primary code, the low byte) that say the file itself is unusable,
// as opposed to a moment's trouble such as a lock held elsewhere: CANTOPEN, CORRUPT, IOERR,
// NOTADB. The layer writes them as "error returned from database: (code: N) …".
const UNUSABLE_FILE_CODES = new Set([14, 11, 10, 26]);

/** Whether a failed read says the database file cannot be used, rather than a passing failure. */
export function unusableFile(error: unknown): boolean {
  const match = /^error returned from database: \(code: (\d+)\)/.exec(errorText(error));
  return match !== null && UNUSABLE_FILE_CODES.has(Number(match[1]) & 0xff);
}

/**
 * Sends a user without a business name to My Company before the first page is drawn. A database
 * that cannot be opened, or whose first read fails on the file itself, goes to `dataFailed`: no
 * page is drawn on it, least of all an empty one.
 */
export async function firstRunCheck(deps: FirstRunDeps): Promise<void> {
  const failed = (err: unknown) => {
    (deps.log ?? console.error)('database unusable', err);
    deps.dataFailed?.(errorText(err));
  };
  if (deps.openData) {
    try {
      await deps.openData();
    } catch (err) {
      if (deps.stillWanted()) failed(err);
      return;
    }
  }
  let needsProfile: boolean;
  try {
    const profile = await deps.loadProfile();
    needsProfile = !profile || !profile.business_name;
  } catch (err) {
    if (!deps.stillWanted()) return;
    if (deps.openData && unusableFile(err)) {
      failed(err);
      return;
    }
    (deps.log ?? console.error)('profile check failed', err);
    deps.markChecked();
    return;
  }
  if (!deps.stillWanted()) return;
  if (needsProfile) deps.navigate({ name: 'settings' });
  deps.markChecked();
}

export interface SignOutDeps {
  /** Browser mode: forgets the payment-field key, before anything else. */
  forgetKey?: () => void;
  signOut: () => Promise<{ error: { message: string } | null }>;
  navigate: (to: { name: 'dashboard' }) => void;
  clearChecked: () => void;
}

/**
 * Ends the hosted session, then resets the page and the first-run check. When the service
 * refuses, the session is still there: nothing is reset and the error is answered.
 */
export async function signOutFlow(deps: SignOutDeps): Promise<{ message: string } | null> {
  deps.forgetKey?.();
  let error: { message: string } | null;
  try {
    ({ error } = await deps.signOut());
  } catch (err) {
    error = { message: errorText(err) };
  }
  if (error) return error;
  deps.navigate({ name: 'dashboard' });
  deps.clearChecked();
  return null;
}
