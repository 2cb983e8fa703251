import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import type { CompanyProfile } from '../data/types';
import { firstRunCheck, shellView, signOutFlow, stripeReturn, unusableFile, type ShellFacts } from './shellFlow';
import { loadWithSettings, MemoryStorage, standInSettings, startStandIn, type StandIn } from '../test/hostedService';

describe('what the window shows', () => {
  const base: ShellFacts = {
    inDesktop: true,
    hostedConfigured: true,
    sessionReady: true,
    entered: true,
    recoveryMode: false,
    profileChecked: true,
    dataFailed: false,
  };
  it.each<[string, Partial<ShellFacts>, string]>([
    [
      'a browser build without the key',
      { inDesktop: false, hostedConfigured: false, sessionReady: false, entered: false },
      'config',
    ],
    ['a browser build without the key, whatever else holds', { inDesktop: false, hostedConfigured: false }, 'config'],
    ['the desktop without the key, before the check', { hostedConfigured: false, profileChecked: false }, 'blank'],
    ['the desktop without the key, checked', { hostedConfigured: false }, 'frame'],
    ['a pending session restore', { sessionReady: false, entered: false }, 'blank'],
    ['no session', { entered: false, profileChecked: false }, 'signin'],
    ['no session although a recovery was reported', { entered: false, recoveryMode: true }, 'signin'],
    ['a recovery link', { recoveryMode: true, profileChecked: false }, 'newPassword'],
    ['a recovery link after the check', { recoveryMode: true }, 'newPassword'],
    ['a session with a pending first-run check', { profileChecked: false }, 'blank'],
    ['a checked session', {}, 'frame'],
    ['a checked session in a browser', { inDesktop: false }, 'frame'],
    ['an unusable database', { hostedConfigured: false, profileChecked: false, dataFailed: true }, 'dataError'],
    ['an unusable database after sign-in', { profileChecked: false, dataFailed: true }, 'dataError'],
    ['an unusable database, signed out', { entered: false, profileChecked: false, dataFailed: true }, 'signin'],
    ['an unusable database during a recovery', { recoveryMode: true, dataFailed: true }, 'newPassword'],
  ])('%s → %s', (_case, facts, view) => {
    expect(shellView({ ...base, ...facts })).toBe(view);
  });
});

describe('return from Stripe', () => {
  function setup(href: string, stored: string | null, finish: (code: string) => Promise<void> = async () => {}) {
    const storage = new MemoryStorage();
    if (stored !== null) storage.setItem('connect_state', stored);
    const events: string[] = [];
    const log = vi.fn();
    const finishSpy = vi.fn(async (code: string) => {
      events.push(`finish ${code}`);
      await finish(code);
    });
    const run = stripeReturn({
      href,
      storage,
      finish: finishSpy,
      replaceAddress: (path) => events.push(`address ${path}`),
      openSettings: () => events.push('settings'),
      log,
    });
    return { run, storage, events, log, finishSpy };
  }

  it.each([
    ['code without state', 'https://web.example.com/app/?code=ac_1', 's1'],
    ['state without code', 'https://web.example.com/app/?state=s1', 's1'],
    ['a different state', 'https://web.example.com/app/?code=ac_1&state=s0', 's1'],
    ['nothing stored', 'https://web.example.com/app/?code=ac_1&state=s1', null],
    ['neither', 'https://web.example.com/app/', 's1'],
  ])('%s: nothing happens and the address keeps its query', async (_case, href, stored) => {
    const { run, storage, events, finishSpy } = setup(href, stored);
    expect(run).toBeNull();
    expect(finishSpy).not.toHaveBeenCalled();
    expect(events).toEqual([]);
    expect(storage.getItem('connect_state')).toBe(stored);
  });

  it('a matching state completes, then cleans the address to its path and opens My Company', async () => {
    const { run, storage, events, log } = setup('https://web.example.com/app/?code=ac_9&state=s1#top', 's1');
    expect(storage.getItem('connect_state')).toBeNull();
    await run;
    expect(events).toEqual(['finish ac_9', 'address /app/', 'settings']);
    expect(log).not.toHaveBeenCalled();
  });

  describe('against the hosted service', () => {
    let service: StandIn;
    beforeAll(async () => {
      service = await startStandIn();
    });
    afterAll(async () => {
      await service.close();
    });
    afterEach(() => vi.unstubAllEnvs());

    it('a completion that fails is logged, and the address is cleaned and My Company opens all the same', async () => {
      service.addUser({ email: 'crew@example.com', password: 'correct horse' });
      const { hosted, payments } = await loadWithSettings(standInSettings(service));
      await hosted.hostedClient().auth.signInWithPassword({ email: 'crew@example.com', password: 'correct horse' });
      service.setFunctionReply('stripe-connect-oauth', { status: 200, body: { error: 'Invalid authorization code' } });

      const { run, storage, events, log } = setup(
        'larkspan://localhost/index.html?code=ac_bad&state=s1',
        's1',
        payments.finishStripeConnect,
      );
      await run;
      expect(storage.getItem('connect_state')).toBeNull();
      expect(events).toEqual(['finish ac_bad', 'address /index.html', 'settings']);
      expect(log).toHaveBeenCalledWith(
        'connect failed',
        expect.objectContaining({ message: 'Invalid authorization code' }),
      );
      expect(
        service.requests.filter((r) => r.path === '/functions/v1/stripe-connect-oauth').map((r) => r.body),
      ).toEqual([{ code: 'ac_bad' }]);
    });
  });
});

describe('first-run check', () => {
  const profile = (business_name: string | null) => ({ business_name }) as CompanyProfile;

  function run(load: () => Promise<CompanyProfile | null>, stillWanted = () => true) {
    const events: string[] = [];
    const log = vi.fn();
    const done = firstRunCheck({
      loadProfile: load,
      stillWanted,
      navigate: (to) => events.push(`navigate ${to.name}`),
      markChecked: () => events.push('checked'),
      log,
    });
    return { done, events, log };
  }

  it.each<[string, CompanyProfile | null, string[]]>([
    ['no profile row', null, ['navigate settings', 'checked']],
    ['an empty business name', profile(''), ['navigate settings', 'checked']],
    ['a missing business name', profile(null), ['navigate settings', 'checked']],
    ['a name of spaces', profile('   '), ['checked']],
    ['a business name', profile('Stagehand LLC'), ['checked']],
  ])('%s', async (_case, answer, expected) => {
    const { done, events } = run(async () => answer);
    await done;
    expect(events).toEqual(expected);
  });

  it('a failed read is logged, navigates nowhere and still ends the check', async () => {
    const failure = new Error('no such table: company_profile');
    const { done, events, log } = run(async () => Promise.reject(failure));
    await done;
    expect(events).toEqual(['checked']);
    expect(log).toHaveBeenCalledWith('profile check failed', failure);
  });

  describe('on the desktop, a database that cannot be used', () => {
    const engine = (code: number, message: string) => `error returned from database: (code: ${code}) ${message}`;

    function desktop(
      open: () => Promise<unknown>,
      load: () => Promise<CompanyProfile | null>,
      stillWanted = () => true,
    ) {
      const events: string[] = [];
      const log = vi.fn();
      const done = firstRunCheck({
        openData: open,
        dataFailed: (text) => events.push(`unusable: ${text}`),
        loadProfile: load,
        stillWanted,
        navigate: (to) => events.push(`navigate ${to.name}`),
        markChecked: () => events.push('checked'),
        log,
      });
      return { done, events, log };
    }

    it.each([
      engine(26, 'file is not a database'),
      engine(14, 'unable to open database file'),
      engine(8, 'attempt to write a readonly database'),
      'migration 11 was previously applied but is missing in the resolved migrations',
      'migration 7 is partially applied; fix and remove row from `_lark_migrations` table',
      'could not create the folder /home/u/.config/com.larkspan.app: Permission denied',
    ])('a failed load (%s) is reported and neither navigates nor ends the check', async (text) => {
      const load = vi.fn(async () => null);
      const { done, events } = desktop(() => Promise.reject(text), load);
      await done;
      expect(events).toEqual([`unusable: ${text}`]);
      expect(load).not.toHaveBeenCalled();
    });

    it.each<[string, string, string[]]>([
      ['a malformed file', engine(11, 'database disk image is malformed'), ['unusable: ']],
      ['a file that is not a database', engine(26, 'file is not a database'), ['unusable: ']],
      ['a read error of the disk', engine(522, 'disk I/O error'), ['unusable: ']],
      ['a lock held elsewhere', engine(5, 'database is locked'), ['checked']],
      ['a full pool', 'pool timed out while waiting for an open connection', ['checked']],
      ['a missing table', engine(1, 'no such table: company_profile'), ['checked']],
    ])('a first read that fails on %s after the load', async (_case, text, expected) => {
      const { done, events, log } = desktop(
        async () => 'sqlite:larkspan.db',
        () => Promise.reject(text),
      );
      await done;
      expect(events).toEqual(expected.map((e) => (e === 'unusable: ' ? e + text : e)));
      if (expected[0] === 'checked') expect(log).toHaveBeenCalledWith('profile check failed', text);
    });

    it('a load that fails after leaving is ignored', async () => {
      let wanted = true;
      let fail!: (text: string) => void;
      const { done, events } = desktop(
        () => new Promise((_resolve, reject) => (fail = reject)),
        async () => null,
        () => wanted,
      );
      wanted = false;
      fail(engine(26, 'file is not a database'));
      await done;
      expect(events).toEqual([]);
    });

    it('a database that loads goes on to the usual check', async () => {
      const { done, events } = desktop(
        async () => 'sqlite:larkspan.db',
        async () => null,
      );
      await done;
      expect(events).toEqual(['navigate settings', 'checked']);
    });

    it('reads only the engine codes of the file itself as unusable', () => {
      expect([10, 11, 14, 26, 266, 267, 522, 1038].every((c) => unusableFile(engine(c, 'x')))).toBe(true);
      expect([1, 5, 6, 7, 8, 13, 19, 517].some((c) => unusableFile(engine(c, 'x')))).toBe(false);
      expect(unusableFile(new Error(engine(11, 'database disk image is malformed')))).toBe(true);
      expect(unusableFile('malformed (code: 11)')).toBe(false);
    });
  });

  it.each([
    ['an answer', async () => null],
    ['a failure', async () => Promise.reject(new Error('gone'))],
  ])('%s that arrives after leaving is ignored', async (_case, load) => {
    let wanted = true;
    let release!: () => void;
    const gate = new Promise<void>((r) => (release = r));
    const { done, events, log } = run(
      async () => {
        await gate;
        return load();
      },
      () => wanted,
    );
    wanted = false;
    release();
    await done;
    expect(events).toEqual([]);
    expect(log).not.toHaveBeenCalled();
  });
});

describe('sign-out', () => {
  let service: StandIn;
  beforeAll(async () => {
    service = await startStandIn();
  });
  afterAll(async () => {
    await service.close();
  });
  beforeEach(() => service.reset());
  afterEach(() => vi.unstubAllEnvs());

  async function signedInClient() {
    service.addUser({ email: 'crew@example.com', password: 'correct horse' });
    const { hosted } = await loadWithSettings(standInSettings(service));
    const client = hosted.hostedClient();
    const heard: [string, boolean][] = [];
    client.auth.onAuthStateChange((event, session) => heard.push([event, session !== null]));
    await client.auth.signInWithPassword({ email: 'crew@example.com', password: 'correct horse' });
    return { client, heard };
  }

  it('ends the session, which the listener hears, then returns to the Dashboard and clears the check', async () => {
    const { client, heard } = await signedInClient();
    const events: string[] = [];
    const failure = await signOutFlow({
      signOut: () => client.auth.signOut(),
      navigate: (to) => events.push(`navigate ${to.name}`),
      clearChecked: () => events.push('cleared'),
    });
    expect(failure).toBeNull();
    expect(events).toEqual(['navigate dashboard', 'cleared']);
    expect(heard.at(-1)).toEqual(['SIGNED_OUT', false]);
    expect((await client.auth.getSession()).data.session).toBeNull();
    expect(service.requests.some((r) => r.path === '/auth/v1/logout' && r.query === '?scope=global')).toBe(true);
  });

  it('in a browser the payment key is forgotten first, even when the service then refuses', async () => {
    for (const status of [0, 500]) {
      const { client } = await signedInClient();
      service.logoutStatus = status;
      const events: string[] = [];
      await signOutFlow({
        forgetKey: () => events.push('key forgotten'),
        signOut: () => {
          events.push('sign out');
          return client.auth.signOut();
        },
        navigate: (to) => events.push(`navigate ${to.name}`),
        clearChecked: () => events.push('cleared'),
      });
      expect(events).toEqual(
        status ? ['key forgotten', 'sign out'] : ['key forgotten', 'sign out', 'navigate dashboard', 'cleared'],
      );
    }
  });

  it('a refused sign-out keeps the session and resets nothing', async () => {
    const { client, heard } = await signedInClient();
    service.logoutStatus = 500;
    const events: string[] = [];
    const failure = await signOutFlow({
      signOut: () => client.auth.signOut(),
      navigate: (to) => events.push(`navigate ${to.name}`),
      clearChecked: () => events.push('cleared'),
    });
    expect(failure?.message).toBeTruthy();
    expect(events).toEqual([]);
    expect(heard.map((h) => h[0])).not.toContain('SIGNED_OUT');
    expect((await client.auth.getSession()).data.session).not.toBeNull();
  });
});
