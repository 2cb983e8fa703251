import { expect, test } from 'vitest';
import type { CompanyProfile } from './types';

// Outside the desktop shell there is no IPC object: the pages work on the hosted store. A build
// without the hosted service's settings can reach nothing, and every operation says why.
test('in a plain browser the pages get the hosted store; without its settings each operation fails with the reason, calling no host', async () => {
  expect((globalThis as { window?: unknown }).window).toBeUndefined();
  const sent: string[] = [];
  const { setInvoke, inDesktop } = await import('./ipc');
  setInvoke(async (cmd) => {
    sent.push(cmd);
    return null;
  });
  const { activeStore } = await import('./active');
  const { cloudStore } = await import('./cloud');
  const { NOT_CONFIGURED_MESSAGE } = await import('../shell/hosted');
  const { listClients, createInvoice, loadProfile, saveProfile } = await import('./index');
  expect(inDesktop).toBe(false);
  expect(activeStore()).toBe(cloudStore);

  const args: Record<string, unknown[]> = { createInvoice: [{}, []], updateInvoice: [1, {}, []] };
  for (const [name, op] of Object.entries(activeStore()) as [string, (...a: unknown[]) => Promise<unknown>][]) {
    await expect(op(...(args[name] ?? [])), name).rejects.toThrow(NOT_CONFIGURED_MESSAGE);
  }
  await expect(listClients()).rejects.toThrow(NOT_CONFIGURED_MESSAGE);
  await expect(createInvoice({ client_id: 1 } as never, [])).rejects.toThrow(NOT_CONFIGURED_MESSAGE);
  await expect(loadProfile()).rejects.toThrow(NOT_CONFIGURED_MESSAGE);
  // The bank field is never sent in the clear: without a key the save stops before any request.
  await expect(saveProfile({ business_name: 'Crew Co', pay_ach_account: '123' } as CompanyProfile)).rejects.toThrow(
    'Your payment details are locked.',
  );
  expect(sent).toEqual([]);
  setInvoke(null);
});
