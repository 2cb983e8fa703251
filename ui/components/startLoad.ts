// A page's reads and a load of them started ahead of the page; nothing here needs React, so the
// start-up can send the first page's reads before the interface's libraries have run.

/** A page's reads, by name. Each is called afresh at every load. */
export type Reads = Record<string, () => Promise<unknown>>;
/** What one load answered, by the same names. */
export type Loaded<R extends Reads> = { [K in keyof R]: Awaited<ReturnType<R[K]>> };

/** A page's first load, started before the page is put in (`startLoad`); the page takes it over. */
export interface StartedLoad<R extends Reads> {
  answers: Promise<Loaded<R>>;
  /** What it answered, once it has; null before then and after a failure. */
  settled: Loaded<R> | null;
}

/**
 * Starts the reads of a page that is about to open, so that they are under way while its frame
 * and code get ready. A failure is reported by the page that takes the load, and by nobody else.
 */
export function startLoad<R extends Reads>(reads: R): StartedLoad<R> {
  const entries = Object.entries(reads);
  const answers = Promise.all(entries.map(([, read]) => read())).then(
    (values) => Object.fromEntries(entries.map(([name], i) => [name, values[i]])) as Loaded<R>,
  );
  const started: StartedLoad<R> = { answers, settled: null };
  answers.then(
    (loaded) => {
      started.settled = loaded;
    },
    () => {},
  );
  return started;
}
