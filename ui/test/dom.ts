// Set-up of every DOM test (*.test.tsx), run before the test file loads anything. The page is set
// up as the desktop serves it: the shell's IPC object is present before any data module loads, so
// the pages work on the local store, and every call it makes fails loudly until the test plugs in
// a test host or a fake store (ui/test/pages.tsx). A console error fails the test too: pages report
// failed loads and saves there, and React its warnings.
import '@testing-library/jest-dom/vitest';
import { cleanup, configure } from '@testing-library/react';
import { afterEach, beforeEach } from 'vitest';
import { installBlobAddresses } from './blobs';

// findBy… and waitFor wait for a condition; a fresh database's first answer (its migrations) on a
// busy machine can take longer than the library's default second.
configure({ asyncUtilTimeout: 10_000 });

if (typeof window !== 'undefined') {
  installBlobAddresses();
  window.__LARKSPAN_IPC__ = {
    invoke: (cmd) =>
      Promise.reject(
        new Error(
          `${cmd} has nowhere to go: start a test host (useTestHost) or give a fake store (withFakeStore) from ui/test/pages`,
        ),
      ),
  };
  // As the dialogs plugin's page script does in the window: confirm and alert become the host's
  // dialogs (the test host answers them from its script), and confirm answers a promise.
  const ipc = () => import('../data/ipc');
  window.confirm = ((message?: string) =>
    ipc().then(({ invoke }) =>
      invoke('plugin:dialog|confirm', { message: String(message) }),
    )) as unknown as typeof window.confirm;
  window.alert = (message?: unknown) =>
    void ipc().then(({ invoke }) =>
      invoke('plugin:dialog|message', { message: String(message) }).catch(() => undefined),
    );
}

const logged: string[] = [];
const consoleError = console.error;

beforeEach(() => {
  logged.length = 0;
  console.error = (...args: unknown[]) => {
    logged.push(args.map(String).join(' '));
  };
});

afterEach(() => {
  cleanup();
  console.error = consoleError;
  if (logged.length > 0) {
    const errors = logged.splice(0);
    throw new Error(`the test wrote ${errors.length} console error(s):\n${errors.join('\n')}`);
  }
});

/** The console errors written so far in this test, which then no longer fail it. */
export function takeConsoleErrors(): string[] {
  return logged.splice(0);
}
