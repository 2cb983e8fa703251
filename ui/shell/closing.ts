// Closing the window while an e-mail is on its way. The host does not close the window at once: it
// calls `window.__LARKSPAN_BEFORE_CLOSE__` and closes when the promise it answers has settled. The
// page holds the window open with `seeThrough` for work whose end the user must see (an invoice
// sent and marked as sent), and shows that it is finishing it while the host waits.
import { useSyncExternalStore } from 'react';

declare global {
  interface Window {
    /** Asked by the host before the window closes: true to close, false to keep it open. */
    __LARKSPAN_BEFORE_CLOSE__?: () => Promise<boolean>;
  }
}

/** Each piece of work resolves true when its outcome must stay on screen (a failure to read). */
const pending = new Set<Promise<boolean>>();
const listeners = new Set<() => void>();
let closing = false;

function setClosing(value: boolean) {
  if (closing === value) return;
  closing = value;
  for (const listener of listeners) listener();
}

/**
 * Holds the window open until `work` has settled. `work` answers true when what it ended with must
 * stay on screen (the send failed, or the invoice could not be marked as sent): the window then
 * stays after a close, so that the user reads it.
 */
export function seeThrough(work: Promise<boolean>): Promise<boolean> {
  const held = work.catch(() => true);
  pending.add(held);
  void held.then(() => pending.delete(held));
  return work;
}

/** What the host awaits: the held work ended; true when nothing of it asks to stay on screen. */
export async function beforeClose(): Promise<boolean> {
  let stay = false;
  setClosing(pending.size > 0);
  // Work held while waiting (none can start under a modal dialog, but nothing is left behind).
  while (pending.size > 0) {
    const outcomes = await Promise.all([...pending]);
    stay ||= outcomes.some(Boolean);
  }
  setClosing(false);
  return !stay;
}

/** True while the host waits for held work before it closes the window. */
export function useWindowClosing(): boolean {
  return useSyncExternalStore(
    (listener) => {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    () => closing,
  );
}

if (typeof window !== 'undefined') window.__LARKSPAN_BEFORE_CLOSE__ = beforeClose;
