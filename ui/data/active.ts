// Where the pages' data lives. This is the one place that picks the store: the local database
// inside the desktop app, browser mode's store anywhere else.
import { inDesktop } from './ipc';
import { localStore } from './store';
import type { DataStore } from './types';

export const BROWSER_UNAVAILABLE = 'Your data is not available in the browser yet. Open Larkspan on your computer.';

/** The store of a page outside the desktop app. Until a hosted store exists, every operation says so. */
function browserStore(): DataStore {
  const fail = () => Promise.reject(new Error(BROWSER_UNAVAILABLE));
  return Object.freeze(
    Object.fromEntries(Object.keys(localStore).map((name) => [name, fail])) as unknown as DataStore,
  );
}

let chosen: DataStore | null = null;

/**
 * The store every page and helper works on. Picked at the first call (`inDesktop` is fixed before
 * any script runs) and kept for the page's life.
 */
export function activeStore(): DataStore {
  chosen ??= inDesktop ? localStore : browserStore();
  return chosen;
}

/** Tests only: the pages work on `store` until this is called again (null picks afresh). */
export function replaceStoreForTests(store: DataStore | null): void {
  chosen = store;
}
