import { afterAll, afterEach, beforeEach, describe, expect, test, vi } from 'vitest';

// These run as the desktop page does: the shell's IPC object is present before any module loads.
vi.hoisted(() => {
  (globalThis as { window?: unknown }).window = {
    __LARKSPAN_IPC__: { invoke: () => Promise.reject('the test transport is not installed') },
  };
});

import { setInvoke, type Invoke } from './ipc';
import { resetDatabaseHandleForTests } from './store';
import { loadRateRules, loadSmtpConfig, saveRateRules, saveSmtpConfig } from './settings';
import { defaultRateRules } from '../billing/rules';

// A settings table behind a stand-in transport: enough to drive the readers' parsing and merging,
// and to make a read or write fail on demand.
function settingsLayer() {
  const rows = new Map<string, string>();
  const calls: { cmd: string; query?: string; values?: unknown[] }[] = [];
  let failWith: string | null = null;
  const invoke: Invoke = async (cmd, args) => {
    const { db, query, values } = args as { db: string; query?: string; values?: unknown[] };
    calls.push({ cmd, query, values });
    if (failWith) throw failWith;
    if (cmd === 'plugin:sql|load') return db;
    if (cmd === 'plugin:sql|select' && query === 'SELECT value FROM settings WHERE key=$1') {
      const value = rows.get(values![0] as string);
      return value === undefined ? [] : [{ value }];
    }
    if (
      cmd === 'plugin:sql|execute' &&
      query === 'INSERT INTO settings (key, value) VALUES ($1, $2) ON CONFLICT(key) DO UPDATE SET value=$2'
    ) {
      rows.set(values![0] as string, values![1] as string);
      return [1, 0];
    }
    throw `unexpected call ${cmd} ${query}`;
  };
  return {
    rows,
    calls,
    invoke,
    fail(text: string | null) {
      failWith = text;
    },
  };
}

let layer: ReturnType<typeof settingsLayer>;
let consoleError: ReturnType<typeof vi.spyOn>;

beforeEach(() => {
  layer = settingsLayer();
  setInvoke(layer.invoke);
  resetDatabaseHandleForTests();
  consoleError = vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(() => {
  consoleError.mockRestore();
  setInvoke(null);
});
afterAll(() => {
  delete (globalThis as { window?: unknown }).window;
});

describe('loadRateRules', () => {
  test.each([
    ['no row', undefined, defaultRateRules],
    ['an empty value', '', defaultRateRules],
    ['one stored key', '{"otMultiplier":1.75}', { ...defaultRateRules, otMultiplier: 1.75 }],
    [
      'every key',
      '{"dayHours":12,"halfDayMaxHours":6,"otAfterHours":8,"dtAfterHours":12,"turnaroundHours":10,"otMultiplier":1.75,"dtMultiplier":2.5}',
      {
        dayHours: 12,
        halfDayMaxHours: 6,
        otAfterHours: 8,
        dtAfterHours: 12,
        turnaroundHours: 10,
        otMultiplier: 1.75,
        dtMultiplier: 2.5,
      },
    ],
    [
      'a key the defaults lack',
      '{"dayHours":8,"weekendMultiplier":3}',
      { ...defaultRateRules, dayHours: 8, weekendMultiplier: 3 },
    ],
  ])('%s', async (_, stored, expected) => {
    if (stored !== undefined) layer.rows.set('rate_rules', stored);
    expect(await loadRateRules()).toEqual(expected);
    expect(consoleError).not.toHaveBeenCalled();
  });

  test.each([
    ['text that is not JSON', 'not json {'],
    ['a JSON list', '[1,2,3]'],
    ['a JSON number', '42'],
    ['JSON null', 'null'],
  ])('%s gives the defaults and a console note', async (_, stored) => {
    layer.rows.set('rate_rules', stored);
    expect(await loadRateRules()).toEqual(defaultRateRules);
    expect(consoleError).toHaveBeenCalledWith('failed to load rate rules', expect.anything());
  });

  test('a failed read gives the defaults and logs the error', async () => {
    layer.fail('error returned from database: (code: 5) database is locked');
    expect(await loadRateRules()).toEqual(defaultRateRules);
    expect(consoleError).toHaveBeenCalledWith(
      'failed to load rate rules',
      'error returned from database: (code: 5) database is locked',
    );
  });

  test('every answer is a fresh record', async () => {
    const a = await loadRateRules();
    a.dayHours = 99;
    expect(defaultRateRules.dayHours).toBe(10);
    expect((await loadRateRules()).dayHours).toBe(10);
  });
});

describe('saveRateRules', () => {
  test('stores the whole record, and what it stored loads back', async () => {
    const rules = { ...defaultRateRules, otMultiplier: 1.75, turnaroundHours: 10 };
    await saveRateRules(rules);
    expect(JSON.parse(layer.rows.get('rate_rules')!)).toEqual(rules);
    expect(await loadRateRules()).toEqual(rules);
  });

  test('a failed write passes the error text up unchanged', async () => {
    layer.fail('error returned from database: (code: 8) attempt to write a readonly database');
    await expect(saveRateRules(defaultRateRules)).rejects.toBe(
      'error returned from database: (code: 8) attempt to write a readonly database',
    );
  });
});

describe('smtp settings', () => {
  test.each([
    ['no row', undefined],
    ['an empty value', ''],
  ])('%s means e-mail is not set up', async (_, stored) => {
    if (stored !== undefined) layer.rows.set('smtp_config', stored);
    expect(await loadSmtpConfig()).toBeNull();
    expect(consoleError).not.toHaveBeenCalled();
  });

  test('a saved record loads back unchanged, port as a number', async () => {
    const config = {
      host: 'smtp.example.com',
      port: 465,
      username: 'me@example.com',
      from_name: 'Sam Crew',
      from_email: 'sam@example.com',
    };
    await saveSmtpConfig(config);
    const loaded = await loadSmtpConfig();
    expect(loaded).toEqual(config);
    expect(loaded!.port).toBe(465);
  });

  test('the stored text holds exactly the five keys in their order, never a password', async () => {
    const withExtras = {
      from_email: 'sam@example.com',
      password: 'hunter2',
      from_name: 'Sam Crew',
      username: 'me@example.com',
      port: 587,
      host: 'smtp.example.com',
    };
    await saveSmtpConfig(withExtras);
    expect(layer.rows.get('smtp_config')).toBe(
      '{"host":"smtp.example.com","port":587,"username":"me@example.com","from_name":"Sam Crew","from_email":"sam@example.com"}',
    );
  });

  test('whatever JSON is stored comes back as it is, with no defaults merged', async () => {
    layer.rows.set('smtp_config', '{"host":"mail.example.com"}');
    expect(await loadSmtpConfig()).toEqual({ host: 'mail.example.com' });
  });

  test('unreadable text or a failed read gives null and a console note', async () => {
    layer.rows.set('smtp_config', '{host:');
    expect(await loadSmtpConfig()).toBeNull();
    expect(consoleError).toHaveBeenCalledWith('failed to load smtp config', expect.anything());
    consoleError.mockClear();
    layer.fail('database sqlite:larkspan.db not loaded');
    expect(await loadSmtpConfig()).toBeNull();
    expect(consoleError).toHaveBeenCalledWith('failed to load smtp config', 'database sqlite:larkspan.db not loaded');
  });

  test('a failed write passes the error text up unchanged', async () => {
    layer.fail('pool timed out while waiting for an open connection');
    await expect(
      saveSmtpConfig({ host: 'h', port: 25, username: 'u', from_name: '', from_email: 'f@example.com' }),
    ).rejects.toBe('pool timed out while waiting for an open connection');
  });
});
