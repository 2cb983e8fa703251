// A keyring that does not answer, in the real window: the password commands wait on it while the
// window goes on answering the page's other calls. The keyring is the silent-keyring program
// (tests/email/silent_keyring_main.cpp) on the app's session bus: it takes every call, answers
// none until its standard input ends, then answers as D-Bus does a call that got no reply.

import { spawn, type ChildProcess } from 'node:child_process';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { buildDir, launchApp, removeHome, screenshotOnFailure, waitFor, type App } from './harness';

const NO_ANSWER = "Couldn't access platform secure storage: the keyring service did not answer";

describe('a keyring that does not answer', () => {
  let app: App;
  let keyring: ChildProcess;
  let calls = '';
  screenshotOnFailure(() => app);

  beforeAll(async () => {
    app = await launchApp();
    keyring = spawn(join(buildDir, 'tests/email/silent-keyring'), [], {
      env: app.env,
      stdio: ['pipe', 'pipe', 'inherit'],
    });
    app.track(keyring);
    keyring.stdout!.on('data', (d) => (calls += d.toString()));
    await waitFor('the silent keyring', () => calls.includes('ready\n'));
    await app.open();
    await app.find('#root > *');
  });

  afterAll(async () => {
    await app?.stop();
    if (app) removeHome(app.home);
  });

  it('leaves the window answering while the password commands wait', async () => {
    const username = 'silent@example.test';
    // Started without waiting: the page's promises are kept on the window object.
    await app.execute(
      `window.__keyringAnswers = {};
       for (const [name, args] of [
         ['has_smtp_password', { username: arguments[0] }],
         ['save_smtp_password', { username: arguments[0], password: 'pw' }],
       ]) {
         window.__LARKSPAN_IPC__.invoke(name, args).then(
           (value) => (window.__keyringAnswers[name] = { ok: true, value }),
           (error) => (window.__keyringAnswers[name] = { ok: false, error: String(error) }),
         );
       }`,
      username,
    );
    await waitFor('the keyring call to reach the keyring', () => calls.includes('call '));

    // The window answers other calls while the keyring holds its own.
    const db = 'sqlite:larkspan.db';
    expect(await app.invoke('plugin:sql|load', { db })).toEqual({ ok: true, value: db });
    expect(await app.invoke('plugin:sql|select', { db, query: 'SELECT 1 AS one', values: [] })).toEqual({
      ok: true,
      value: [{ one: 1 }],
    });
    expect(await app.execute('return window.__keyringAnswers')).toEqual({});

    // Once the keyring gives up, each command answers in its own way.
    keyring.stdin!.end();
    const answers = await waitFor('the password commands to answer', async () => {
      const a = await app.execute<Record<string, unknown>>('return window.__keyringAnswers');
      return Object.keys(a).length === 2 ? a : undefined;
    });
    expect(answers).toEqual({
      has_smtp_password: { ok: true, value: false },
      save_smtp_password: { ok: false, error: NO_ANSWER },
    });
  });
});
