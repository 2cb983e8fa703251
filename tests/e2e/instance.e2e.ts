// One running copy per home, in the real app: a second start (the product or the automation build)
// brings the running window to the front and exits 0, leaving one process, one window and the
// first-run page as it was; two started at once on a new home end with one running, which alone
// made the database; the test host refuses the folder the app holds; and a My Company form read
// before invoices were numbered elsewhere does not set the counter back when saved.
import { spawn, spawnSync, type ChildProcess } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, readlinkSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { basename, join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import {
  buildDir,
  dataDirOf,
  killTree,
  launchApp,
  removeHome,
  screenshotOnFailure,
  useApp,
  waitFor,
  type App,
} from './harness';

const APP_BINARIES = ['larkspan', 'larkspan-automation'];
const testHostBinary = process.env.LARKSPAN_TEST_HOST ?? join(buildDir, 'tests/host/larkspan-test-host');

interface Ended {
  code: number | null;
  signal: NodeJS.Signals | null;
  stderr: string;
}

/** Starts a program; `ended` settles with its exit status and what it wrote to stderr. */
function start(
  command: string,
  args: string[],
  env: NodeJS.ProcessEnv,
): { child: ChildProcess; ended: Promise<Ended> } {
  const child = spawn(command, args, { env, stdio: ['ignore', 'ignore', 'pipe'] });
  let stderr = '';
  child.stderr!.on('data', (d) => (stderr += d.toString()));
  const ended = new Promise<Ended>((resolve) =>
    child.once('close', (code, signal) => resolve({ code, signal, stderr })),
  );
  return { child, ended };
}

/** The app's processes (either build) running for this home. */
function appProcesses(home: string): number[] {
  const found: number[] = [];
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      if (!APP_BINARIES.includes(basename(readlinkSync(`/proc/${entry}/exe`)))) continue;
      const environ = readFileSync(`/proc/${entry}/environ`, 'utf8').split('\0');
      if (environ.includes(`HOME=${home}`)) found.push(Number(entry));
    } catch {
      // ended meanwhile
    }
  }
  return found;
}

const visibleWindows = (app: App) => app.xdo(['search', '--onlyvisible', '--name', '^Larkspan$']);
const focused = (app: App) => app.xdo(['getwindowfocus'])[0];

/** An environment like the app's with a home of its own (for starting copies by hand). */
function homeEnv(app: App, home: string): NodeJS.ProcessEnv {
  mkdirSync(join(home, 'runtime'), { recursive: true, mode: 0o700 });
  return {
    ...app.env,
    HOME: home,
    XDG_CONFIG_HOME: join(home, '.config'),
    XDG_DATA_HOME: join(home, '.local/share'),
    XDG_CACHE_HOME: join(home, '.cache'),
    XDG_RUNTIME_DIR: join(home, 'runtime'),
  };
}

/** The database file's rows, read by another process (as another copy would). */
function sqlite(file: string, query: string): string {
  const r = spawnSync('sqlite3', ['-cmd', '.timeout 5000', file, query], { encoding: 'utf8', timeout: 20_000 });
  if (r.status !== 0) throw new Error(`sqlite3: ${r.stderr}`);
  return r.stdout.trim();
}

describe('a second start on a home the app is running on', () => {
  let app: App;
  useApp((started) => (app = started), { ready: '.sidebar' });

  const onFirstRun = () =>
    app.execute<{ page: string | null; welcome: number; mark: boolean }>(
      `return {
         page: document.querySelector('main.main')?.dataset.page ?? null,
         welcome: [...document.querySelectorAll('h2')].filter((h) => h.textContent === 'Welcome to Larkspan 👋').length,
         mark: window.__openedOnce === true,
       };`,
    );

  beforeAll(async () => {
    await waitFor('the first-run page', async () => (await onFirstRun()).welcome === 1);
    await app.execute('window.__openedOnce = true;');
  });

  it.each(APP_BINARIES)('%s brings the running window to the front and exits 0', async (binary) => {
    const [window] = visibleWindows(app);
    // Another window has the focus, as when the user starts the app from a launcher.
    const other = start('xmessage', ['-geometry', '240x80+600+400', 'elsewhere'], app.env);
    try {
      const otherWindow = await waitFor(
        'the other window',
        () => app.xdo(['search', '--onlyvisible', '--name', '^xmessage$'])[0],
      );
      await waitFor('the other window to take the focus', () => {
        app.xdo(['windowfocus', '--sync', otherWindow]);
        return focused(app) === otherWindow;
      });

      const second = await start(join(buildDir, binary), [], app.env).ended;
      expect(second).toEqual({ code: 0, signal: null, stderr: '' });

      await waitFor('the running window to take the focus', () => focused(app) === window);
      expect(visibleWindows(app)).toEqual([window]);
      expect(appProcesses(app.home)).toHaveLength(1);
      // The same document, never reloaded: the first-run page shows once, as it did.
      expect(await onFirstRun()).toEqual({ page: 'settings', welcome: 1, mark: true });
      expect(await app.select('SELECT version FROM _lark_migrations WHERE success')).toHaveLength(10);
    } finally {
      await killTree(other.child);
    }
  });

  it('the test host refuses the folder while the app holds it', async () => {
    const portFile = join(app.home, 'test-host.port');
    const refused = await start(testHostBinary, ['--data-dir', dataDirOf(app.home), '--port-file', portFile], app.env)
      .ended;
    expect(refused.code).toBe(1);
    expect(refused.stderr).toBe(
      `larkspan-test-host: ${dataDirOf(app.home)} is in use by a running copy of Larkspan; close it or choose another --data-dir\n`,
    );
    expect(existsSync(portFile)).toBe(false);
  });

  it('a My Company form read before invoices were numbered elsewhere keeps the stored counter on Save', async () => {
    // Written through the app's own layer: another program writing the open file would be taken
    // for a file replaced behind its back.
    const write = async (query: string) => {
      const answer = await app.invoke('plugin:sql|execute', { db: 'sqlite:larkspan.db', query, values: [] });
      expect(answer.ok, String(answer.error)).toBe(true);
    };
    await write(`INSERT INTO company_profile (id, business_name, next_invoice_number) VALUES (1, 'Stagehand LLC', 31)`);
    await app.execute(`location.reload();`);
    await app.find('.sidebar');
    await app.openPage('settings');
    const shown = () =>
      app.execute<string>(
        `return [...document.querySelectorAll('label')].find((l) => l.textContent === 'Next invoice number').control.value;`,
      );
    await waitFor('the stored counter in the form', async () => (await shown()) === '31');

    // Elsewhere, INV-0031…0033 are numbered while this form still says 31.
    await write('UPDATE company_profile SET next_invoice_number = next_invoice_number + 3');
    await app.click(await app.button('Save'));
    await waitFor('"Saved ✓"', async () =>
      app.execute<boolean>(`return document.querySelector('main.main').textContent.includes('Saved ✓');`),
    );
    expect(await app.select('SELECT next_invoice_number FROM company_profile')).toEqual([{ next_invoice_number: 34 }]);
    await waitFor('the form to show the stored counter', async () => (await shown()) === '34');
    await app.pageScreenshots('instance-settings-after-stale-save');
  });
});

describe('two copies started at once on a new home', () => {
  let app: App; // its display and session bus; it runs on a home of its own
  const homes: string[] = [];
  screenshotOnFailure(() => app);
  beforeAll(async () => {
    app = await launchApp();
  });
  afterAll(async () => {
    await app?.stop();
    if (app) removeHome(app.home);
    for (const home of homes) removeHome(home);
  });

  it.each([1, 2, 3])('round %i: one exits 0 at once, the other keeps running and alone made the database', async () => {
    const home = mkdtempSync(join(tmpdir(), 'larkspan-e2e-race-'));
    homes.push(home);
    const env = homeEnv(app, home);
    const before = visibleWindows(app).length;
    const copies = [start(join(buildDir, 'larkspan'), [], env), start(join(buildDir, 'larkspan'), [], env)];
    try {
      const first = await Promise.race(copies.map((c, i) => c.ended.then((ended) => ({ i, ended }))));
      expect(first.ended).toEqual({ code: 0, signal: null, stderr: '' });
      const winner = copies[1 - first.i].child;
      expect(winner.exitCode).toBeNull();
      await waitFor("the winner's window", () => visibleWindows(app).length === before + 1);
      expect(appProcesses(home)).toEqual([winner.pid]);
      // Its page opened the database: every migration once, none failed.
      const db = join(dataDirOf(home), 'larkspan.db');
      await waitFor(
        'the migrations',
        () => existsSync(db) && sqlite(db, 'SELECT COUNT(*) FROM _lark_migrations') === '10',
      );
      expect(sqlite(db, 'SELECT COUNT(*), SUM(success) FROM _lark_migrations')).toBe('10|10');
      expect(sqlite(db, 'PRAGMA journal_mode')).toBe('wal');
    } finally {
      for (const c of copies) await killTree(c.child);
    }
    await waitFor('the window to go', () => visibleWindows(app).length === before);
  });
});

describe('a data folder that cannot be made', () => {
  let app: App | undefined;
  screenshotOnFailure(() => app);
  afterAll(async () => {
    await app?.stop();
    if (app) removeHome(app.home);
  });

  it('does not stop the window: it opens as before, so the page can say what is wrong', async () => {
    const home = mkdtempSync(join(tmpdir(), 'larkspan-e2e-nofolder-'));
    mkdirSync(join(home, '.config'), { recursive: true });
    writeFileSync(dataDirOf(home), 'a file where the data folder goes');
    app = await launchApp({ home });
    await app.open();
    await app.find('#root > *');
    expect(visibleWindows(app)).toHaveLength(1);
    expect(readFileSync(dataDirOf(home), 'utf8')).toBe('a file where the data folder goes');
  });
});
