import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { loadWithSettings, MemoryStorage, standInSettings, startStandIn, type StandIn } from '../test/hostedService';
import { authorizeAddress, connectReturnAddress, newConnectState, totalToCents } from './index';

let service: StandIn;
beforeAll(async () => {
  service = await startStandIn();
});
afterAll(async () => {
  await service.close();
});
beforeEach(() => service.reset());
afterEach(() => {
  vi.unstubAllEnvs();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

async function signedIn(email = 'crew@example.com', extra = {}) {
  service.addUser({ email, password: 'correct horse' });
  const mods = await loadWithSettings(standInSettings(service, extra));
  const { error } = await mods.hosted.hostedClient().auth.signInWithPassword({ email, password: 'correct horse' });
  expect(error).toBeNull();
  return mods;
}

describe('amount in cents', () => {
  it.each([
    [0.1, 10],
    [2.675, 268],
    [1.005, 101],
    [0, 0],
    [19.99, 1999],
    [1234.565, 123457],
    [0.125, 13],
    [100, 10000],
    [1e-7, 0],
    [0.004999, 0],
    [0.005, 1],
  ])('%s dollars ask for %s cents', (total, cents) => {
    expect(totalToCents(total)).toBe(cents);
  });
});

describe('Stripe authorisation address', () => {
  it('carries the five parameters in order, the last three encoded', () => {
    const address = authorizeAddress('ca_A1b2/C3&d', 'st ate+1', 'https://web.example.com/');
    const [base, query] = address.split('?');
    expect(base).toBe('https://connect.stripe.com/oauth/authorize');
    expect(query).toBe(
      'response_type=code&scope=read_write&client_id=ca_A1b2%2FC3%26d&state=st%20ate%2B1' +
        '&redirect_uri=https%3A%2F%2Fweb.example.com%2Fapp%2F',
    );
  });

  it.each([
    ['https://web.example.com', 'https://web.example.com/app/'],
    ['https://web.example.com/', 'https://web.example.com/app/'],
    ['https://web.example.com//', 'https://web.example.com//app/'],
  ])('return address for %s is %s', (base, expected) => {
    expect(connectReturnAddress(base)).toBe(expected);
  });

  it('uses fresh version-4 UUIDs as state', () => {
    const states = new Set(Array.from({ length: 50 }, () => newConnectState()));
    expect(states.size).toBe(50);
    for (const s of states) expect(s).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
  });

  it('start stores the state, replaces an earlier one and opens the address through the host opener', async () => {
    const storage = new MemoryStorage();
    const opened: unknown[] = [];
    vi.stubGlobal('sessionStorage', storage);
    vi.stubGlobal('window', {
      __LARKSPAN_IPC__: {
        invoke: async (cmd: string, args: unknown) => {
          opened.push({ cmd, args });
          return null;
        },
      },
    });
    const { payments } = await loadWithSettings({
      stripeClientId: 'ca_0123456789abcdef0123456789abcdef',
      webAppBaseUrl: 'https://web.example.com/',
    });
    expect(payments.stripeConnectEnabled()).toBe(true);

    await payments.startStripeConnect();
    const first = storage.getItem('connect_state');
    await payments.startStripeConnect();
    const second = storage.getItem('connect_state');
    expect(first).not.toBe(second);
    expect(opened).toHaveLength(2);
    const last = opened[1] as { cmd: string; args: { url: string } };
    expect(last.cmd).toBe('plugin:opener|open_url');
    const url = new URL(last.args.url);
    expect([...url.searchParams]).toEqual([
      ['response_type', 'code'],
      ['scope', 'read_write'],
      ['client_id', 'ca_0123456789abcdef0123456789abcdef'],
      ['state', second],
      ['redirect_uri', 'https://web.example.com/app/'],
    ]);
  });

  it('start fails with the opener error', async () => {
    vi.stubGlobal('sessionStorage', new MemoryStorage());
    vi.stubGlobal('window', {
      __LARKSPAN_IPC__: { invoke: async () => Promise.reject('Not allowed to open this address') },
    });
    const { payments } = await loadWithSettings({ stripeClientId: 'ca_x', webAppBaseUrl: 'https://web.example.com' });
    await expect(payments.startStripeConnect()).rejects.toBe('Not allowed to open this address');
  });

  it('card payments are off without a client id', async () => {
    const { payments } = await loadWithSettings({ webAppBaseUrl: 'https://web.example.com' });
    expect(payments.stripeConnectEnabled()).toBe(false);
  });
});

describe('connect status', () => {
  const WARNING = 'connect status unavailable (apply supabase/schema.sql)';

  it.each([
    ['no row', [], { connected: false }, false],
    [
      'one row',
      [{ account_id: 'acct_1Nv0FGQ9RKHgCVdK' }],
      { connected: true, accountId: 'acct_1Nv0FGQ9RKHgCVdK' },
      false,
    ],
    ['an empty account id', [{ account_id: '' }], { connected: false }, false],
    ['a null account id', [{ account_id: null }], { connected: false }, false],
    ['two rows', [{ account_id: 'acct_a' }, { account_id: 'acct_b' }], { connected: false }, true],
  ])('with %s answers %j', async (_case, rows, expected, warns) => {
    const { payments } = await signedIn();
    service.setConnectRows('crew@example.com', rows);
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    expect(await payments.getConnectStatus()).toEqual(expected);
    expect(warn.mock.calls.some((c) => c[0] === WARNING)).toBe(warns);
    const read = service.requests.find((r) => r.path === '/rest/v1/stripe_connect');
    expect(read?.query).toBe('?select=account_id');
    expect(read?.userId).toBe(service.userByEmail('crew@example.com')?.id);
  });

  it('reads only the signed-in user rows', async () => {
    service.addUser({ email: 'other@example.com', password: 'x' });
    service.setConnectRows('other@example.com', [{ account_id: 'acct_other' }]);
    const { payments } = await signedIn();
    expect(await payments.getConnectStatus()).toEqual({ connected: false });
  });

  it('answers not connected with the warning when the table is missing or nothing is configured', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const { payments } = await signedIn();
    service.tableMissing = true;
    expect(await payments.getConnectStatus()).toEqual({ connected: false });
    expect(warn).toHaveBeenLastCalledWith(WARNING, expect.objectContaining({ code: 'PGRST205' }));

    const bare = await loadWithSettings({});
    expect(await bare.payments.getConnectStatus()).toEqual({ connected: false });
    expect(warn).toHaveBeenLastCalledWith(
      WARNING,
      expect.objectContaining({ message: expect.stringMatching(/^Supabase is not configured\./) }),
    );
  });
});

describe('server-side functions', () => {
  it('finishing a connection sends the code as the signed-in user and fails with the reply error', async () => {
    const { payments } = await signedIn();
    await payments.finishStripeConnect('ac_123');
    const call = service.requests.find((r) => r.path === '/functions/v1/stripe-connect-oauth');
    expect(call?.body).toEqual({ code: 'ac_123' });
    expect(call?.userId).toBe(service.userByEmail('crew@example.com')?.id);
    expect(await payments.getConnectStatus()).toEqual({ connected: true, accountId: 'acct_ac_123' });

    service.setFunctionReply('stripe-connect-oauth', { status: 200, body: { error: 'Authorization code expired' } });
    await expect(payments.finishStripeConnect('ac_old')).rejects.toThrow(/^Authorization code expired$/);
    service.setFunctionReply('stripe-connect-oauth', {
      status: 500,
      body: { error: 'ignored: a failed call brings no reply' },
    });
    await expect(payments.finishStripeConnect('ac_x')).rejects.toThrow(/^Could not connect Stripe\.$/);
  });

  it('disconnecting sends an empty object and fails with its own text', async () => {
    const { payments } = await signedIn();
    service.setConnectRows('crew@example.com', [{ account_id: 'acct_1' }]);
    await payments.disconnectStripe();
    expect(service.requests.find((r) => r.path === '/functions/v1/stripe-connect-disconnect')?.body).toEqual({});
    expect(await payments.getConnectStatus()).toEqual({ connected: false });

    service.setFunctionReply('stripe-connect-disconnect', { status: 400, body: { error: 'no connection' } });
    await expect(payments.disconnectStripe()).rejects.toThrow(/^Could not disconnect\. Try again\.$/);
  });

  it.each([
    ['a url', { status: 200, body: { url: 'https://buy.stripe.com/test_123' } }, 'https://buy.stripe.com/test_123'],
    [
      'an error',
      { status: 200, body: { error: 'Stripe account not connected' } },
      new Error('Stripe account not connected'),
    ],
    ['neither url nor error', { status: 200, body: { ok: true } }, new Error('Could not create payment link.')],
    ['a failed call', { status: 502, body: { error: 'upstream' } }, new Error('Could not create payment link.')],
  ])('a payment link reply with %s', async (_case, reply, expected) => {
    const { payments } = await signedIn();
    service.setFunctionReply('create-payment-link', reply);
    const result = payments.createPaymentLink(2.675, 'Stagehand LLC — INV-0042');
    if (expected instanceof Error)
      await expect(result).rejects.toThrow(new RegExp(`^${expected.message.replace(/\./g, '\\.')}$`));
    else await expect(result).resolves.toBe(expected);
    expect(service.requests.find((r) => r.path === '/functions/v1/create-payment-link')?.body).toEqual({
      amount_cents: 268,
      description: 'Stagehand LLC — INV-0042',
    });
  });

  it('every function fails with the client message when nothing is configured', async () => {
    const { payments } = await loadWithSettings({});
    const notConfigured = /^Supabase is not configured\. .*VITE_SUPABASE_URL.*VITE_SUPABASE_PUBLISHABLE_KEY/;
    await expect(payments.finishStripeConnect('c')).rejects.toThrow(notConfigured);
    await expect(payments.disconnectStripe()).rejects.toThrow(notConfigured);
    await expect(payments.createPaymentLink(1, 'd')).rejects.toThrow(notConfigured);
  });
});
