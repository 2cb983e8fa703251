// A database file the app cannot use, in the real window: in place of any page (no sidebar, no
// Dashboard with empty figures, no first-run page) the window says what failed, which file it is,
// what became of the records and what the user can do; and the file and its folder are left exactly
// as they were. Screenshots of that view at both window sizes.
import { createHash } from 'node:crypto';
import {
  chmodSync,
  cpSync,
  mkdirSync,
  mkdtempSync,
  readdirSync,
  readFileSync,
  rmSync,
  statSync,
  writeFileSync,
} from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import { dataDirOf, launchApp, removeHome, screenshotOnFailure, waitFor, type App } from './harness';

const DB = 'sqlite:larkspan.db';
const HISTORY = '_lark_migrations';

let app: App | undefined;
screenshotOnFailure(() => app);
afterEach(async () => {
  await app?.stop();
  if (app) removeHome(app.home);
  app = undefined;
});

// Database files as a user's machine has them, made by the app itself: the whole schema, a
// business name and 300 clients (so the records fill pages well past the schema's); the same with a
// migration row from a newer version, and with a migration marked failed.
const templates = mkdtempSync(join(tmpdir(), 'larkspan-dataerror-'));
const USED = join(templates, 'used.db');
const NEWER = join(templates, 'newer.db');
const FAILED = join(templates, 'failed.db');
const STOPS_AT_3 = join(templates, 'stops-at-3.db');

beforeAll(async () => {
  const maker = await launchApp();
  try {
    await maker.open();
    await maker.find('main.main');
    const sql = async (query: string) => {
      const answer = await maker.invoke('plugin:sql|execute', { db: DB, query, values: [] });
      expect(answer.ok, String(answer.error)).toBe(true);
    };
    // Everything folded into the file itself, so that the file alone is the whole database.
    const keep = async (to: string) => {
      await sql('PRAGMA wal_checkpoint(TRUNCATE)');
      cpSync(join(dataDirOf(maker.home), 'larkspan.db'), to);
    };
    await sql(`INSERT INTO company_profile (id, business_name) VALUES (1, 'Harbor Light & Sound')`);
    await sql(
      `WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 300)
       INSERT INTO clients (company, notes) SELECT 'Client ' || i, printf('%.400c', 'x') FROM n`,
    );
    await keep(USED);
    await sql(
      `INSERT INTO ${HISTORY} (version, description, success, checksum, execution_time)
       VALUES (11, 'from_a_newer_larkspan', TRUE, x'00', 1)`,
    );
    await keep(NEWER);
    await sql(`DELETE FROM ${HISTORY} WHERE version = 11`);
    await sql(`UPDATE ${HISTORY} SET success = FALSE WHERE version = 7`);
    await keep(FAILED);
    // Migration 3 fails on this one: its first column is already there.
    await sql(`DELETE FROM ${HISTORY} WHERE version >= 3`);
    await keep(STOPS_AT_3);
  } finally {
    await maker.stop();
    removeHome(maker.home);
  }
});

afterAll(() => rmSync(templates, { recursive: true, force: true }));

// A deterministic stream of bytes, the same on every run.
function garbage(length: number, seed: number): Buffer {
  const out = Buffer.alloc(length);
  let x = seed;
  for (let i = 0; i < length; i++) {
    x = (x * 1103515245 + 12345) >>> 0;
    out[i] = x >>> 24;
  }
  return out;
}

interface Case {
  name: string;
  /** Leaves the damaged database in `dir` (the app's data folder). */
  prepare: (dir: string) => void;
  /** The start of the layer's text the view shows. */
  failure: string;
  /** Run under the files' permissions (needed where root would read or write anyway). */
  permissions?: boolean;
  /** The data folder is a read-only mount. */
  readOnly?: boolean;
  /** What the view says became of the records, when not that nothing was changed. */
  summary?: string;
}

const FILE_IS_MALFORMED = 'error returned from database: (code: 11) database disk image is malformed';

const cases: Case[] = [
  {
    name: 'garbage pages after the first',
    prepare: (dir) => {
      const bytes = readFileSync(USED);
      garbage(bytes.length - 4096, 25).copy(bytes, 4096);
      writeFileSync(join(dir, 'larkspan.db'), bytes);
    },
    failure: FILE_IS_MALFORMED,
  },
  {
    name: 'a garbage header',
    prepare: (dir) => {
      const bytes = readFileSync(USED);
      garbage(100, 7).copy(bytes, 0);
      writeFileSync(join(dir, 'larkspan.db'), bytes);
    },
    failure: 'error returned from database: (code: 26) file is not a database',
  },
  {
    name: 'a file cut short',
    prepare: (dir) => {
      const bytes = readFileSync(USED);
      writeFileSync(join(dir, 'larkspan.db'), bytes.subarray(0, Math.floor(bytes.length / 2 / 4096) * 4096));
    },
    failure: FILE_IS_MALFORMED,
  },
  {
    name: 'a folder in its place',
    prepare: (dir) => mkdirSync(join(dir, 'larkspan.db')),
    failure: 'error returned from database: (code: 14) unable to open database file',
  },
  {
    name: 'a file the user cannot read',
    prepare: (dir) => {
      cpSync(USED, join(dir, 'larkspan.db'));
      chmodSync(join(dir, 'larkspan.db'), 0o000);
    },
    failure: 'error returned from database: (code: 14) unable to open database file',
    permissions: true,
  },
  {
    name: 'a file the user can read but not write',
    prepare: (dir) => {
      cpSync(USED, join(dir, 'larkspan.db'));
      chmodSync(join(dir, 'larkspan.db'), 0o444);
    },
    failure: 'error returned from database: (code: 8) attempt to write a readonly database',
    permissions: true,
  },
  {
    name: 'a read-only mount',
    prepare: (dir) => cpSync(USED, join(dir, 'larkspan.db')),
    failure: 'error returned from database: (code: 8) attempt to write a readonly database',
    readOnly: true,
  },
  {
    name: 'a configuration folder the user cannot write',
    prepare: (dir) => {
      cpSync(USED, join(dir, 'larkspan.db'));
      chmodSync(dir, 0o555);
    },
    failure: 'error returned from database: (code: 1544) attempt to write a readonly database',
    permissions: true,
  },
  {
    name: 'a migration from a newer version',
    prepare: (dir) => cpSync(NEWER, join(dir, 'larkspan.db')),
    failure: 'migration 11 was previously applied but is missing in the resolved migrations',
  },
  {
    name: 'a migration marked failed',
    prepare: (dir) => cpSync(FAILED, join(dir, 'larkspan.db')),
    failure: `migration 7 is partially applied; fix and remove row from \`${HISTORY}\` table`,
  },
  {
    name: 'a migration that fails part-way through the updates',
    prepare: (dir) => cpSync(STOPS_AT_3, join(dir, 'larkspan.db')),
    failure: 'while executing migration 3: error returned from database: (code: 1) duplicate column name: lunch_hours',
    summary:
      'update 3 failed and was undone. Updates 1 and 2 were applied and stay so. Your records themselves are intact.',
  },
];

/**
 * The folder's names, and each entry's size, change time, mode and (where it can be read) SHA-256:
 * what "nothing was changed" means here.
 */
// The running copy's lock and handover socket are the app's own, not records: left out.
const RUNNING_COPY_FILES = new Set(['larkspan.lock', 'larkspan.sock']);

function stateOf(dir: string): Record<string, string> {
  const state: Record<string, string> = {};
  for (const name of readdirSync(dir)) {
    if (RUNNING_COPY_FILES.has(name)) continue;
    const path = join(dir, name);
    const info = statSync(path);
    let hash = info.isDirectory() ? 'folder' : 'unreadable';
    if (info.isFile()) {
      try {
        hash = createHash('sha256').update(readFileSync(path)).digest('hex');
      } catch {
        // an ordinary user cannot read the unreadable file: its size, time and mode still tell
      }
    }
    state[name] = `${info.size} ${info.mtimeMs} ${info.ctimeMs} ${(info.mode & 0o7777).toString(8)} ${hash}`;
  }
  return state;
}

const viewText = (a: App) =>
  a.execute<{ failure: string; file: string; title: string; body: string; pages: number; retry: boolean } | false>(
    `const failure = document.querySelector('[data-testid="data-error-text"]');
     if (!failure) return false;
     return {
       failure: failure.textContent,
       file: document.querySelector('[data-testid="data-error-file"]').textContent,
       title: document.querySelector('[role="alert"] h2').textContent,
       body: document.querySelector('[role="alert"]').textContent,
       pages: document.querySelectorAll('.sidebar, main.main, .nav-item, .stat').length,
       retry: [...document.querySelectorAll('button')].some((b) => b.textContent === 'Try again'),
     };`,
  );

describe('a database the app cannot use', () => {
  it.each(cases)('$name: the window says so in place of any page, and nothing is changed', async (c) => {
    const home = mkdtempSync(join(tmpdir(), 'larkspan-e2e-'));
    const dir = dataDirOf(home);
    mkdirSync(dir, { recursive: true });
    c.prepare(dir);
    const before = stateOf(dir);
    app = await launchApp({ home, filePermissionsHold: c.permissions, readOnlyData: c.readOnly });
    await app.open();

    const view = await waitFor('the database error view', () => viewText(app!));
    expect(view.title).toBe('Larkspan cannot open your records');
    expect(view.failure.startsWith(c.failure), view.failure).toBe(true);
    expect(view.file).toBe(join(dir, 'larkspan.db'));
    expect(view.body).toContain(c.summary ?? 'Nothing was changed: your records are as they were.');
    expect(view.body.includes('Nothing was changed')).toBe(c.summary === undefined);
    expect(view.body).toContain('Close any other copy of Larkspan');
    expect(view.body).toContain('Free some space on the disk');
    expect(view.body).toContain('Restore the file from a backup');
    expect(view.pages).toBe(0);
    expect(view.retry).toBe(true);
    // Still no page once the page has settled: the check is over and nothing else was drawn.
    await app.executeAsync('requestAnimationFrame(() => requestAnimationFrame(arguments[arguments.length - 1]));');
    expect(await viewText(app)).toMatchObject({ pages: 0 });

    expect(stateOf(dir)).toEqual(before);
    await app.stop();
    expect(stateOf(dir)).toEqual(before);
  });

  it('"Try again" opens the records once the file can be read', async () => {
    const home = mkdtempSync(join(tmpdir(), 'larkspan-e2e-'));
    const dir = dataDirOf(home);
    mkdirSync(dir, { recursive: true });
    const file = join(dir, 'larkspan.db');
    cpSync(USED, file);
    chmodSync(file, 0o000);
    app = await launchApp({ home, filePermissionsHold: true });
    await app.open();
    await waitFor('the database error view', () => viewText(app!));
    chmodSync(file, 0o600);
    await app.click(await app.button('Try again'));
    await app.find('.sidebar');
    await waitFor('the Dashboard', () =>
      app!.execute<boolean>(`return document.querySelector('main.main')?.dataset.page === 'dashboard';`),
    );
    expect(await app.select('SELECT count(*) AS n FROM clients')).toEqual([{ n: 300 }]);
  });

  it('a file left empty by a first start on a full disk starts as a new one, in WAL mode', async () => {
    const home = mkdtempSync(join(tmpdir(), 'larkspan-e2e-'));
    mkdirSync(dataDirOf(home), { recursive: true });
    writeFileSync(join(dataDirOf(home), 'larkspan.db'), '');
    app = await launchApp({ home });
    await app.open();
    await waitFor('the first-run page', () =>
      app!.execute<boolean>(`return document.querySelector('main.main')?.dataset.page === 'settings';`),
    );
    expect(await app.select('PRAGMA journal_mode')).toEqual([{ journal_mode: 'wal' }]);
    expect(await app.select(`SELECT count(*) AS n FROM ${HISTORY} WHERE success`)).toEqual([{ n: 10 }]);
  });

  it('the view at both window sizes', async () => {
    const home = mkdtempSync(join(tmpdir(), 'larkspan-e2e-'));
    const dir = dataDirOf(home);
    mkdirSync(dir, { recursive: true });
    cpSync(NEWER, join(dir, 'larkspan.db'));
    app = await launchApp({ home });
    await app.open();
    await waitFor('the database error view', () => viewText(app!));
    await app.screenshots('database-unusable');
  });
});
