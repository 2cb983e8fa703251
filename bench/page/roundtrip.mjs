#!/usr/bin/env node
// The router's round trip from the page: a one-row "plugin:sql|select" called from the real app's
// page (message channel, router, SQL layer, answer) beside the same select on the plain SQLite C
// API, measured in the same run. Prints figures and never fails on a time.
//
//   node bench/page/roundtrip.mjs [calls]     (default 2000; from the repository root)
//
// Needs a tree built with the tests (cmake -DLARKSPAN_TESTS=ON): the app's automation build,
// which differs from the product only in letting WebKitWebDriver create its window, is driven as
// the end-to-end tests drive it (tests/e2e/harness.ts, on a private Xvfb display and session bus
// with a temporary home). The page times its own calls with performance.now(): batches of calls
// made one after another, each awaited, so one batch's time over its calls is one round trip.
// In the same run: bench/sql_roundtrip, the router in-process and the raw C API; and
// bench_channel_floor, WebKit's message channel alone in a bare window (page/channel_floor.cpp).
import { execFileSync } from 'node:child_process';
import { createRequire } from 'node:module';
import { dirname, join } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const root = join(dirname(fileURLToPath(import.meta.url)), '../..');
const build = process.env.LARKSPAN_BUILD_DIR ?? join(root, 'build');
const calls = Math.max(100, Number(process.argv[2]) || 2000);
const BATCH = 100;
const ROUNDS = 4;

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
