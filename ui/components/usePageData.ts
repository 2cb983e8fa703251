import { useCallback, useEffect, useLayoutEffect, useRef, useState } from 'react';
import { startupMark, startupPainted } from './startupMarks';
import { errorText } from './errorText';
import type { Loaded, Reads, StartedLoad } from './startLoad';

export type { Loaded, Reads, StartedLoad } from './startLoad';

export interface WriteOptions<T> {
  /** After the write and the fresh load: closing the dialog, a saved mark... */
  done?: (result: T) => void;
  /** A failed write; without it the failure goes to the console and the page stays as it was. */
  failed?: (error: unknown) => void;
}

export interface PageData<R extends Reads> {
  /** Everything the last load answered, applied at once; null until the first load has answered. */
  data: Loaded<R> | null;
  /** Awaits `change`, then loads the page again, then calls `done`. A failed change loads nothing. */
  write<T>(change: () => Promise<T>, options?: WriteOptions<T>): Promise<void>;
  /** A write is under way: the page disables its saving buttons, so one click stores one record. */
  busy: boolean;
}

function report(what: string, error: unknown): void {
  console.error(`${what}: ${errorText(error)}`, error);
}

/**
 * Loads a page's data when it opens and after each of its writes. The reads of one load start
 * together and their answers are applied together; an answer that arrives after the page has
 * gone, or after a newer load started, is dropped. A failed load leaves the page as it was.
 * `onLoad` sees each load's answers as they are applied (a page resets its unsaved edits there).
 * `first`, when given, is the page's first load, started ahead: the page opens with its answers
 * when they are there already, else takes them when they come, in place of reading again (a
 * failed one is read again).
 */
export function usePageData<R extends Reads>(
  reads: R,
  onLoad?: (loaded: Loaded<R>) => void,
  first?: StartedLoad<R> | null,
): PageData<R> {
  const [ahead] = useState(() => first ?? null);
  const [data, setData] = useState<Loaded<R> | null>(() => ahead?.settled ?? null);
  const [writes, setWrites] = useState(0);
  const latest = useRef({ reads, onLoad });
  // Counts loads; the page going away counts too, so nothing answered before then is applied.
  const generation = useRef(0);

  useEffect(() => {
    latest.current = { reads, onLoad };
  });

  // The load started ahead, until a load has taken it.
  const pendingAhead = useRef(ahead);

  const load = useCallback(async () => {
    const mine = ++generation.current;
    const taken = pendingAhead.current;
    pendingAhead.current = null;
    const entries = Object.entries(latest.current.reads);
    startupMark('page data asked');
    try {
      const readAll = () =>
        Promise.all(entries.map(([, read]) => read())).then(
          (values) => Object.fromEntries(entries.map(([name], i) => [name, values[i]])) as Loaded<R>,
        );
      // A load started ahead that failed is read again, as the page would have read at opening.
      const answers = await (taken ? taken.answers.catch(readAll) : readAll());
      if (mine !== generation.current) return;
      latest.current.onLoad?.(answers);
      startupMark('page data answered');
      setData(answers);
    } catch (error) {
      if (mine === generation.current) report('Loading the page failed', error);
    }
    startupPainted('page data', true);
  }, []);

  // As the page is put in, not after the frame that shows it empty: the reads start a frame sooner.
  useLayoutEffect(() => {
    if (pendingAhead.current?.settled) {
      // The page opened with these answers; its load is done.
      const opened = pendingAhead.current.settled;
      pendingAhead.current = null;
      latest.current.onLoad?.(opened);
      startupMark('page data answered');
      startupPainted('page data', true);
    } else {
      void load();
    }
    return () => {
      // The load counter, not a node: going away must bump its latest value.
      // eslint-disable-next-line react-hooks/exhaustive-deps
      generation.current++;
    };
  }, [load]);

  const write = useCallback(
    async <T>(change: () => Promise<T>, options: WriteOptions<T> = {}) => {
      setWrites((n) => n + 1);
      try {
        let result: T;
        try {
          result = await change();
        } catch (error) {
          if (options.failed) options.failed(error);
          else report('Saving failed', error);
          return;
        }
        await load();
        options.done?.(result);
      } finally {
        setWrites((n) => n - 1);
      }
    },
    [load],
  );

  return { data, write, busy: writes > 0 };
}
