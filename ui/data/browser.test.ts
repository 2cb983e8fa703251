import { expect, test } from 'vitest';
import type { CompanyProfile } from './types';

// Outside the desktop shell there is no IPC object, and so no local database.
test('in a plain browser every operation and the profile helpers fail with a clear text, sending nothing', async () => {
  expect((globalThis as { window?: unknown }).window).toBeUndefined();
  const sent: string[] = [];
  const { setInvoke, inDesktop } = await import('./ipc');
  setInvoke(async (cmd) => {
    sent.push(cmd);
    return null;
  });
  const { activeStore, BROWSER_UNAVAILABLE } = await import('./active');
  const { listClients, createInvoice, loadProfile, saveProfile } = await import('./index');
  expect(inDesktop).toBe(false);

  expect(Object.keys(activeStore())).toHaveLength(37);
  for (const op of Object.values(activeStore()) as (() => Promise<unknown>)[]) {
    await expect(op()).rejects.toThrow(BROWSER_UNAVAILABLE);
  }
  await expect(listClients()).rejects.toThrow(BROWSER_UNAVAILABLE);
  await expect(createInvoice({} as never, [])).rejects.toThrow(BROWSER_UNAVAILABLE);
  await expect(loadProfile()).rejects.toThrow(BROWSER_UNAVAILABLE);
  await expect(saveProfile({ business_name: 'Crew Co', pay_ach_account: '123' } as CompanyProfile)).rejects.toThrow(
    BROWSER_UNAVAILABLE,
  );
  expect(sent).toEqual([]);
  setInvoke(null);
});
