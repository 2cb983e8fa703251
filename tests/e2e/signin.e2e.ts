// Hosted sign-in in the real desktop app: the automation build configured for the hosted-service
// stand-in (built by tests/hosted/build-variant.sh into BUILD/hosted-variant), talking to that
// stand-in on loopback through the real supabase-js client.
import { beforeEach, describe, expect, it } from 'vitest';
import type { StandIn } from '../hosted/standin.mjs';
import type { App } from './harness';
import { useHostedVariant } from './hostedVariant';

let harness: typeof import('./harness');
let app: App;
let service: StandIn;
useHostedVariant((started) => ({ harness, app, service } = started));

const waitFor = <T>(what: string, probe: () => Promise<T | undefined | false>) => harness.waitFor(what, probe);
const js = <T = unknown>(script: string, ...args: unknown[]) => app.execute<T>(script, ...args);

async function fill(selector: string, value: string) {
  const el = await app.find(selector);
  await app.cmd('POST', `/element/${el.id}/clear`, {});
  if (value) await app.type(el, value);
}

const textOf = (selector: string) =>
  js<string | null>(`return document.querySelector(arguments[0])?.textContent ?? null;`, selector);
const shownPage = () => js<string | null>(`return document.querySelector('main.main')?.dataset.page ?? null;`);
const submitLabel = () => textOf('form button[type="submit"]');

/** Counts submit events that the browser let through, from now on. */
const countSubmits = () =>
  js(
    `window.__submits = 0; document.querySelector('form').addEventListener('submit', () => window.__submits++, true);`,
  );

async function signInScreen() {
  await app.find('#auth-email');
  await waitFor('the sign-in mode', async () => (await submitLabel()) === 'Sign in');
}

async function signIn(email: string, password: string) {
  await signInScreen();
  await fill('#auth-email', email);
  await fill('#auth-password', password);
  await app.click('form button[type="submit"]');
}

async function storeBusinessName(name: string) {
  const answer = await app.invoke('plugin:sql|execute', {
    db: 'sqlite:larkspan.db',
    query:
      'INSERT INTO company_profile (id, business_name) VALUES (1, $1) ON CONFLICT (id) DO UPDATE SET business_name = $1',
    values: [name],
  });
  expect(answer.ok, String(answer.error)).toBe(true);
}

async function signOut() {
  await app.click('.sidebar-footer button');
  await signInScreen();
}

beforeEach(() => {
  service.requests.length = 0;
});

describe('sign-in screens', () => {
  it('shows the sign-in screen before any page', async () => {
    await signInScreen();
    expect(await app.findAll('.sidebar')).toHaveLength(0);
    expect(await textOf('form .logo')).toBe('Larkspan');
    expect(await textOf('form p.faint')).toBe(
      'Invoicing for live event freelancers. Your account, your data — isolated and secured per user.',
    );
  });

  it.each([
    ['signin', 'Sign in'],
    ['signup', 'Create account'],
  ])('refuses a 7-character password in %s', async (mode, label) => {
    await signInScreen();
    if (mode === 'signup') await app.click('a[data-mode="signup"]');
    await waitFor(label, async () => (await submitLabel()) === label);
    await fill('#auth-email', 'crew@example.com');
    await fill('#auth-password', '1234567');
    await countSubmits();
    await app.click('form button[type="submit"]');
    expect(await js(`return [window.__submits, document.querySelector('#auth-password').validity.tooShort];`)).toEqual([
      0,
      true,
    ]);
    expect(service.requests).toEqual([]);
    if (mode === 'signup') await app.click('a[data-mode="signin"]');
  });

  it('"forgot" has no password field, keeps the address and sends a link back to this page', async () => {
    service.addUser({ email: 'forgot@example.com', password: 'correct horse' });
    await signInScreen();
    await fill('#auth-email', 'forgot@example.com');
    await app.click('a[data-mode="forgot"]');
    await waitFor('the forgot mode', async () => (await submitLabel()) === 'Send reset link');
    expect(await app.findAll('#auth-password')).toHaveLength(0);
    expect(await textOf('form p.faint')).toBe("Enter your email and we'll send you a password reset link.");
    expect(await js(`return document.querySelector('#auth-email').value;`)).toBe('forgot@example.com');
    await app.click('form button[type="submit"]');
    await waitFor(
      'the reset answer',
      async () => (await textOf('.auth-info')) === 'If that email has an account, a reset link is on its way.',
    );
    expect(service.mails.at(-1)).toMatchObject({
      kind: 'recovery',
      email: 'forgot@example.com',
      redirectTo: 'larkspan://localhost/index.html',
    });

    await app.click('a[data-mode="signin"]');
    await waitFor('the sign-in mode', async () => (await submitLabel()) === 'Sign in');
    expect(await app.findAll('.auth-info')).toHaveLength(0);
    expect(await js(`return document.querySelector('#auth-email').value;`)).toBe('forgot@example.com');
  });

  it('a new account is asked to confirm; signing in unconfirmed offers the resend, which then disappears', async () => {
    await signInScreen();
    await app.click('a[data-mode="signup"]');
    await waitFor('the sign-up mode', async () => (await submitLabel()) === 'Create account');
    await fill('#auth-email', 'new@example.com');
    await fill('#auth-password', 'a long password');
    await app.click('form button[type="submit"]');
    await waitFor(
      'the confirmation text',
      async () => (await textOf('.auth-info')) === 'Check your email to confirm your account, then sign in.',
    );
    expect(service.userByEmail('new@example.com')?.email_confirmed_at).toBeNull();

    await app.click('a[data-mode="signin"]');
    await signIn('new@example.com', 'a long password');
    await waitFor('the refusal', async () => (await textOf('.auth-error')) === 'Email not confirmed');
    expect(await textOf('.auth-resend a')).toBe('Resend the confirmation email');
    await app.click('.auth-resend a');
    await waitFor(
      'the resend answer',
      async () => (await textOf('.auth-info')) === 'Confirmation email re-sent — check your inbox.',
    );
    expect(await app.findAll('.auth-resend')).toHaveLength(0);
    expect(service.mails.filter((m) => m.kind === 'signup' && m.email === 'new@example.com')).toHaveLength(2);
    expect(await app.findAll('.sidebar')).toHaveLength(0);
  });
});

describe('signed in', () => {
  it('signs in, shows the address and "Sign out"; after signing out the next sign-in starts afresh', async () => {
    service.addUser({ email: 'crew@example.com', password: 'correct horse' });
    await signIn('crew@example.com', 'correct horse');
    await app.find('.sidebar');
    const footer = await js<string[]>(
      `return [...document.querySelector('.sidebar-footer').children].map((e) => e.textContent);`,
    );
    expect(footer).toEqual(['Your data lives only on this computer.', 'crew@example.com', 'Sign out']);
    // No business name yet: the first-run check opens My Company.
    expect(await shownPage()).toBe('settings');

    await app.click('[data-nav="clients"]');
    await waitFor('the Clients page', async () => (await shownPage()) === 'clients');
    await signOut();
    expect(service.requests.some((r) => r.path === '/auth/v1/logout')).toBe(true);
    expect(await js(`return Object.keys(localStorage).filter((k) => k.startsWith('sb-')).length;`)).toBe(0);

    // The check runs again at the next sign-in: with a business name the Dashboard, not Clients.
    await storeBusinessName('Stagehand LLC');
    await signIn('crew@example.com', 'correct horse');
    await app.find('.sidebar');
    expect(await shownPage()).toBe('dashboard');
    expect(await js(`return document.querySelector('.nav-item.active').dataset.nav;`)).toBe('dashboard');
    await signOut();
  });

  it('completes a Stripe connection on return, cleans the address and opens My Company, also when it fails', async () => {
    service.addUser({ email: 'stripe@example.com', password: 'correct horse' });
    await storeBusinessName('Stagehand LLC');
    for (const reply of [null, { status: 200, body: { error: 'Invalid authorization code' } }]) {
      service.setFunctionReply('stripe-connect-oauth', reply);
      await signIn('stripe@example.com', 'correct horse');
      // With a business name the frame opens on the Dashboard before the return.
      await waitFor('the Dashboard', async () => (await shownPage()) === 'dashboard');
      await js(`sessionStorage.setItem('connect_state', 'state-1');`);
      await app.open(`${harness.APP_URL}?code=ac_${reply ? 'bad' : 'good'}&state=state-1`);
      await waitFor(
        'My Company after the return',
        async () => (await shownPage()) === 'settings' && (await js(`return location.search;`)) === '',
      );
      expect(await js(`return [location.pathname, location.hash, sessionStorage.getItem('connect_state')];`)).toEqual([
        '/index.html',
        '',
        null,
      ]);
      expect(
        service.requests.filter((r) => r.path === '/functions/v1/stripe-connect-oauth').map((r) => r.body),
      ).toEqual([{ code: `ac_${reply ? 'bad' : 'good'}` }]);
      service.requests.length = 0;
      await signOut();
    }
    service.setFunctionReply('stripe-connect-oauth', null);
  });
});

describe('password recovery', () => {
  it('a reset link opens the new-password screen, which checks both entries before storing', async () => {
    service.addUser({ email: 'reset@example.com', password: 'old password' });
    await signInScreen();
    await app.click('a[data-mode="forgot"]');
    await fill('#auth-email', 'reset@example.com');
    await app.click('form button[type="submit"]');
    await waitFor('the reset answer', async () => (await app.findAll('.auth-info')).length === 1);
    const link = service.mails.at(-1)?.appLink;
    expect(link).toMatch(/^larkspan:\/\/localhost\/index\.html#access_token=/);

    // Following the link loads the page afresh (here only the fragment differs, so reload).
    await app.open(link!);
    await js(`location.reload();`);
    await app.find('#new-password');
    expect(await textOf('form p.faint')).toBe('Choose a new password for your account.');
    expect(await js(`return location.hash;`)).toBe('');

    await fill('#new-password', 'new password 1');
    await fill('#confirm-password', 'new password 2');
    await app.click('form button[type="submit"]');
    await waitFor('the mismatch', async () => (await textOf('.auth-error')) === "Passwords don't match.");
    await fill('#confirm-password', 'short12');
    await countSubmits();
    await app.click('form button[type="submit"]');
    expect(
      await js(`return [window.__submits, document.querySelector('#confirm-password').validity.tooShort];`),
    ).toEqual([0, true]);
    expect(service.requests.filter((r) => r.method === 'PUT')).toEqual([]);

    await fill('#confirm-password', 'new password 1');
    await app.click('form button[type="submit"]');
    await app.find('.sidebar');
    expect(service.passwordOf('reset@example.com')).toBe('new password 1');
    await signOut();
  });
});

describe('card payments on My Company', () => {
  const cardText = () =>
    js<string | null>(
      `return [...document.querySelectorAll('main section')].find((s) => s.querySelector('h2')?.textContent === 'Accept card payments (Stripe)')?.textContent ?? null;`,
    );
  const disconnects = () => service.requests.filter((r) => r.path === '/functions/v1/stripe-connect-disconnect');

  async function openMyCompany() {
    await app.click('[data-nav="dashboard"]');
    await waitFor('the Dashboard', async () => (await shownPage()) === 'dashboard');
    await app.click('[data-nav="settings"]');
    await waitFor('the card-payment card', async () => (await cardText()) !== null);
  }

  it('connects through the system browser, and disconnects only when the question is answered Yes', async () => {
    const user = service.addUser({ email: 'cards@example.com', password: 'correct horse' });
    await storeBusinessName('Stagehand LLC');
    await signIn('cards@example.com', 'correct horse');
    await app.find('.sidebar');
    await openMyCompany();
    expect(await cardText()).toContain('Opens in your browser — sign in to the web app there to finish.');

    await app.click(await app.button('Connect with Stripe'));
    const address = await waitFor('the authorisation address in the system browser', async () =>
      app.openedUrls().find((u) => u.startsWith('https://connect.stripe.com/')),
    );
    const url = new URL(address);
    expect(`${url.origin}${url.pathname}`).toBe('https://connect.stripe.com/oauth/authorize');
    expect([...url.searchParams.keys()]).toEqual(['response_type', 'scope', 'client_id', 'state', 'redirect_uri']);
    expect(Object.fromEntries(url.searchParams)).toEqual({
      response_type: 'code',
      scope: 'read_write',
      client_id: 'ca_standin00000000000000000000000000',
      state: await js<string>(`return sessionStorage.getItem('connect_state');`),
      redirect_uri: 'https://web.example.test/app/',
    });
    expect(
      await js<boolean>(
        `return [...document.querySelectorAll('main button')].find((b) => b.textContent === 'Opening Stripe…').disabled;`,
      ),
    ).toBe(true);

    // The web app finishes the connection; My Company shows it the next time it opens.
    await service.storeConnection(user.id, 'acct_e2e_cards');
    await openMyCompany();
    expect(await cardText()).toContain('✓ Stripe connected — new invoices get a Pay-online link.');
    await js(
      `[...document.querySelectorAll('main h2')].find((h) => h.textContent === 'Accept card payments (Stripe)').scrollIntoView();`,
    );
    await app.screenshot('company-stripe-connected');

    await app.click(await app.button('Disconnect'));
    await app.answerDialog(['Escape']);
    expect(disconnects()).toEqual([]);
    expect(await cardText()).toContain('✓ Stripe connected');

    await app.click(await app.button('Disconnect'));
    await app.answerDialog(['alt+y']);
    await app.button('Connect with Stripe');
    expect(disconnects()).toHaveLength(1);
    expect(service.connectRows.get(user.id)).toBeUndefined();
    await signOut();
  });
});
