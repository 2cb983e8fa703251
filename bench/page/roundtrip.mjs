#!/usr/bin/env node
// The router's round trip from the page: a one-row "plugin:sql|select" called from the real app's
// page (message channel, router, SQL layer, answer) beside the same select on the plain SQLite C
// API, measured in the same run; then large answers of about 100 kB, 1 MB and 7 MB (a show's
// expenses with receipt images, as "listExpenses" reads them) from the page, each beside the bare
// channel serving the same bytes (WebKit's message handler, and a URI-scheme handler to fetch()).
// Prints figures and never fails on a time.
//
//   node bench/page/roundtrip.mjs [calls] [large calls]     (default 2000 and 24; from the repository root)
//
// Needs a tree built with the tests (cmake -DLARKSPAN_TESTS=ON): the app's automation build,
// which differs from the product only in letting WebKitWebDriver create its window, is driven as
// the end-to-end tests drive it (tests/e2e/harness.ts, on a private Xvfb display and session bus
// with a temporary home). The page times its own calls with performance.now(): batches of calls
// made one after another, each awaited, so one batch's time over its calls is one round trip.
// In the same run: bench/sql_roundtrip, the router in-process and the raw C API; and
// bench_channel_floor, WebKit's message channel alone in a bare window (page/channel_floor.cpp).
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { loadavg, tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const root = join(dirname(fileURLToPath(import.meta.url)), '../..');
const build = process.env.LARKSPAN_BUILD_DIR ?? join(root, 'build');
const calls = Math.max(100, Number(process.argv[2]) || 2000);
const BATCH = 100;
const ROUNDS = 4;
const largeCalls = Math.max(ROUNDS, Number(process.argv[3]) || 24);

// Large answers: one show per size, its receipts' texts together about that size.
const SIZES = [
  { name: '100 kB', rows: 1, bytes: 100_000 },
  { name: '1 MB', rows: 3, bytes: 1_000_000 },
  { name: '7 MB', rows: 20, bytes: 7_200_000 },
];
const EXPENSES = 'SELECT * FROM expenses WHERE show_id=$1 ORDER BY expense_date, id';

// Each large call timed alone; the answer's text is handed back once, for the floor to serve.
const LARGE_SCRIPT = `
  const [query, showId, calls, wantText] = arguments;
  const done = arguments[arguments.length - 1];
  const ipc = window.__LARKSPAN_IPC__;
  const select = () => ipc.invoke('plugin:sql|select', { db: 'sqlite:larkspan.db', query, values: [showId] });
  (async () => {
    const rows = await select();
    const perCall = [];
    for (let i = 0; i < calls; i++) {
      const t0 = performance.now();
      await select();
      perCall.push(performance.now() - t0);
    }
    done({ perCall, text: wantText ? JSON.stringify({ ok: true, value: rows }) : undefined });
  })().catch((e) => done({ error: String(e && e.stack || e) }));
`;

const require = createRequire(join(root, 'ui/package.json'));
const { runnerImport } = await import(pathToFileURL(require.resolve('vite')).href);
const { module: harness } = await runnerImport(join(root, 'tests/e2e/harness.ts'), {
  root: join(root, 'tests/e2e'),
  configFile: false,
  logLevel: 'error',
});

// The page's side: every call awaited before the next, timed in batches.
const PAGE_SCRIPT = `
  const [query, batch, batches] = arguments;
  const done = arguments[arguments.length - 1];
  const ipc = window.__LARKSPAN_IPC__;
  const db = 'sqlite:larkspan.db';
  const select = () => ipc.invoke('plugin:sql|select', { db, query, values: [1] });
  const refused = () => ipc.invoke('plugin:bench|nothing', {}).then(() => { throw new Error('answered'); }, () => {});
  (async () => {
    await ipc.invoke('plugin:sql|load', { db });
    const rows = await select();
    if (rows.length !== 1 || rows[0].company !== 'Acme Live Productions') throw new Error('unexpected rows: ' + JSON.stringify(rows));
    // The clock's step: performance.now() is coarsened in web pages.
    let step = Infinity;
    for (let i = 0, last = performance.now(); i < 200000 && step === Infinity; i++) {
      const now = performance.now();
      if (now > last) step = now - last;
    }
    const timed = async (call) => {
      for (let i = 0; i < batch; i++) await call(); // warm
      const perCall = [];
      for (let b = 0; b < batches; b++) {
        const t0 = performance.now();
        for (let i = 0; i < batch; i++) await call();
        perCall.push((performance.now() - t0) / batch);
      }
      return perCall;
    };
    const selects = await timed(select);
    const refusals = await timed(refused);
    done({ step, selects, refusals });
  })().catch((e) => done({ error: String(e && e.stack || e) }));
`;

const QUERY = 'SELECT id, company, email, city, archived, created_at FROM clients WHERE id = $1';

function stats(values) {
  const s = [...values].sort((a, b) => a - b);
  const at = (q) => s[Math.round(q * (s.length - 1))];
  return { median: at(0.5), p10: at(0.1), p90: at(0.9) };
}
const us = (ms) => `${(ms * 1000).toFixed(1)} us`;

const app = await harness.launchApp();
let page;
let channel;
try {
  await app.open();
  await app.find('.sidebar');
  const seeded = await app.invoke('plugin:sql|execute', {
    db: 'sqlite:larkspan.db',
    query: 'INSERT INTO clients (company, email, city) VALUES ($1, $2, $3)',
    values: ['Acme Live Productions', 'ap@acme.test', 'Nashville'],
  });
  if (!seeded.ok) throw new Error(`could not add the client: ${seeded.error}`);
  // The page and its floor take turns, so that a busy spell of the machine falls on both.
  page = { selects: [], refusals: [] };
  channel = { perCall: [] };
  const batches = Math.max(1, Math.ceil(calls / BATCH / ROUNDS));
  for (let round = 0; round < ROUNDS; round++) {
    const part = await app.executeAsync(PAGE_SCRIPT, QUERY, BATCH, batches);
    if (part.error) throw new Error(part.error);
    page.step = part.step;
    page.selects.push(...part.selects);
    page.refusals.push(...part.refusals);
    // The floor, on the same display and bus: WebKit's channel with an answer made at once.
    const floorOut = execFileSync(join(build, 'bench/bench_channel_floor'), [String(batches * BATCH)], {
      env: app.env,
      encoding: 'utf8',
      timeout: 120_000,
    });
    const floor = JSON.parse(floorOut.trim().split('\n').at(-1));
    if (floor.error) throw new Error(`channel floor: ${floor.error}`);
    channel.perCall.push(...floor.perCall);
  }

  // Large answers, the page and the bare channel in turns.
  const dir = mkdtempSync(join(tmpdir(), 'lark-roundtrip-'));
  try {
    for (const size of SIZES) {
      const show = await app.invoke('plugin:sql|execute', {
        db: 'sqlite:larkspan.db',
        query: 'INSERT INTO shows (client_id, name) VALUES (1, $1)',
        values: [size.name],
      });
      if (!show.ok) throw new Error(`could not add the show: ${show.error}`);
      const showId = show.value[1];
      const receipt = Math.floor(size.bytes / size.rows) - 200;
      for (let r = 0; r < size.rows; r++) {
        const added = await app.invoke('plugin:sql|execute', {
          db: 'sqlite:larkspan.db',
          query:
            'INSERT INTO expenses (show_id, category, note, amount, expense_date, receipt_data) ' +
            "VALUES ($1, 'meals', 'Receipt', 12.5, '2026-03-0' || $2, " +
            "'data:image/jpeg;base64,' || substr(hex(randomblob($3)), 1, $4))",
          values: [showId, (r % 9) + 1, Math.floor(receipt / 2) + 1, receipt - 23],
        });
        if (!added.ok) throw new Error(`could not add the expense: ${added.error}`);
      }
      const file = join(dir, `answer-${size.rows}.json`);
      const figures = { app: [], message: [], scheme: [], loads: [] };
      const turn = Math.ceil(largeCalls / ROUNDS);
      for (let round = 0; round < ROUNDS; round++) {
        figures.loads.push(loadavg()[0]);
        const part = await app.executeAsync(LARGE_SCRIPT, EXPENSES, showId, turn, round === 0);
        if (part.error) throw new Error(part.error);
        if (round === 0) {
          writeFileSync(file, part.text);
          size.answerBytes = Buffer.byteLength(part.text);
        }
        figures.app.push(...part.perCall);
        const out = execFileSync(join(build, 'bench/bench_channel_floor'), ['--answer', file, String(turn)], {
          env: app.env,
          encoding: 'utf8',
          timeout: 300_000,
        });
        const floor = JSON.parse(out.trim().split('\n').at(-1));
        if (floor.error) throw new Error(`channel floor: ${floor.error}`);
        figures.message.push(...floor.message);
        figures.scheme.push(...floor.scheme);
      }
      size.figures = figures;
    }
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
} finally {
  await app.stop();
  harness.removeHome(app.home);
}

// The same select through the router in-process and on the plain C API, in the same run.
const raw = execFileSync(join(build, 'bench/sql_roundtrip'), [String(calls), '--json'], { encoding: 'utf8' });
const c = JSON.parse(raw.trim().split('\n').at(-1));

const sel = stats(page.selects);
const ref = stats(page.refusals);
const bare = stats(channel.perCall);
// A round trip through two processes cannot be faster than the statement it runs.
const physical = sel.median > c.raw_kept_median_us / 1000;
console.log(
  `one-row select from the page, ${page.selects.length} batches of ${BATCH} calls in ${ROUNDS} turns with the floor ` +
    `(page clock step ${us(page.step)})`,
);
console.log(`page → router → SQL layer → page   median ${us(sel.median)} per call (batches p10 ${us(sel.p10)}, p90 ${us(sel.p90)})`);
console.log(`page → router, refused, → page     median ${us(ref.median)} per call (the channel and the permission check alone)`);
console.log(`WebKit's channel alone, bare window median ${us(bare.median)} per call (the same bytes each way, answered at once)`);
console.log(`router in-process (plugin:sql|select) median ${c.routed_median_us.toFixed(1)} us`);
console.log(`plain SQLite C API, statement kept    median ${c.raw_kept_median_us.toFixed(1)} us; prepared each time ${c.raw_fresh_median_us.toFixed(1)} us`);
console.log(
  `ratio, page round trip to the plain C API: ${(sel.median / (c.raw_kept_median_us / 1000)).toFixed(0)}× ` +
    `(to a statement prepared each time: ${(sel.median / (c.raw_fresh_median_us / 1000)).toFixed(0)}×); ` +
    `to WebKit's channel alone: ${(sel.median / bare.median).toFixed(2)}×`,
);
if (!physical) console.error('warning: the page round trip came out faster than the bare statement; these figures are not physical');
// A refused call does all the floor does and more, so a floor above it is no bound in this run.
if (bare.median > ref.median) {
  console.error(
    "note: WebKit's bare channel came out slower than the app's refused call, which does more: in this run the " +
      'channel floor is within the noise of the machine and bounds nothing; the app window is driven by ' +
      'WebKitWebDriver and the floor window is not.',
  );
}

// Large answers: the page's figure beside the bare channel's for the same bytes, in the same run.
const ms = (v) => `${v.toFixed(1)} ms`;
console.log(`\nlarge answers ("listExpenses" of a show with receipts), ${largeCalls} calls each, each timed alone, in ${ROUNDS} turns with the floor`);
const hostShare = c.answers ?? [];
SIZES.forEach((size, i) => {
  const f = size.figures;
  const app = stats(f.app).median;
  const message = stats(f.message).median;
  const scheme = stats(f.scheme).median;
  const floor = Math.min(message, scheme);
  const host = hostShare[i] ? ` host's share in-process ${ms(hostShare[i].host_median_us / 1000)} (floor ${ms(hostShare[i].floor_median_us / 1000)})` : '';
  console.log(
    `${size.name.padEnd(7)} ${(size.answerBytes / 1e6).toFixed(2)} MB  app ${ms(app)}   bare message handler ${ms(message)}, ` +
      `bare scheme handler ${ms(scheme)}   ratio ${(app / floor).toFixed(2)}× the faster floor ` +
      `(load ${Math.min(...f.loads).toFixed(1)}–${Math.max(...f.loads).toFixed(1)});${host}`,
  );
  // The floor does less than the app for the same bytes; a floor above the app's figure bounds nothing.
  if (floor > app) {
    console.error(
      `note: for ${size.name} the bare channel came out slower than the app, which does more: in this run that ` +
        'floor is within the noise of the machine and bounds nothing.',
    );
  }
});
