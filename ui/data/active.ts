// Where the pages' data lives. This is the one place that picks the store: the local database
// inside the desktop app, browser mode's store anywhere else.
import { inDesktop } from './ipc';
import { cloudStore } from './cloud';
import { localStore } from './store';
import type { DataStore } from './types';

let chosen: DataStore | null = null;

/**
 * The store every page and helper works on. Picked at the first call (`inDesktop` is fixed before
 * any script runs) and kept for the page's life.
 */
export function activeStore(): DataStore {
  chosen ??= inDesktop ? localStore : cloudStore;
  return chosen;
}

/** Tests only: the pages work on `store` until this is called again (null picks afresh). */
export function replaceStoreForTests(store: DataStore | null): void {
  chosen = store;
}
