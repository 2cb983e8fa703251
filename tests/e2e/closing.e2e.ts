// An e-mail on its way when the app is told to end, in the real app, on the real database, with a
// real keyring and an SMTP server that holds its reply to the message's end until the test lets it
// go: the dialog cannot be dismissed while it sends; the window closed by its close button (the
// window manager's close request), or the app sent SIGTERM, stays with a notice until the server
// has answered and the invoice is marked as sent, then ends (a send refused meanwhile leaves the
// window open on the failure, and the next close ends it); a copy started meanwhile waits, says
// so in a window of its own once its wait has run out, and opens its window when the folder is
// free; after a restart the invoices are "sent" and the server has one copy of each.
import { spawn, spawnSync, type ChildProcess } from 'node:child_process';
import { readdirSync, readFileSync, readlinkSync } from 'node:fs';
import { basename, join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { startMailServer, type MailServer } from '../email/mailServer.mjs';
import {
  artifactsDir,
  buildDir,
  dataDirOf,
  killTree,
  launchApp,
  removeHome,
  screenshotOnFailure,
  waitFor,
  type App,
} from './harness';

const USER = 'crew@example.test';
const PASSWORD = 'e2e-Secret-pässword';
const NOTICE = 'Finishing this e-mail before Larkspan closes…';
/** Sends a window its close button's request (the display has no window manager). */
const closeWindow = join(buildDir, 'tests/e2e/x11-close-window');

let app: App | undefined;
let mail: MailServer;
let home = '';
const others: ChildProcess[] = [];
screenshotOnFailure(() => app);

beforeAll(async () => {
  mail = await startMailServer({ user: USER, password: PASSWORD });
});

afterAll(async () => {
  for (const p of others) await killTree(p);
  await app?.stop();
  if (home) removeHome(home);
  await mail?.stop();
});

async function launch(): Promise<App> {
  app = await launchApp({ keyring: true, home: home || undefined, env: { SSL_CERT_FILE: mail.caFile } });
  home = app.home;
  await app.open();
  await app.find('main.main');
  // Each launch has a keyring of its own: the password is saved afresh.
  expect(await app.invoke('save_smtp_password', { username: USER, password: PASSWORD })).toEqual({
    ok: true,
    value: null,
  });
  return app;
}

/** The app's own processes (the automation build) running for this home. */
function appPids(): number[] {
  const found: number[] = [];
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      if (basename(readlinkSync(`/proc/${entry}/exe`)) !== 'larkspan-automation') continue;
      if (readFileSync(`/proc/${entry}/environ`, 'utf8').split('\0').includes(`HOME=${home}`)) found.push(+entry);
    } catch {
      // ended meanwhile
    }
  }
  return found;
}

/** The invoice's status, read by another process from the database file. */
function storedStatus(number: string): string {
  const file = join(dataDirOf(home), 'larkspan.db');
  const query = `SELECT status FROM invoices WHERE invoice_number = '${number}'`;
  const r = spawnSync('sqlite3', ['-cmd', '.timeout 5000', file, query], { encoding: 'utf8', timeout: 20_000 });
  if (r.status !== 0) throw new Error(`sqlite3: ${r.stderr}`);
  return r.stdout.trim();
}

const noticeShown = (a: App) =>
  a.execute<string | null>(`return document.querySelector('.modal [role=alert]')?.textContent ?? null;`);
const cancelDisabled = (a: App) =>
  a.execute<boolean>(
    `return [...document.querySelectorAll('.modal button')].find((b) => b.textContent === 'Cancel')?.disabled ?? false;`,
  );

/** Opens the invoice and sends it; answers once the server holds the message's end. */
async function sendHeld(a: App, number: string) {
  await a.openPage('invoices');
  await a.click(await a.rowWith(number));
  await waitFor('the invoice', () =>
    a.execute<boolean>(
      `return document.querySelector('main h1')?.textContent.startsWith(arguments[0]) ?? false;`,
      number,
    ),
  );
  await a.click(await a.button('✉ Email invoice'));
  const before = mail.held();
  await a.click(await a.button('Send', '.modal'));
  await waitFor('the server to hold the message', () => mail.held() > before);
  expect(await cancelDisabled(a)).toBe(true);
}

describe('an e-mail on its way when the app is told to end', () => {
  beforeAll(async () => {
    const a = await launch();
    await a.sql(`INSERT INTO company_profile (id, business_name, email) VALUES (1, 'Harbor Light & Sound', $1)`, [
      USER,
    ]);
    await a.sql(
      `INSERT INTO clients (company, contact_name, email) VALUES ('Northgate Arena', 'Jo Park', 'ap@northgate.test')`,
    );
    for (const n of ['INV-0001', 'INV-0002']) {
      await a.sql(
        `INSERT INTO invoices (invoice_number, client_id, issue_date, due_date, subtotal, total) VALUES ($1, 1, '2026-03-02', '2026-04-01', 850, 850)`,
        [n],
      );
    }
    await a.sql(
      `INSERT INTO invoice_line_items (invoice_id, description, amount) VALUES (1, 'Mon, Mar 2', 850), (2, 'Tue, Mar 3', 850)`,
    );
    await a.sql(`INSERT INTO settings (key, value) VALUES ('smtp_config', $1)`, [
      JSON.stringify({
        host: '127.0.0.1',
        port: mail.ports.held,
        username: USER,
        from_name: 'Harbor',
        from_email: USER,
      }),
    ]);
  });

  it('the close button: the window stays with its notice; a start meanwhile waits, then opens its window', async () => {
    const a = app!;
    await sendHeld(a, 'INV-0001');
    await a.screenshot('closing-sending');
    const [window] = a.xdo(['search', '--onlyvisible', '--name', '^Larkspan$']);
    const [pid] = appPids();
    const closed = spawnSync(closeWindow, [window], { env: a.env, encoding: 'utf8' });
    expect(closed.status, closed.stderr).toBe(0);
    expect(await waitFor('the notice', () => noticeShown(a).then((t) => t ?? undefined))).toBe(NOTICE);
    await a.screenshot('closing-notice');
    expect(appPids()).toEqual([pid]);

    // The product started meanwhile waits for the folder, and says so once its wait has run out.
    const second = spawn(join(buildDir, 'larkspan'), [], { env: a.env, stdio: 'ignore' });
    others.push(second);
    const waiting = await waitFor(
      'the waiting window',
      () => a.xdo(['search', '--onlyvisible', '--name', '^Starting Larkspan$'])[0],
      40_000,
    );
    spawnSync('import', ['-window', waiting, join(artifactsDir, 'closing-second-start.png')], { env: a.env });
    expect(second.exitCode).toBeNull();
    expect(appPids()).toEqual([pid]);
    // Read through the running copy: another program's connection could fold the log back on close.
    expect(
      (await a.select("SELECT status FROM invoices WHERE invoice_number = 'INV-0001'")).map((r) => r.status),
    ).toEqual(['draft']);

    mail.release();
    // The first copy ends once the invoice is marked as sent; the second then opens its window.
    await waitFor('the first copy to end', () => appPids().length === 0, 30_000);
    expect(storedStatus('INV-0001')).toBe('sent');
    await waitFor(
      "the second start's window",
      () =>
        a.xdo(['search', '--onlyvisible', '--pid', String(second.pid), '--name', '^Larkspan$']).length > 0 &&
        a.xdo(['search', '--onlyvisible', '--name', '^Starting Larkspan$']).length === 0,
      30_000,
    );
    expect(mail.messages().filter((m) => m.port === 'held')).toHaveLength(1);
    await killTree(second);
    await a.stop();
  });

  it('a send refused while the window closes: the window stays on the failure; closed again, it closes', async () => {
    const a = await launch();
    await sendHeld(a, 'INV-0002');
    const [window] = a.xdo(['search', '--onlyvisible', '--name', '^Larkspan$']);
    const [pid] = appPids();
    const close = () => spawnSync(closeWindow, [window], { env: a.env, encoding: 'utf8' }).status;
    expect(close()).toBe(0);
    expect(await waitFor('the notice', () => noticeShown(a).then((t) => t ?? undefined))).toBe(NOTICE);
    mail.release({ refuse: true });
    const failure = await waitFor('the failure', () =>
      a
        .execute<string | null>(`return document.querySelector('.modal [role=status]')?.textContent ?? null;`)
        .then((t) => t ?? undefined),
    );
    expect(failure).toMatch(/^Send failed: permanent error \(552\)/);
    await waitFor('the notice to go', async () => (await noticeShown(a)) === null);
    // A call after the page's answer still reaches the window: it stayed.
    expect((await a.select('SELECT status FROM invoices WHERE id = 2')).map((r) => r.status)).toEqual(['draft']);
    expect(appPids()).toEqual([pid]);
    expect(a.xdo(['search', '--onlyvisible', '--name', '^Larkspan$'])).toEqual([window]);
    expect(await cancelDisabled(a)).toBe(false);
    await a.screenshot('closing-refused');

    expect(close()).toBe(0);
    await waitFor('the app to end', () => appPids().length === 0, 30_000);
    await a.stop();
  });

  it('SIGTERM takes the same path: the mail goes, the invoice is marked as sent, then the app ends', async () => {
    const a = await launch();
    await sendHeld(a, 'INV-0002');
    const [pid] = appPids();
    process.kill(pid, 'SIGTERM');
    expect(await waitFor('the notice', () => noticeShown(a).then((t) => t ?? undefined))).toBe(NOTICE);
    expect(appPids()).toEqual([pid]);
    mail.release();
    await waitFor('the app to end', () => appPids().length === 0, 30_000);
    expect(storedStatus('INV-0002')).toBe('sent');
    await a.stop();

    // After a restart both invoices show as sent, and the server has one copy of each.
    const restarted = await launch();
    await restarted.openPage('invoices');
    expect((await restarted.tableRows()).map((row) => [row[0], row[4]])).toEqual([
      ['INV-0002', 'sent'],
      ['INV-0001', 'sent'],
    ]);
    const subjects = mail
      .messages()
      .filter((m) => m.port === 'held')
      .map((m) => m.headers.find(([k]) => k.toLowerCase() === 'subject')?.[1]);
    expect(subjects).toEqual(['Invoice INV-0001', 'Invoice INV-0002']);
  });
});
