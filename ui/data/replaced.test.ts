import { copyFileSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, expect, test, vi } from 'vitest';

// The page as the desktop serves it: the local store, every call to a test host's real SQL layer.
vi.hoisted(() => {
  (globalThis as { window?: unknown }).window = {
    __LARKSPAN_IPC__: { invoke: () => Promise.reject('the test transport is not installed') },
  };
});

import { startTestHost, type TestHost } from '../test/testHost';
import { clientInput } from '../test/records';
import { setInvoke } from './ipc';
import { localStore as store, onRecordsFileLost, resetDatabaseHandleForTests } from './store';

const dataDir = mkdtempSync(join(tmpdir(), 'larkspan-replaced-'));
const backupDir = mkdtempSync(join(tmpdir(), 'larkspan-replaced-backup-'));
let host: TestHost | undefined;

async function start(): Promise<TestHost> {
  host = await startTestHost({ dataDir });
  setInvoke(host.invoke);
  resetDatabaseHandleForTests();
  return host;
}

afterAll(async () => {
  setInvoke(null);
  await host?.stop();
  rmSync(dataDir, { recursive: true, force: true });
  rmSync(backupDir, { recursive: true, force: true });
  delete (globalThis as { window?: unknown }).window;
});

test('a backup copied over the open records file: every later call fails, the shell is told, nothing is written into the backup', async () => {
  await start();
  const file = join(dataDir, 'larkspan.db');
  const backup = join(backupDir, 'larkspan.db');
  await store.saveClient(clientInput('In the backup'));
  copyFileSync(file, backup);
  await store.saveClient(clientInput('Only in the file in use'));

  const told: string[] = [];
  const stop = onRecordsFileLost((text) => told.push(text));
  copyFileSync(backup, file);
  const LOST = /^the database file .*larkspan\.db was replaced or removed while it was open; /;
  await expect(store.listClients()).rejects.toMatch(LOST);
  await expect(store.saveClient(clientInput('After the copy'))).rejects.toMatch(LOST);
  expect(told).toHaveLength(2);
  expect(told[0]).toMatch(LOST);
  stop();
  await expect(store.listClients()).rejects.toMatch(LOST);
  expect(told).toHaveLength(2);

  await host!.stop();
  expect(readFileSync(file).equals(readFileSync(backup))).toBe(true);
  // Started again, the app opens the backup as it is.
  await start();
  expect((await store.listClients()).map((c) => c.company)).toEqual(['In the backup']);
});
