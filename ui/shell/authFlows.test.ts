import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import type { SupabaseClient } from '@supabase/supabase-js';
import {
  MISMATCH_TEXT,
  RESENT_TEXT,
  RESET_SENT_TEXT,
  SIGNUP_CONFIRM_TEXT,
  resendConfirmation,
  resetRedirect,
  saveNewPassword,
  submitAuth,
} from './authFlows';
import { loadWithSettings, standInSettings, startStandIn, type StandIn } from '../test/hostedService';

const PAGE = 'larkspan://localhost/index.html?code=x&state=y#frag';

let service: StandIn;
let client: SupabaseClient;
let heard: string[];
const auth = () => client.auth;

beforeAll(async () => {
  service = await startStandIn();
});
afterAll(async () => {
  await service.close();
});
beforeEach(async () => {
  service.reset();
  const { hosted } = await loadWithSettings(standInSettings(service));
  client = hosted.hostedClient();
  heard = [];
  client.auth.onAuthStateChange((event) => void heard.push(event));
});
afterEach(() => vi.unstubAllEnvs());

const sessionPresent = async () => (await client.auth.getSession()).data.session !== null;

describe('hosted client', () => {
  it('is made once, from the build settings', async () => {
    const { hosted } = await loadWithSettings(standInSettings(service));
    expect(hosted.hostedConfigured).toBe(true);
    expect(hosted.hostedClient()).toBe(hosted.hostedClient());
  });

  it.each([
    ['nothing set', false, {}],
    ['only the address', false, { url: 'https://abc.supabase.co' }],
    ['only the key', true, { key: 'sb_publishable_x' }],
    ['a key of spaces', false, { key: '   ' }],
  ])('with %s hostedConfigured is %s', async (_case, configured, settings) => {
    const { hosted } = await loadWithSettings(settings);
    expect(hosted.hostedConfigured).toBe(configured);
    if (!configured) {
      expect(() => hosted.hostedClient()).toThrow(
        /^Supabase is not configured\. .*VITE_SUPABASE_URL.*VITE_SUPABASE_PUBLISHABLE_KEY/,
      );
    }
  });
});

describe('sign in', () => {
  it('signs in with the typed address and password; the listener hears the session', async () => {
    service.addUser({ email: 'crew@example.com', password: 'correct horse' });
    const outcome = await submitAuth(auth, 'signin', 'crew@example.com', 'correct horse', PAGE);
    expect(outcome).toEqual({ error: '', info: '', offerResend: false });
    expect(await sessionPresent()).toBe(true);
    expect(heard).toContain('SIGNED_IN');
    expect((await client.auth.getUser()).data.user?.id).toBe(service.userByEmail('crew@example.com')?.id);
  });

  it.each([
    ['a wrong password', true, 'wrong horse', 'Invalid login credentials', false],
    ['an unconfirmed address', false, 'correct horse', 'Email not confirmed', true],
  ])('shows the service message for %s', async (_case, confirmed, password, message, offer) => {
    service.addUser({ email: 'crew@example.com', password: 'correct horse', confirmed });
    const outcome = await submitAuth(auth, 'signin', 'crew@example.com', password, PAGE);
    expect(outcome).toEqual({ error: message, info: '', offerResend: offer });
    expect(await sessionPresent()).toBe(false);
  });

  it('offers the resend link for "not confirmed" in any case', async () => {
    const fake = (message: string) => () =>
      ({ signInWithPassword: async () => ({ data: { user: null, session: null }, error: { message } }) }) as never;
    for (const message of ['EMAIL NOT CONFIRMED', 'Your address is Not Confirmed yet']) {
      expect((await submitAuth(fake(message), 'signin', 'a@b.c', '12345678', PAGE)).offerResend).toBe(true);
    }
    expect((await submitAuth(fake('Email unconfirmed'), 'signin', 'a@b.c', '12345678', PAGE)).offerResend).toBe(false);
  });

  it('shows the client message when no client can be made', async () => {
    const { hosted } = await loadWithSettings({});
    const outcome = await submitAuth(() => hosted.hostedClient().auth, 'signin', 'a@b.c', '12345678', PAGE);
    expect(outcome.error).toMatch(/^Supabase is not configured\./);
  });
});

describe('create an account', () => {
  it('asks to confirm the address when the service answers no session', async () => {
    const outcome = await submitAuth(auth, 'signup', 'new@example.com', 'a long password', PAGE);
    expect(outcome).toEqual({ error: '', info: SIGNUP_CONFIRM_TEXT, offerResend: false });
    expect(await sessionPresent()).toBe(false);
    expect(service.mails).toEqual([expect.objectContaining({ kind: 'signup', email: 'new@example.com' })]);
  });

  it('shows nothing when the service answers a session; the listener hears it', async () => {
    service.autoConfirm = true;
    const outcome = await submitAuth(auth, 'signup', 'new@example.com', 'a long password', PAGE);
    expect(outcome).toEqual({ error: '', info: '', offerResend: false });
    expect(await sessionPresent()).toBe(true);
    expect(heard).toContain('SIGNED_IN');
  });

  it('shows the service message for a taken address', async () => {
    service.addUser({ email: 'crew@example.com', password: 'correct horse' });
    const outcome = await submitAuth(auth, 'signup', 'crew@example.com', 'a long password', PAGE);
    expect(outcome).toEqual({ error: 'User already registered', info: '', offerResend: false });
  });
});

describe('reset link and resend', () => {
  it('the reset link leads back to this page without its query or fragment', async () => {
    expect(resetRedirect(PAGE)).toBe('larkspan://localhost/index.html');
    expect(resetRedirect('https://web.example.com/app/?code=1#x')).toBe('https://web.example.com/app/');
    service.addUser({ email: 'crew@example.com', password: 'correct horse' });
    for (const email of ['crew@example.com', 'nobody@example.com']) {
      const outcome = await submitAuth(auth, 'forgot', email, '', 'https://web.example.com/app/?code=1#x');
      expect(outcome).toEqual({ error: '', info: RESET_SENT_TEXT, offerResend: false });
    }
    expect(service.mails).toEqual([
      expect.objectContaining({
        kind: 'recovery',
        email: 'crew@example.com',
        redirectTo: 'https://web.example.com/app/',
      }),
    ]);
    expect(
      service.requests.filter((r) => r.path === '/auth/v1/recover').map((r) => (r.body as { email: string }).email),
    ).toEqual(['crew@example.com', 'nobody@example.com']);
  });

  it('resends the confirmation of an unconfirmed address and withdraws the offer', async () => {
    service.addUser({ email: 'crew@example.com', password: 'correct horse', confirmed: false });
    expect(await resendConfirmation(auth, 'crew@example.com')).toEqual({
      error: '',
      info: RESENT_TEXT,
      offerResend: false,
    });
    expect(service.requests.find((r) => r.path === '/auth/v1/resend')?.body).toMatchObject({
      type: 'signup',
      email: 'crew@example.com',
    });
    expect(service.mails.map((m) => m.kind)).toEqual(['signup']);
  });

  it('a failed resend shows its message and withdraws the offer too', async () => {
    const failing = () => ({ resend: async () => ({ data: {}, error: { message: 'Too many requests' } }) }) as never;
    expect(await resendConfirmation(failing, 'crew@example.com')).toEqual({
      error: 'Too many requests',
      info: '',
      offerResend: false,
    });
  });
});

describe('new password', () => {
  async function signedIn() {
    service.addUser({ email: 'crew@example.com', password: 'old password' });
    await client.auth.signInWithPassword({ email: 'crew@example.com', password: 'old password' });
  }

  it('two different entries send nothing', async () => {
    await signedIn();
    const before = service.requests.length;
    expect(await saveNewPassword(auth, 'new password 1', 'new password 2')).toBe(MISMATCH_TEXT);
    expect(service.requests.length).toBe(before);
  });

  it('stores the new password for the signed-in user', async () => {
    await signedIn();
    expect(await saveNewPassword(auth, 'new password', 'new password')).toBe('');
    expect(service.passwordOf('crew@example.com')).toBe('new password');
    expect(heard).toContain('USER_UPDATED');
  });

  it('shows the service message when it refuses', async () => {
    await signedIn();
    expect(await saveNewPassword(auth, 'old password', 'old password')).toBe(
      'New password should be different from the old password.',
    );
  });

  it('without a session shows the client message', async () => {
    expect(await saveNewPassword(auth, 'new password', 'new password')).toBe('Auth session missing!');
  });
});

describe('the payment-field key of browser mode', () => {
  const keepSpy = () => vi.fn(async (_password: string, _userId: string) => {});

  it('is kept from the typed password and the user after a password sign-in, and not after a refused one', async () => {
    const user = service.addUser({ email: 'crew@example.com', password: 'correct horse' });
    const keep = keepSpy();
    await submitAuth(auth, 'signin', 'crew@example.com', 'wrong horse', PAGE, keep);
    expect(keep).not.toHaveBeenCalled();
    await submitAuth(auth, 'signin', 'crew@example.com', 'correct horse', PAGE, keep);
    expect(keep.mock.calls).toEqual([['correct horse', user.id]]);
  });

  it('is kept after a sign-up that signs in at once, and not when the address must be confirmed first', async () => {
    const keep = keepSpy();
    await submitAuth(auth, 'signup', 'wait@example.com', 'a long password', PAGE, keep);
    expect(keep).not.toHaveBeenCalled();
    service.autoConfirm = true;
    await submitAuth(auth, 'signup', 'now@example.com', 'a long password', PAGE, keep);
    expect(keep.mock.calls).toEqual([['a long password', service.userByEmail('now@example.com')!.id]]);
  });

  it('is kept from the new password once it is stored, and not when it is refused', async () => {
    const user = service.addUser({ email: 'crew@example.com', password: 'old password' });
    await client.auth.signInWithPassword({ email: 'crew@example.com', password: 'old password' });
    const keep = keepSpy();
    await saveNewPassword(auth, 'old password', 'old password', keep);
    await saveNewPassword(auth, 'new password', 'other', keep);
    expect(keep).not.toHaveBeenCalled();
    expect(await saveNewPassword(auth, 'new password', 'new password', keep)).toBe('');
    expect(keep.mock.calls).toEqual([['new password', user.id]]);
  });

  it('a failed derivation is logged as "key derivation failed" and stops nothing', async () => {
    service.addUser({ email: 'crew@example.com', password: 'correct horse' });
    const log = vi.spyOn(console, 'error').mockImplementation(() => {});
    const failure = new Error('no WebCrypto here');
    const outcome = await submitAuth(auth, 'signin', 'crew@example.com', 'correct horse', PAGE, async () => {
      throw failure;
    });
    expect(outcome).toEqual({ error: '', info: '', offerResend: false });
    expect(await sessionPresent()).toBe(true);
    expect(await saveNewPassword(auth, 'new password', 'new password', async () => Promise.reject(failure))).toBe('');
    expect(log.mock.calls).toEqual([
      ['key derivation failed', failure],
      ['key derivation failed', failure],
    ]);
  });

  it('after signing out and in again with the same password, stored fields open again', async () => {
    const pay = await import('../data/payCrypto');
    const { signOutFlow } = await import('./shellFlow');
    service.addUser({ email: 'crew@example.com', password: 'correct horse' });
    await submitAuth(auth, 'signin', 'crew@example.com', 'correct horse', PAGE, pay.storePayKey);
    const stored = await pay.encryptPayFields({ pay_ach_account: '12345678' } as never);
    expect(pay.isEncryptedValue(stored.pay_ach_account)).toBe(true);

    const failure = await signOutFlow({
      forgetKey: pay.clearPayKey,
      signOut: () => client.auth.signOut(),
      navigate: () => {},
      clearChecked: () => {},
    });
    expect(failure).toBeNull();
    expect(pay.payFieldsLocked(await pay.decryptPayFields(stored))).toBe(true);

    await submitAuth(auth, 'signin', 'crew@example.com', 'correct horse', PAGE, pay.storePayKey);
    expect((await pay.decryptPayFields(stored)).pay_ach_account).toBe('12345678');
    pay.clearPayKey();
  });
});
