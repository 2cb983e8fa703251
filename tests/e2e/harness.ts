// End-to-end harness: the real app (its automation build) under a private Xvfb display and
// session bus, driven through WebKitWebDriver, with a temporary home per app so the database,
// the keyring and the web storage start empty. Native dialogs are answered with xdotool.
//
//   const app = await launchApp();
//   await app.open();                         // loads the interface
//   const el = await app.find('.sidebar');
//   await app.click(await app.button('+ Add client'));
//   await app.type(await app.byLabel('Company *', '.modal'), 'Acme');
//   await app.screenshot('sidebar');          // artifacts/e2e/sidebar.png
//   await app.stop();                         // ends every process it started
//
// Paths: LARKSPAN_BUILD_DIR (default ../../build) holds larkspan-automation;
// LARKSPAN_ARTIFACTS (default ../../artifacts) receives screenshots.

import { spawn, spawnSync, type ChildProcess } from 'node:child_process';
import { afterAll, afterEach, beforeAll } from 'vitest';
import {
  existsSync,
  mkdirSync,
  mkdtempSync,
  readdirSync,
  readFileSync,
  rmSync,
  writeFileSync,
  chmodSync,
} from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { fillDisk, onSmallDisk, type FullDisk } from '../common/smallDisk.mjs';

const here = dirname(fileURLToPath(import.meta.url));
export const buildDir = resolve(process.env.LARKSPAN_BUILD_DIR ?? join(here, '../../build'));
export const artifactsDir = resolve(process.env.LARKSPAN_ARTIFACTS ?? join(here, '../../artifacts'), 'e2e');
export const APP_URL = 'larkspan://localhost/index.html';
/** The window's own size and its minimum, with their screenshot suffixes. */
const WINDOW_SIZES = [
  ['', 1280, 820],
  ['-980x640', 980, 640],
] as const;

/** Polls `probe` until it returns something other than undefined/false. */
export async function waitFor<T>(
  what: string,
  probe: () => Promise<T | undefined | false> | T | undefined | false,
  timeoutMs = 20_000,
): Promise<T> {
  const deadline = Date.now() + timeoutMs;
  let last: unknown;
  for (;;) {
    try {
      const v = await probe();
      if (v !== undefined && v !== false) return v as T;
    } catch (e) {
      last = e;
    }
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}${last ? `: ${String(last)}` : ''}`);
    await new Promise((r) => setTimeout(r, 25));
  }
}

function freePort(): Promise<number> {
  return new Promise((res, rej) => {
    const srv = createServer();
    srv.once('error', rej);
    srv.listen(0, '127.0.0.1', () => {
      const port = (srv.address() as { port: number }).port;
      srv.close(() => res(port));
    });
  });
}

/** Every descendant of `pid`, deepest first, read from /proc. */
function descendants(pid: number): number[] {
  const children = new Map<number, number[]>();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      const list = children.get(ppid) ?? [];
      list.push(Number(entry));
      children.set(ppid, list);
    } catch {
      // the process ended while we looked
    }
  }
  const out: number[] = [];
  const walk = (p: number) => {
    for (const c of children.get(p) ?? []) {
      walk(c);
      out.push(c);
    }
  };
  walk(pid);
  return out;
}

/** Kills a process and its whole tree (WebKit leaves children behind when their parent dies). */
export async function killTree(child: ChildProcess | undefined): Promise<void> {
  if (!child?.pid || child.exitCode !== null || child.signalCode !== null) return;
  const pids = [...descendants(child.pid), child.pid];
  const exited = new Promise((r) => child.once('exit', r));
  for (const p of pids) {
    try {
      process.kill(p, 'SIGKILL');
    } catch {
      // already gone
    }
  }
  await exited;
  await waitFor('the process tree to end', () => pids.every((p) => !existsSync(`/proc/${p}`) || isZombie(p)), 10_000);
}

function isZombie(pid: number): boolean {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
    return stat.slice(stat.lastIndexOf(')') + 2).startsWith('Z');
  } catch {
    return true;
  }
}

interface Display {
  name: string;
  proc: ChildProcess;
}

async function startXvfb(): Promise<Display> {
  const proc = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1600x1000x24', '-nolisten', 'tcp'], {
    stdio: ['ignore', 'ignore', 'ignore', 'pipe'],
  });
  let out = '';
  (proc.stdio[3] as NodeJS.ReadableStream).on('data', (d) => (out += d.toString()));
  const n = await waitFor('Xvfb to report its display', () => (out.includes('\n') ? out.trim() : undefined));
  return { name: `:${n}`, proc };
}

async function startSessionBus(env: NodeJS.ProcessEnv): Promise<{ address: string; proc: ChildProcess }> {
  const proc = spawn('dbus-daemon', ['--session', '--nofork', '--print-address=1'], {
    env,
    stdio: ['ignore', 'pipe', 'ignore'],
  });
  let out = '';
  proc.stdout!.on('data', (d) => (out += d.toString()));
  const address = await waitFor('the session bus address', () => (out.includes('\n') ? out.trim() : undefined));
  return { address, proc };
}

export interface WebElement {
  id: string;
}

export interface LaunchOptions {
  /** Start an unlocked keyring (Secret Service) on the session bus. */
  keyring?: boolean;
  /** Reuse this home (e.g. to restart the app on the same database). */
  home?: string;
  /** More environment for the app's processes (e.g. SSL_CERT_FILE to trust a test CA). */
  env?: Record<string, string>;
  /** Put the app's data folder on a small file system of its own (../common/small-disk.sh), which `fillDisk` fills. */
  smallDisk?: boolean;
  /**
   * Run the app under the files' permissions as an ordinary user is: under root (as in CI) the app's
   * processes lose root's power to read and write any file (CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH).
   */
  filePermissionsHold?: boolean;
  /** Mount the app's data folder read-only (../common/read-only-folder.sh), as on a read-only mount. */
  readOnlyData?: boolean;
}

/** The folder that holds the app's database, in a home made by launchApp. */
export function dataDirOf(home: string): string {
  return join(home, '.config', 'com.larkspan.app');
}

export class App {
  readonly home: string;
  readonly display: string;
  readonly env: NodeJS.ProcessEnv;
  /** File the system URL handler appends every address it was asked to open to. */
  readonly openedFile: string;
  private session = '';
  private base = '';
  private procs: ChildProcess[] = [];
  private mainWindow = '';
  /** @internal */ smallDiskPid = 0;

  constructor(home: string, display: string, env: NodeJS.ProcessEnv) {
    this.home = home;
    this.display = display;
    this.env = env;
    this.openedFile = join(home, 'opened-urls.txt');
  }

  /** @internal */ track(p: ChildProcess) {
    this.procs.push(p);
  }

  /** @internal */ async connect(port: number) {
    this.base = `http://127.0.0.1:${port}`;
    await waitFor('WebKitWebDriver', async () => (await fetch(this.base + '/status')).ok);
    const binary = join(buildDir, 'larkspan-automation');
    const res = await this.raw('POST', '/session', {
      capabilities: { alwaysMatch: { 'webkitgtk:browserOptions': { binary, args: ['--automation'] } } },
    });
    this.session = (res as { sessionId: string }).sessionId;
    this.mainWindow = await waitFor('the main window', () => this.xdo(['search', '--name', '^Larkspan$'])[0]);
  }

  private async raw(method: string, path: string, body?: unknown): Promise<unknown> {
    const res = await fetch(this.base + path, {
      method,
      headers: body === undefined ? undefined : { 'content-type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const json = (await res.json()) as { value: unknown };
    if (!res.ok) {
      const v = json.value as { error?: string; message?: string };
      throw new Error(`WebDriver ${method} ${path}: ${v?.error} ${v?.message}`);
    }
    return json.value;
  }

  /** A WebDriver command on this session. */
  cmd(method: string, path: string, body?: unknown): Promise<unknown> {
    return this.raw(method, `/session/${this.session}${path}`, body);
  }

  async open(url = APP_URL): Promise<void> {
    await this.cmd('POST', '/url', { url });
  }

  execute<T = unknown>(script: string, ...args: unknown[]): Promise<T> {
    return this.cmd('POST', '/execute/sync', { script, args }) as Promise<T>;
  }

  /** Runs an async function body; `arguments[arguments.length - 1]` is the callback. */
  executeAsync<T = unknown>(script: string, ...args: unknown[]): Promise<T> {
    return this.cmd('POST', '/execute/async', { script, args }) as Promise<T>;
  }

  /** The page's `invoke`, answered as {ok, value} or {ok: false, error}. */
  invoke(cmd: string, args: unknown = {}): Promise<{ ok: boolean; value?: unknown; error?: unknown }> {
    return this.executeAsync(
      `const done = arguments[arguments.length - 1];
       window.__LARKSPAN_IPC__.invoke(arguments[0], arguments[1])
         .then((value) => done({ ok: true, value }), (error) => done({ ok: false, error: String(error) }));`,
      cmd,
      args,
    );
  }

  async find(css: string, timeoutMs = 20_000): Promise<WebElement> {
    return waitFor(
      `element ${css}`,
      async () => {
        const v = (await this.cmd('POST', '/elements', { using: 'css selector', value: css })) as Record<
          string,
          string
        >[];
        return v.length ? { id: Object.values(v[0])[0] } : undefined;
      },
      timeoutMs,
    );
  }

  async findAll(css: string): Promise<WebElement[]> {
    const v = (await this.cmd('POST', '/elements', { using: 'css selector', value: css })) as Record<string, string>[];
    return v.map((e) => ({ id: Object.values(e)[0] }));
  }

  async click(el: WebElement | string): Promise<void> {
    const e = typeof el === 'string' ? await this.find(el) : el;
    await this.cmd('POST', `/element/${e.id}/click`, {});
  }

  async text(el: WebElement | string): Promise<string> {
    const e = typeof el === 'string' ? await this.find(el) : el;
    return (await this.cmd('GET', `/element/${e.id}/text`)) as string;
  }

  async type(el: WebElement | string, value: string): Promise<void> {
    const e = typeof el === 'string' ? await this.find(el) : el;
    await this.cmd('POST', `/element/${e.id}/value`, { text: value });
  }

  /** Empties an input (WebDriver's Element Clear). */
  async clear(el: WebElement | string): Promise<void> {
    const e = typeof el === 'string' ? await this.find(el) : el;
    await this.cmd('POST', `/element/${e.id}/clear`, {});
  }

  /** The control a `label` with exactly this text names (inside `within`, a CSS selector, when given). */
  async byLabel(label: string, within = 'body'): Promise<WebElement> {
    return this.byScript(
      `label "${label}"`,
      `const [text, within] = arguments;
       const l = [...document.querySelectorAll(within + ' label')].find((l) => l.textContent === text);
       return l ? l.control : null;`,
      label,
      within,
    );
  }

  /** The button whose text is exactly this (inside `within`, a CSS selector, when given). */
  async button(text: string, within = 'body'): Promise<WebElement> {
    return this.byScript(
      `button "${text}"`,
      `const [text, within] = arguments;
       return [...document.querySelectorAll(within + ' button')].find((b) => b.textContent === text) ?? null;`,
      text,
      within,
    );
  }

  private byScript(what: string, script: string, ...args: unknown[]): Promise<WebElement> {
    return waitFor(what, async () => {
      const v = await this.execute<Record<string, string> | null>(script, ...args);
      return v ? { id: Object.values(v)[0] } : undefined;
    });
  }

  /** Rows of the app's database, read through the page's SQL layer. */
  async select<T = Record<string, unknown>>(query: string, values: unknown[] = []): Promise<T[]> {
    const answer = await this.invoke('plugin:sql|select', { db: 'sqlite:larkspan.db', query, values });
    if (!answer.ok) throw new Error(`select failed: ${String(answer.error)}`);
    return answer.value as T[];
  }

  /** A statement on the app's database, run through the page's SQL layer; fails when it does. */
  async sql(query: string, values: unknown[] = []): Promise<void> {
    const answer = await this.invoke('plugin:sql|execute', { db: 'sqlite:larkspan.db', query, values });
    if (!answer.ok) throw new Error(`execute failed: ${String(answer.error)}`);
  }

  /**
   * Sets a control's value as the user's last keystroke or choice would, for the controls WebDriver
   * cannot type into reliably (date and time fields take their keys segment by segment, selects
   * pick by typed prefix): the page sees one input event (a change event for a select).
   */
  async setValue(el: WebElement, value: string): Promise<void> {
    await this.execute(
      `const [control, value] = arguments;
       const select = control instanceof HTMLSelectElement;
       Object.getOwnPropertyDescriptor(Object.getPrototypeOf(control), 'value').set.call(control, value);
       control.dispatchEvent(new Event(select ? 'change' : 'input', { bubbles: true }));`,
      { 'element-6066-11e4-a52e-4f735466cecf': el.id },
      value,
    );
  }

  /** Opens a page from the sidebar and waits until it has drawn a card. */
  async openPage(name: string): Promise<void> {
    await this.click(`[data-nav="${name}"]`);
    await waitFor(`page ${name}`, () =>
      this.execute<boolean>(
        `return document.querySelector('main.main')?.dataset.page === arguments[0] && !!document.querySelector('.card');`,
        name,
      ),
    );
  }

  /** Scrolls the main area to its top or bottom; answers once the window has drawn it there. */
  scrollMain(to: 'top' | 'bottom'): Promise<number> {
    return this.executeAsync<number>(
      `const done = arguments[arguments.length - 1];
       const m = document.querySelector('main.main');
       m.scrollTop = arguments[0] === 'top' ? 0 : m.scrollHeight;
       requestAnimationFrame(() => requestAnimationFrame(() => done(m.scrollTop)));`,
      to,
    );
  }

  /** The open dialog's title, or null. */
  dialogTitle(): Promise<string | null> {
    return this.execute<string | null>(`return document.querySelector('[role=dialog] h2')?.textContent ?? null;`);
  }

  dialogGone(): Promise<true> {
    return waitFor('the dialog to close', async () => (await this.dialogTitle()) === null);
  }

  /** The body rows' cell texts of the tables inside `within` (a CSS selector). */
  tableRows(within = 'main'): Promise<string[][]> {
    return this.execute<string[][]>(
      `return [...document.querySelectorAll(arguments[0] + ' tbody tr')].map((r) => [...r.cells].map((c) => c.textContent));`,
      within,
    );
  }

  /** The first cell of the row that mentions `text` (WebDriver clicks cells, not rows). */
  rowWith(text: string, within = 'main'): Promise<WebElement> {
    return this.byScript(
      `the row of ${text}`,
      `return [...document.querySelectorAll(arguments[1] + ' tbody tr')].find((r) => r.textContent.includes(arguments[0]))?.cells[0] ?? null;`,
      text,
      within,
    );
  }

  /**
   * Screenshots at both sizes a user may have, the window's own and its minimum: NAME and
   * NAME-980x640. `arrange` runs at each size before its shot (to scroll, say).
   */
  async screenshots(name: string, arrange?: () => Promise<unknown>): Promise<void> {
    for (const [suffix, width, height] of WINDOW_SIZES) {
      await this.resizeTo(width, height);
      await arrange?.();
      await this.screenshot(`${name}${suffix}`);
    }
    await this.setRect({ width: 1280, height: 820 });
  }

  /**
   * A long page whole, one window-full at a time from the top (each shot overlapping the last by
   * 60px), at both sizes: NAME-1, NAME-2… and NAME-980x640-1…; `scroller` is the scrolling element.
   */
  async pageScreenshots(name: string, scroller = 'main.main'): Promise<void> {
    for (const [suffix, width, height] of WINDOW_SIZES) {
      await this.resizeTo(width, height);
      const steps = await this.execute<number>(
        `const m = document.querySelector(arguments[0]); return Math.ceil((m.scrollHeight - m.clientHeight) / (m.clientHeight - 60)) + 1;`,
        scroller,
      );
      for (let i = 0; i < steps; i++) {
        await this.execute(
          `const m = document.querySelector(arguments[0]); m.scrollTop = arguments[1] * (m.clientHeight - 60);`,
          scroller,
          i,
        );
        // Images in view loaded or failed (receipt thumbnails get their address as scrolling nears
        // them), then two frames, so the display shows the scrolled page before it is captured.
        await waitFor('the images in view to load', () =>
          this.execute<boolean>(
            `const m = document.querySelector(arguments[0]), box = m.getBoundingClientRect();
             return [...m.querySelectorAll('img')].every((i) => {
               const at = i.getBoundingClientRect();
               return at.bottom <= box.top || at.top >= box.bottom || (i.getAttribute('src') !== null && i.complete);
             });`,
            scroller,
          ),
        );
        await this.executeAsync('requestAnimationFrame(() => requestAnimationFrame(arguments[arguments.length - 1]));');
        await this.screenshot(`${name}${suffix}-${i + 1}`);
      }
    }
    await this.setRect({ width: 1280, height: 820 });
    await this.execute(`document.querySelector(arguments[0]).scrollTop = 0;`, scroller);
  }

  private async resizeTo(width: number, height: number): Promise<void> {
    await this.setRect({ width, height });
    await waitFor(
      `the window at ${width}×${height}`,
      async () => (await this.execute<number>('return window.innerWidth;')) === width,
    );
  }

  rect(): Promise<{ x: number; y: number; width: number; height: number }> {
    return this.cmd('GET', '/window/rect') as Promise<{ x: number; y: number; width: number; height: number }>;
  }

  setRect(r: { width?: number; height?: number; x?: number; y?: number }) {
    return this.cmd('POST', '/window/rect', r) as Promise<{ x: number; y: number; width: number; height: number }>;
  }

  title(): Promise<string> {
    return this.cmd('GET', '/title') as Promise<string>;
  }

  /** Saves a PNG of the window as the display shows it to artifacts/e2e/NAME.png; returns its path. */
  async screenshot(name: string): Promise<string> {
    mkdirSync(artifactsDir, { recursive: true });
    const file = join(artifactsDir, `${name}.png`);
    const r = spawnSync('import', ['-window', this.mainWindow, file], { env: this.env, timeout: 20_000 });
    if (r.status !== 0) throw new Error(`screenshot failed: ${r.stderr?.toString()}`);
    return file;
  }

  /** xdotool on this app's display; answers the output lines. */
  xdo(args: string[]): string[] {
    const r = spawnSync('xdotool', args, { env: this.env, encoding: 'utf8', timeout: 10_000 });
    return r.stdout.split('\n').filter(Boolean);
  }

  /**
   * The X window ids of the app's native dialogs on screen, newest last: the windows transient for
   * its main one. A search alone also finds the root and each toplevel's 1×1 focus window, so the
   * newest of its answers, before a dialog is mapped, was the main window's.
   */
  dialogs(name = '.*'): string[] {
    return this.xdo(['search', '--onlyvisible', '--maxdepth', '1', '--name', name]).filter((w) => {
      if (w === this.mainWindow) return false;
      const r = spawnSync('xprop', ['-id', w, 'WM_TRANSIENT_FOR'], {
        env: this.env,
        encoding: 'utf8',
        timeout: 10_000,
      });
      const owner = /window id # (0x[0-9a-f]+)/.exec(r.stdout ?? '')?.[1];
      return owner !== undefined && Number(owner) === Number(this.mainWindow);
    });
  }

  /**
   * Waits for the newest native dialog and gives it the keyboard focus; the keys that answer it then
   * go through the display's keyboard (xdotool without --window). Given a window, xdotool sends each
   * key event through the keyboard only while that window has the focus and as a synthetic event to
   * the window otherwise, so a dialog that closes on a key's press got its release synthetically: the
   * display kept the key held and repeated it into the main window, and GTK hands keys for the main
   * window to the modal dialog open at the time, the next one, as its answer (Escape: No).
   */
  private async focusDialog(name: string): Promise<string> {
    const win = await waitFor(`a native dialog (${name})`, () => this.dialogs(name).at(-1));
    await waitFor('the dialog to take the focus', () => {
      this.xdo(['windowfocus', '--sync', win]);
      return this.xdo(['getwindowfocus'])[0] === win;
    });
    return win;
  }

  /** Answers a native dialog with keys (e.g. ['alt+y'], ['Escape']) and waits until it has closed. */
  async answerDialog(keys: string[], name = '.*'): Promise<void> {
    const win = await this.focusDialog(name);
    this.xdo(['key', '--clearmodifiers', ...keys]);
    await waitFor('the dialog to close', () => !this.dialogs(name).includes(win));
  }

  /** Answers the save dialog with a full path (or cancels it with null). */
  async answerSaveDialog(path: string | null): Promise<void> {
    const win = await this.focusDialog('^Save File$');
    if (path === null) {
      this.xdo(['key', 'Escape']);
    } else {
      this.xdo(['key', 'ctrl+a']);
      this.xdo(['type', '--delay', '5', path]);
      this.xdo(['key', 'Return']);
    }
    await waitFor('the save dialog to close', () => !this.dialogs('^Save File$').includes(win));
  }

  /**
   * Answers the save dialog in `folder` under the name the dialog offers, and answers that name
   * (read from the name field through the clipboard).
   */
  async answerSaveDialogIn(folder: string): Promise<string> {
    const win = await this.focusDialog('^Save File$');
    this.xdo(['key', 'ctrl+a']);
    this.xdo(['key', 'ctrl+c']);
    const offered = await waitFor('the offered file name on the clipboard', () => {
      const r = spawnSync('xclip', ['-o', '-selection', 'clipboard'], {
        env: this.env,
        encoding: 'utf8',
        timeout: 5000,
      });
      return r.status === 0 && r.stdout !== '' ? r.stdout : undefined;
    });
    this.xdo(['key', 'ctrl+a']);
    this.xdo(['type', '--delay', '5', join(folder, offered)]);
    this.xdo(['key', 'Return']);
    await waitFor('the save dialog to close', () => !this.dialogs('^Save File$').includes(win));
    return offered;
  }

  /** With `smallDisk`: fills the data folder's file system, as a full disk would be. */
  fillDisk(): FullDisk {
    if (!this.smallDiskPid) throw new Error('fillDisk needs an app launched with smallDisk');
    return fillDisk(this.smallDiskPid, dataDirOf(this.home));
  }

  /** Addresses the system's URL handler was asked to open. */
  openedUrls(): string[] {
    return existsSync(this.openedFile) ? readFileSync(this.openedFile, 'utf8').split('\n').filter(Boolean) : [];
  }

  async stop(): Promise<void> {
    if (this.session) {
      await this.raw('DELETE', `/session/${this.session}`).catch(() => undefined);
      this.session = '';
    }
    for (const p of this.procs.reverse()) await killTree(p);
    this.procs = [];
  }
}

// A desktop entry that records every web, mail and telephone address the app hands to the
// system, so the opener can be observed without a browser.
function installUrlRecorder(home: string, openedFile: string) {
  const apps = join(home, '.local/share/applications');
  mkdirSync(apps, { recursive: true });
  mkdirSync(join(home, '.config'), { recursive: true });
  const script = join(home, 'record-url.sh');
  writeFileSync(script, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${openedFile}'\n`);
  chmodSync(script, 0o755);
  writeFileSync(
    join(apps, 'record-url.desktop'),
    [
      '[Desktop Entry]',
      'Type=Application',
      'Name=Record URL',
      `Exec=${script} %u`,
      'NoDisplay=true',
      'MimeType=x-scheme-handler/http;x-scheme-handler/https;x-scheme-handler/mailto;x-scheme-handler/tel;',
      '',
    ].join('\n'),
  );
  const schemes = ['http', 'https', 'mailto', 'tel'];
  writeFileSync(
    join(home, '.config/mimeapps.list'),
    ['[Default Applications]', ...schemes.map((s) => `x-scheme-handler/${s}=record-url.desktop`), ''].join('\n'),
  );
}

export async function launchApp(options: LaunchOptions = {}): Promise<App> {
  if (!existsSync(join(buildDir, 'larkspan-automation'))) throw new Error(`not built: ${buildDir}/larkspan-automation`);
  const home = options.home ?? mkdtempSync(join(tmpdir(), 'larkspan-e2e-'));
  const display = await startXvfb();
  const env: NodeJS.ProcessEnv = {
    PATH: process.env.PATH,
    HOME: home,
    XDG_CONFIG_HOME: join(home, '.config'),
    XDG_DATA_HOME: join(home, '.local/share'),
    XDG_CACHE_HOME: join(home, '.cache'),
    XDG_RUNTIME_DIR: join(home, 'runtime'),
    DISPLAY: display.name,
    LANG: 'C.UTF-8',
    TZ: process.env.TZ ?? 'UTC',
    GTK_USE_PORTAL: '0',
    NO_AT_BRIDGE: '1',
    ...options.env,
  };
  mkdirSync(env.XDG_RUNTIME_DIR!, { recursive: true, mode: 0o700 });
  const app = new App(home, display.name, env);
  app.track(display.proc);
  installUrlRecorder(home, app.openedFile);
  try {
    const bus = await startSessionBus(env);
    app.track(bus.proc);
    env.DBUS_SESSION_BUS_ADDRESS = bus.address;
    if (options.keyring) {
      const keyring = spawn('gnome-keyring-daemon', ['--unlock', '--components=secrets', '--foreground'], {
        env,
        stdio: ['pipe', 'ignore', 'ignore'],
      });
      keyring.stdin!.end('larkspan-test-keyring');
      app.track(keyring);
      spawnSync('gdbus', ['wait', '--session', '--timeout', '10', 'org.freedesktop.secrets'], { env });
    }
    const port = await freePort();
    // The driver starts the app: on a small disk, both see it in place of the data folder.
    const driverArgv = ['WebKitWebDriver', `--port=${port}`, '--host=127.0.0.1'];
    if (options.filePermissionsHold && process.getuid?.() === 0) {
      driverArgv.unshift('setpriv', '--bounding-set=-dac_override,-dac_read_search', '--');
    }
    if (options.readOnlyData) driverArgv.unshift('sh', join(here, '../common/read-only-folder.sh'), dataDirOf(home));
    const [command, ...args] = options.smallDisk ? onSmallDisk(dataDirOf(home), driverArgv) : driverArgv;
    const driver = spawn(command, args, { env, stdio: 'ignore' });
    app.track(driver);
    if (options.smallDisk) app.smallDiskPid = driver.pid!;
    await app.connect(port);
  } catch (e) {
    await app.stop();
    throw e;
  }
  return app;
}

/** Removes a home made by launchApp. */
export function removeHome(home: string): void {
  rmSync(home, { recursive: true, force: true });
}

/**
 * The app of a test file or group: launched and opened before its tests (ready once `ready`, a CSS
 * selector, shows), a screenshot kept for each failed test, every process ended and the home
 * removed after them. `started` receives it.
 */
export function useApp(started: (app: App) => void, options: LaunchOptions & { ready?: string } = {}): void {
  let app: App | undefined;
  screenshotOnFailure(() => app);
  beforeAll(async () => {
    app = await launchApp(options);
    started(app);
    await app.open();
    await app.find(options.ready ?? '#root > *');
  });
  afterAll(async () => {
    await app?.stop();
    if (app) removeHome(app.home);
  });
}

/** Registers an afterEach that keeps a screenshot of the window when a test fails. */
export function screenshotOnFailure(getApp: () => App | undefined): void {
  afterEach(async (ctx) => {
    const app = getApp();
    if (app && ctx.task.result?.state === 'fail') {
      const name = `failed-${ctx.task.name.replace(/[^a-z0-9]+/gi, '-').slice(0, 80)}`;
      await app.screenshot(name).catch(() => undefined);
    }
  });
}
