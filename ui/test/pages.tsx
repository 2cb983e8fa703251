// Helpers of the page and component tests (*.test.tsx), which run in a DOM as set up by dom.ts.
//
//   describe('clients', () => {
//     const db = useTestHost();              // a fresh database for this group, real SQL
//     it('…', async () => {
//       const { user } = renderPage(<ClientsPage />);
//       await user.click(await screen.findByRole('button', { name: '+ Add client' }));
//       expect(await db.host().select('SELECT company FROM clients')).toEqual(…);
//     });
//   });
//
// Where only the drawing matters, withFakeStore({ listClients: async () => [...] }) stands in for the
// store instead.
import { render, screen, within, type RenderResult } from '@testing-library/react';
import userEvent, { type UserEvent } from '@testing-library/user-event';
import type { ReactElement } from 'react';
import { afterAll, afterEach, beforeAll, beforeEach, expect, onTestFinished, vi } from 'vitest';
import { NUMBER_HINT } from '../components';
import { replaceStoreForTests } from '../data/active';
import { setInvoke } from '../data/ipc';
import { localStore, resetDatabaseHandleForTests } from '../data/store';
import type { DataStore } from '../data/types';
import { startTestHost, type TestHost, type TestHostOptions } from './testHost';

export { takeConsoleErrors } from './dom';

/**
 * A test host with an empty database for the enclosing group, every call of the page going to
 * it. `host()` gives it once the group has started. The options may be given by a function, called
 * when the group starts (after the group's earlier beforeAll hooks, e.g. a mail server's).
 */
export function useTestHost(options: TestHostOptions | (() => TestHostOptions) = {}): { host: () => TestHost } {
  let current: TestHost | undefined;
  beforeAll(async () => {
    current = await startTestHost(typeof options === 'function' ? options() : options);
    setInvoke(current.invoke);
    resetDatabaseHandleForTests();
  });
  afterAll(async () => {
    setInvoke(null);
    await current?.stop();
  });
  return {
    host: () => {
      if (!current) throw new Error('the test host starts with the group: call host() inside a test');
      return current;
    },
  };
}

/**
 * A stand-in store for each test of the enclosing group: the given operations, and for any other
 * one a rejection that names it (which the page reports, failing the test).
 */
export function withFakeStore(operations: () => Partial<DataStore>): void {
  beforeEach(() => {
    const given = operations();
    const fake = Object.fromEntries(
      Object.keys(localStore).map((name) => [
        name,
        given[name as keyof DataStore] ?? (() => Promise.reject(new Error(`the fake store has no ${name}`))),
      ]),
    ) as unknown as DataStore;
    replaceStoreForTests(fake);
  });
  afterEach(() => replaceStoreForTests(null));
}

/** Draws a page (or any element) and gives the user who works it. */
export function renderPage(element: ReactElement): RenderResult & { user: UserEvent } {
  // No pause between keystrokes: the page sees the same events, sooner.
  const user = userEvent.setup({ delay: null });
  return { user, ...render(element) };
}

/** The body rows of the one table on screen (or inside `container`), as their cells' texts. */
export function tableRows(container?: HTMLElement): string[][] {
  const table = (container ? within(container) : screen).getByRole('table');
  return [...table.querySelectorAll('tbody tr')].map((row) =>
    within(row as HTMLElement)
      .getAllByRole('cell')
      .map((cell) => cell.textContent ?? ''),
  );
}

/** The heading row of the one table on screen (or inside `container`), as texts and classes. */
export function tableHeadings(container?: HTMLElement): [string, string][] {
  const table = (container ? within(container) : screen).getByRole('table');
  return within(table)
    .queryAllByRole('columnheader')
    .map((h) => [h.textContent ?? '', h.className]);
}

/**
 * For each test of the enclosing group, the named reads never answer, or fail with `error` once
 * `fail(true)` was called (the page then reports it on the console: `takeConsoleErrors`).
 */
export function useStalledReads(
  names: readonly (keyof DataStore)[],
  error = 'database is locked',
): { fail: (on: boolean) => void } {
  let failing = false;
  withFakeStore(() =>
    Object.fromEntries(names.map((name) => [name, () => (failing ? Promise.reject(error) : new Promise(() => {}))])),
  );
  return { fail: (on) => (failing = on) };
}

/** A promise answered from the test. */
export function deferred<T = void>() {
  let resolve!: (v: T) => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

/**
 * For the rest of the test, each call of the store's `name` is kept in `calls` and waits for
 * `release()` before it goes on to the real store: the page's write stays under way meanwhile.
 */
export function holdWrites(name: keyof DataStore): { calls: unknown[][]; release: () => void } {
  const { promise, resolve } = deferred();
  const calls: unknown[][] = [];
  const real = localStore[name] as (...args: unknown[]) => Promise<unknown>;
  const held = (...args: unknown[]) => {
    calls.push(args);
    return promise.then(() => real.apply(localStore, args));
  };
  replaceStoreForTests({ ...localStore, [name]: held });
  onTestFinished(() => replaceStoreForTests(null));
  return { calls, release: resolve };
}

/**
 * The local clock of each test of the enclosing group stands at `at` (only `Date`: timers run as
 * usual, so waiting for the page still works). `vi.setSystemTime` inside a test moves it.
 */
export function useClock(at: Date): void {
  beforeEach(() => {
    vi.useFakeTimers({ toFake: ['Date'] });
    vi.setSystemTime(at);
  });
  afterEach(() => vi.useRealTimers());
}

/**
 * Types `text`, which is not a number, into the number field `label` within `where`: it stays as
 * typed with the hint, the button `save` is disabled, and Enter in the field and a click on the
 * button are tried (the caller checks that they stored nothing). Gives the field.
 */
export async function typeUnreadableNumber(
  user: UserEvent,
  where: HTMLElement,
  label: string,
  text: string,
  save: string,
): Promise<HTMLElement> {
  const input = within(where).getByLabelText(label);
  await user.clear(input);
  await user.type(input, text);
  expect(input).toHaveValue(text);
  expect(input).toHaveAccessibleDescription(NUMBER_HINT);
  expect(within(where).getByRole('button', { name: save })).toBeDisabled();
  await user.type(input, '{Enter}');
  await user.click(within(where).getByRole('button', { name: save }));
  return input;
}
