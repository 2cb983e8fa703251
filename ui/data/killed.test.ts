import { mkdtempSync, rmSync } from 'node:fs';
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
import { clientInput, invoiceHeader, lineInput } from '../test/records';
import { setInvoke } from './ipc';
import { roundMoney } from './money';
import { localStore as store, resetDatabaseHandleForTests } from './store';

const SAVES = 200;
const LINES = 40;

/** The editor's save number `save`: 40 lines tagged with it, and a total that tells it apart. */
function linesOf(save: number) {
  return Array.from({ length: LINES }, (_, i) =>
    lineInput(`save ${save} line ${i}`, save + i / 100, { section: i < 30 ? 'labor' : 'expense', unit: 'flat' }),
  );
}
const totalOf = (save: number) => roundMoney(linesOf(save).reduce((sum, l) => sum + l.amount, 0));

const dataDir = mkdtempSync(join(tmpdir(), 'larkspan-killed-'));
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
  delete (globalThis as { window?: unknown }).window;
});

/** Waits `ms` (fractions of a millisecond as turns of the event loop), so kills land at every stage of a save. */
function pause(ms: number): Promise<void> {
  if (ms >= 1) return new Promise((r) => setTimeout(r, ms));
  const turns = Math.floor(ms * 20);
  return new Promise((r) => {
    let left = turns;
    const next = () => (left-- <= 0 ? r() : setImmediate(next));
    next();
  });
}

test('a host killed at any moment of an editor save leaves the old lines and total or the new ones, never a mix', async () => {
  let h = await start();
  await store.saveClient(clientInput('Killed Co'));
  const [{ id: clientId }] = await h.select<{ id: number }>('SELECT id FROM clients');
  const header = invoiceHeader(clientId);
  const id = await store.createInvoice(header, linesOf(0));

  // How long one save takes here (the middle of five), so that the kills spread over the whole of one.
  const took: number[] = [];
  for (let i = 0; i < 5; i++) {
    const started = performance.now();
    await store.updateInvoice(id, header, linesOf(0));
    took.push(performance.now() - started);
  }
  const saveMs = took.sort((a, b) => a - b)[2];

  let stored = 0;
  const outcomes = { old: 0, new: 0 };
  for (let save = 1; save <= SAVES; save++) {
    const answered = store.updateInvoice(id, header, linesOf(save)).then(
      () => true,
      () => false,
    );
    await pause(Math.random() * saveMs * 1.5);
    await h.kill();
    const wasAnswered = await answered;

    h = await start();
    const lines = await h.select<{ description: string; sort_order: number; amount: number }>(
      'SELECT description, sort_order, amount FROM invoice_line_items WHERE invoice_id=$1 ORDER BY sort_order',
      [id],
    );
    const [invoice] = await h.select<{ total: number; subtotal: number }>(
      'SELECT total, subtotal FROM invoices WHERE id=$1',
      [id],
    );
    const found = Number(/^save (\d+) /.exec(lines[0]?.description ?? '')?.[1] ?? -1);
    const context = `save ${save}, killed after ${wasAnswered ? 'its answer' : 'no answer'}`;
    // One save's 40 lines, in order, with that save's total: the earlier save's or this one's.
    expect([stored, save], context).toContain(found);
    if (wasAnswered) expect(found, `${context}: an answered save is kept`).toBe(save);
    expect(
      lines.map((l) => [l.description, l.sort_order, l.amount]),
      context,
    ).toEqual(linesOf(found).map((l, i) => [l.description, i, l.amount]));
    expect(invoice, context).toEqual({ total: totalOf(found), subtotal: totalOf(found) });
    expect(await h.select('PRAGMA integrity_check'), context).toEqual([{ integrity_check: 'ok' }]);
    outcomes[found === save ? 'new' : 'old']++;
    stored = found;
  }
  // The kills landed on both sides of the commit.
  expect(outcomes.old, JSON.stringify(outcomes)).toBeGreaterThan(0);
  expect(outcomes.new, JSON.stringify(outcomes)).toBeGreaterThan(0);
}, 600_000);
