// Starts the test host (the app's router and plugins over HTTP on 127.0.0.1) for interface tests
// that need the real SQL layer, file writes or dialogs. Each host gets a fresh data folder.
//
//   const host = await startTestHost();
//   setInvoke(host.invoke);            // from ui/data/ipc
//   ...
//   await host.stop();
//
// Page tests use it through useTestHost() in ui/test/pages.tsx.
//
// The binary is LARKSPAN_TEST_HOST, or build/tests/host/larkspan-test-host beside ui/.

import { spawn, type ChildProcess } from 'node:child_process';
import { Agent, request } from 'node:http';
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { fillDisk, onSmallDisk, type FullDisk } from '../../tests/common/smallDisk.mjs';
import type { Invoke } from '../data/ipc';

export interface HostLog {
  opened: string[];
  messages: string[];
  confirms: string[];
  saves: { defaultPath: string | null; filters: { name: string; extensions: string[] }[] }[];
}

export interface TestHost {
  invoke: Invoke;
  /** The folder that holds the database (the app's per-user configuration folder). */
  dataDir: string;
  /** The save dialog's next answer: a path, or null for Cancel. */
  nextSave(path: string | null): Promise<void>;
  /** The next confirmation's answer. */
  nextConfirm(answer: boolean): Promise<void>;
  /** Rows of the app's database, read directly through the SQL layer (to see what a page stored). */
  select<T = Record<string, unknown>>(query: string, values?: unknown[]): Promise<T[]>;
  /** A statement on the app's database, sent directly through the SQL layer. */
  execute(query: string, values?: unknown[]): Promise<void>;
  log(): Promise<HostLog>;
  /** With `smallDisk`: fills the data folder's file system, as a full disk would be. */
  fillDisk(): FullDisk;
  stop(): Promise<void>;
  /** Ends the host with SIGKILL, as a crash or a power cut would; the data folder stays. */
  kill(): Promise<void>;
}

export interface TestHostOptions {
  /** Run the host on a private session bus with a fresh, unlocked keyring (the e-mail password commands). */
  keyring?: boolean;
  /** More environment for the host (e.g. SSL_CERT_FILE to trust a test SMTP server's CA). */
  env?: Record<string, string>;
  /** The data folder to use (a host started again on it finds the database as the last one left it); the test removes it. */
  dataDir?: string;
  /** Put the data folder on a small file system of the host's own (tests/common/small-disk.sh), which `fillDisk` fills. */
  smallDisk?: boolean;
}

const here = dirname(fileURLToPath(import.meta.url));

export function testHostBinary(): string {
  return process.env.LARKSPAN_TEST_HOST ?? resolve(here, '../../build/tests/host/larkspan-test-host');
}

async function waitFor<T>(
  what: string,
  probe: () => T | undefined,
  child: ChildProcess,
  timeoutMs = 20000,
): Promise<T> {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const value = probe();
    if (value !== undefined) return value;
    if (child.exitCode !== null) throw new Error(`test host exited (${child.exitCode}) before ${what}`);
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 10));
  }
}

const withKeyring = resolve(here, '../../tests/email/with-keyring.sh');

export async function startTestHost(options: TestHostOptions = {}): Promise<TestHost> {
  const binary = testHostBinary();
  if (!existsSync(binary)) throw new Error(`test host not built: ${binary} (run the build first)`);
  const root = mkdtempSync(join(tmpdir(), 'larkspan-host-'));
  const dataDir = options.dataDir ?? join(root, 'data');
  const portFile = join(root, 'port');
  const hostArgs = [binary, '--data-dir', dataDir, '--port-file', portFile];
  const withServices = options.keyring ? ['sh', withKeyring, ...hostArgs] : hostArgs;
  const [command, ...args] = options.smallDisk ? onSmallDisk(dataDir, withServices) : withServices;
  // With a keyring: its own process group, so that the bus and the keyring end with it even when
  // it must be killed.
  const child = spawn(command, args, {
    stdio: ['ignore', 'ignore', 'inherit'],
    env: { ...process.env, ...options.env },
    detached: options.keyring === true,
  });
  const kill = () => (options.keyring ? process.kill(-child.pid!, 'SIGKILL') : child.kill('SIGKILL'));
  const port = await waitFor(
    'its port',
    () => (existsSync(portFile) ? Number(readFileSync(portFile, 'utf8')) : undefined),
    child,
  );
  // Its own connections, closed at stop: an idle kept-alive one would hold the host's shutdown up
  // until the client let it go.
  const agent = new Agent({ keepAlive: true });
  const send = (
    method: 'GET' | 'POST',
    path: string,
    body?: string | Uint8Array,
    headers: Record<string, string> = {},
  ): Promise<unknown> =>
    new Promise<unknown>((resolve, reject) => {
      const req = request({ host: '127.0.0.1', port, path, method, headers, agent }, (res) => {
        const chunks: Buffer[] = [];
        res.on('data', (chunk: Buffer) => chunks.push(chunk));
        res.on('end', () => {
          try {
            resolve(JSON.parse(Buffer.concat(chunks).toString('utf8')));
          } catch (err) {
            reject(err);
          }
        });
        res.on('error', reject);
      });
      req.on('error', (err: NodeJS.ErrnoException) => {
        // The host closes a kept-alive connection after a few idle seconds; a request that took
        // that connection from the pool just as it closed never reached the host, so it goes again
        // on a fresh one (seen on a busy machine, whose event loop noticed the close too late).
        if (req.reusedSocket && err.code === 'ECONNRESET') send(method, path, body, headers).then(resolve, reject);
        else reject(err);
      });
      req.end(body);
    });
  const post = (path: string, body: string | Uint8Array, headers: Record<string, string> = {}) =>
    send('POST', path, body, headers);
  type Answer = { ok: boolean; value?: unknown; error?: string };
  const unwrap = (answer: Answer) => {
    if (answer.ok) return answer.value ?? null;
    throw answer.error;
  };

  const invoke: Invoke = async (cmd, args = {}, options) => {
    if (args instanceof Uint8Array) {
      return unwrap((await post('/raw/' + encodeURIComponent(cmd), args, options?.headers ?? {})) as Answer);
    }
    return unwrap((await post('/invoke', JSON.stringify({ cmd, args, headers: options?.headers ?? {} }))) as Answer);
  };

  const db = 'sqlite:larkspan.db';
  const sql = async (cmd: 'select' | 'execute', query: string, values: unknown[]) => {
    await invoke('plugin:sql|load', { db });
    return invoke(`plugin:sql|${cmd}`, { db, query, values });
  };

  return {
    invoke,
    dataDir,
    select: async <T>(query: string, values: unknown[] = []) => (await sql('select', query, values)) as T[],
    execute: async (query, values = []) => void (await sql('execute', query, values)),
    nextSave: async (path) => void (await post('/control/next-save', JSON.stringify({ path }))),
    nextConfirm: async (answer) => void (await post('/control/next-confirm', JSON.stringify({ answer }))),
    log: async () => (await send('GET', '/control/log')) as HostLog,
    fillDisk: () => {
      if (!options.smallDisk) throw new Error('fillDisk needs a host started with smallDisk');
      return fillDisk(child.pid!, dataDir);
    },
    stop: async () => {
      if (child.exitCode === null) {
        const exited = new Promise((r) => child.once('exit', r));
        await post('/control/shutdown', '').catch(kill);
        agent.destroy();
        await exited;
      }
      agent.destroy();
      rmSync(root, { recursive: true, force: true });
    },
    kill: async () => {
      if (child.exitCode === null && child.signalCode === null) {
        const exited = new Promise((r) => child.once('exit', r));
        kill();
        await exited;
      }
      agent.destroy();
      rmSync(root, { recursive: true, force: true });
    },
  };
}
