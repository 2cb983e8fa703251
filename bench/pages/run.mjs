#!/usr/bin/env node
// Every page opened in the real app on ten years of records: the time from the navigation click to
// the page's data drawn, beside the time of that page's own data-store calls alone, in the same run.
// Prints figures and never fails on a time.
//
//   node bench/pages/run.mjs [opens] [page,...]   (default 15 opens of every page; from the
//                                                 repository root; pages by name, e.g. shows,taxes)
//
// Needs a tree built with the tests (cmake -DLARKSPAN_TESTS=ON). The ten-year data set is written
// by bench_dataset (fixed seed, ending today so that the Dashboard's year has invoices) once per
// day into build/bench/pages-data/ and copied into a fresh home for the run; the app's automation
// build is driven as the end-to-end tests drive it (tests/e2e/harness.ts: a private Xvfb display and
// session bus).
//
// How one open is timed, inside the page, as one executed script (no WebDriver round trip inside the
// figure): performance.now() at a DOM click on the sidebar entry (on the list's row for a detail
// page), then a MutationObserver (and image load events) until the page's data is in the document
// (its rows, its title, the receipts in view loaded), then the next frame and a task after it, so the
// figure holds the React render, the layout and the paint. "all in" is when the page stopped
// changing (the last mutation before 300 ms of quiet), for pages that draw a long list in parts.
// A page with receipts is then scrolled to its last one, and the time until the receipts in view
// are loaded and drawn is printed beside it (receipts out of view load as scrolling nears them).
//
// The data calls: while the page opens, its messages to the host are recorded (the page's channel
// object is wrapped for the duration). Then, with the page quiet, the same calls are made again from
// the page through the same `invoke`, the ones the page sent together with Promise.all, one group
// after another where the page waited for an answer before the next call (My Company's reads). The
// answers' sizes must equal the page's, so neither figure comes from a cache the other lacks.
// The opens and the data calls take turns, so a busy spell of the machine falls on both.
import { execFileSync } from 'node:child_process';
import { copyFileSync, existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, statSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const root = join(dirname(fileURLToPath(import.meta.url)), '../..');
const build = process.env.LARKSPAN_BUILD_DIR ?? join(root, 'build');
const opens = Math.max(3, Number(process.argv[2]) || 15);
const only = process.argv[3]?.split(',');

const require = createRequire(join(root, 'ui/package.json'));
const { runnerImport } = await import(pathToFileURL(require.resolve('vite')).href);
const { module: harness } = await runnerImport(join(root, 'tests/e2e/harness.ts'), {
  root: join(root, 'tests/e2e'),
  configFile: false,
  logLevel: 'error',
});

const loadavg = () => readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ');

// The data set: one per day (the Dashboard's year is today's), kept for the day's later runs.
function dataset() {
  const today = new Date();
  const end = `${today.getFullYear()}-${String(today.getMonth() + 1).padStart(2, '0')}-${String(today.getDate()).padStart(2, '0')}`;
  const dir = join(build, 'bench/pages-data', end);
  if (!existsSync(join(dir, 'done'))) {
    rmSync(join(build, 'bench/pages-data'), { recursive: true, force: true }); // an earlier day's
    mkdirSync(dir, { recursive: true });
    const started = Date.now();
    const out = execFileSync(join(build, 'bench/bench_dataset'), [dir, '--ten-years', '--end', end], { encoding: 'utf8' });
    console.log(`data set written in ${((Date.now() - started) / 1000).toFixed(1)} s: ${out.trim().split('\n')[0]}`);
    execFileSync('touch', [join(dir, 'done')]);
  }
  return dir;
}

function freshHome(data) {
  const home = mkdtempSync(join(tmpdir(), 'larkspan-pages-'));
  const config = join(home, '.config/com.larkspan.app');
  mkdirSync(config, { recursive: true });
  for (const f of readdirSync(data)) if (f.startsWith('larkspan.db')) copyFileSync(join(data, f), join(config, f));
  return { home, bytes: statSync(join(config, 'larkspan.db')).size };
}

// One open, in the page. Arguments: how to click, the page's name, what counts as its data drawn.
const OPEN_SCRIPT = `
  const [click, pageName, ready] = arguments;
  const done = arguments[arguments.length - 1];
  const main = document.querySelector('main.main');
  const channel = window.webkit.messageHandlers.larkspan;
  const send = channel.postMessage;
  const calls = [];
  channel.postMessage = function (text) {
    const call = { text, start: performance.now() };
    calls.push(call);
    const answer = send.call(channel, text);
    answer.then((reply) => { call.end = performance.now(); call.bytes = reply.length; }, () => { call.end = performance.now(); call.failed = true; });
    return answer;
  };
  const restore = () => { delete channel.postMessage; if (channel.postMessage !== send) channel.postMessage = send; };
  const drawn = () => {
    if (main.dataset.page !== pageName) return false;
    if (ready.rows && !main.querySelector('tbody tr')) return false;
    if (ready.title && !(main.querySelector('h1')?.textContent ?? '').startsWith(ready.title)) return false;
    if (ready.value && ![...main.querySelectorAll('input')].some((i) => i.value === ready.value)) return false;
    if (ready.images) {
      // Every image there, and those the main area shows loaded: the others load as scrolling
      // brings them near (timed on their own after the open).
      const images = [...main.querySelectorAll('img')];
      if (images.length < ready.images || !images.filter(inView).every((i) => i.complete && i.naturalWidth > 0)) return false;
    }
    return true;
  };
  const inView = (element) => {
    const box = main.getBoundingClientRect(), at = element.getBoundingClientRect();
    return at.bottom > box.top && at.top < box.bottom;
  };
  let t0 = 0, t1 = 0, last = 0, quiet = null, imagesInView = 0;
  const observer = new MutationObserver(() => {
    last = performance.now();
    check();
    clearTimeout(quiet);
    quiet = setTimeout(finish, 300);
  });
  const onLoad = () => check();
  function check() {
    if (t1 || !t0 || !drawn()) return;
    t1 = -1;
    imagesInView = [...main.querySelectorAll('img')].filter(inView).length;
    requestAnimationFrame(() => setTimeout(() => { t1 = performance.now(); clearTimeout(quiet); quiet = setTimeout(finish, 300); }, 0));
  }
  function finish() {
    if (t1 <= 0) { quiet = setTimeout(finish, 300); return; }
    observer.disconnect();
    main.removeEventListener('load', onLoad, true);
    restore();
    const rows = main.querySelectorAll('tbody tr').length;
    done({ ms: t1 - t0, allMs: Math.max(t1, last) - t0, rows, imagesInView, calls: calls.map((c) => ({ text: c.text, start: c.start - t0, end: c.end - t0, bytes: c.bytes, failed: c.failed })) });
  }
  observer.observe(main, { childList: true, subtree: true, attributes: true, characterData: true });
  main.addEventListener('load', onLoad, true);
  setTimeout(() => { if (t1 <= 0) { observer.disconnect(); restore(); done({ error: 'the page did not draw its data within 30 s' }); } }, 30000);
  const target = click.nav
    ? document.querySelector('[data-nav="' + click.nav + '"]')
    : [...document.querySelectorAll('main tbody tr')].find((r) => r.textContent.includes(click.row));
  if (!target) { restore(); observer.disconnect(); done({ error: 'nothing to click: ' + JSON.stringify(click) }); return; }
  t0 = performance.now();
  target.click();
`;

// Answers once the main area has not changed for 300 ms.
const SETTLED_SCRIPT = `
  const done = arguments[arguments.length - 1];
  const main = document.querySelector('main.main');
  let quiet = setTimeout(finish, 300);
  const observer = new MutationObserver(() => { clearTimeout(quiet); quiet = setTimeout(finish, 300); });
  observer.observe(main, { childList: true, subtree: true, attributes: true, characterData: true });
  function finish() { observer.disconnect(); done(true); }
`;

// With the page open, its last image scrolled into view: the time until every image then in view
// is loaded and the next frame (and a task after it) has run.
const SCROLL_SCRIPT = `
  const done = arguments[arguments.length - 1];
  const main = document.querySelector('main.main');
  const images = [...main.querySelectorAll('img')];
  const inView = (element) => {
    const box = main.getBoundingClientRect(), at = element.getBoundingClientRect();
    return at.bottom > box.top && at.top < box.bottom;
  };
  const t0 = performance.now();
  images.at(-1).scrollIntoView({ block: 'end' });
  let finished = false;
  const check = () => {
    if (finished) return;
    const shown = images.filter(inView);
    if (!shown.every((i) => i.complete && i.naturalWidth > 0)) return;
    finished = true;
    requestAnimationFrame(() => setTimeout(() => { main.removeEventListener('load', check, true); main.scrollTop = 0; done({ ms: performance.now() - t0, images: shown.length }); }, 0));
  };
  main.addEventListener('load', check, true);
  requestAnimationFrame(check);
  setTimeout(() => { if (!finished) { finished = true; done({ error: 'the images in view did not load within 30 s' }); } }, 30000);
`;

// The page's recorded calls made again, group after group, each group with Promise.all.
const CALLS_SCRIPT = `
  const [groups] = arguments;
  const done = arguments[arguments.length - 1];
  const ipc = window.__LARKSPAN_IPC__;
  (async () => {
    const answers = [];
    const t0 = performance.now();
    for (const group of groups) answers.push(...(await Promise.all(group.map((m) => ipc.invoke(m.cmd, m.args, { headers: m.headers })))));
    const ms = performance.now() - t0;
    done({ ms, bytes: answers.map((a) => JSON.stringify(a ?? null).length) });
  })().catch((e) => done({ error: String(e && e.stack || e) }));
`;

// The page's messages in groups: a call joins the group under way unless it started after an
// answer of that group had arrived (the page waited for it).
function groupsOf(calls) {
  const groups = [];
  let current = null;
  for (const c of [...calls].sort((a, b) => a.start - b.start)) {
    if (!current || c.start >= Math.min(...current.map((x) => x.end))) groups.push((current = []));
    current.push(c);
  }
  return groups;
}

function stats(values) {
  const s = [...values].sort((a, b) => a - b);
  return { median: s[Math.floor((s.length - 1) / 2)] / 2 + s[Math.ceil((s.length - 1) / 2)] / 2, min: s[0], max: s.at(-1) };
}
const ms = (v) => (v < 10 ? v.toFixed(1) : v.toFixed(0));
const range = (st) => `${ms(st.median)} (${ms(st.min)}–${ms(st.max)})`;

const data = dataset();
const { home, bytes: dbBytes } = freshHome(data);
const app = await harness.launchApp({ home });
const results = [];
try {
  await app.open();
  await app.find('[data-nav="dashboard"]');
  await app.find('main.main[data-page="dashboard"] tbody tr', 60_000);

  // The records the detail pages open, picked by what they hold.
  const [show] = await app.select(
    `SELECT s.id, s.name FROM shows s
     WHERE (SELECT count(*) FROM shifts d WHERE d.show_id = s.id) = 31
       AND (SELECT count(*) FROM expenses e WHERE e.show_id = s.id AND e.receipt_data <> '') = 20
     ORDER BY s.created_at DESC, s.id DESC LIMIT 1`);
  const [invoice] = await app.select(
    `SELECT i.id, i.invoice_number FROM invoices i
     WHERE (SELECT count(*) FROM invoice_line_items l WHERE l.invoice_id = i.id) = 40
     ORDER BY i.created_at DESC, i.id DESC LIMIT 1`);
  if (!show || !invoice) throw new Error('the data set holds no show with 31 days and 20 receipts, or no invoice of 40 lines');
  const counts = (await app.select(
    `SELECT (SELECT count(*) FROM shows) AS shows, (SELECT count(*) FROM invoices) AS invoices,
            (SELECT count(*) FROM shifts) AS days, (SELECT count(*) FROM invoice_line_items) AS lines`))[0];
  console.log(
    `ten years: ${counts.shows} shows, ${counts.days} days, ${counts.invoices} invoices, ${counts.lines} lines ` +
      `(${(dbBytes / 1e6).toFixed(0)} MB); show "${show.name}" (31 days, 20 receipts), invoice ${invoice.invoice_number} (40 lines)`,
  );

  // Each page is opened from a page of few records, or from its list for a detail page.
  const pages = [
    { label: 'Dashboard', name: 'dashboard', from: 'clients', click: { nav: 'dashboard' }, ready: { rows: true } },
    { label: 'Shows', name: 'shows', from: 'clients', click: { nav: 'shows' }, ready: { rows: true } },
    { label: 'Show detail (31 days, 20 receipts)', name: 'showDetail', from: 'shows', click: { row: show.name },
      ready: { rows: true, title: show.name, images: 20 } },
    { label: 'Invoices', name: 'invoices', from: 'clients', click: { nav: 'invoices' }, ready: { rows: true } },
    { label: 'Invoice detail (40 lines)', name: 'invoiceDetail', from: 'invoices', click: { row: invoice.invoice_number },
      ready: { rows: true, title: invoice.invoice_number } },
    { label: 'Clients', name: 'clients', from: 'roles', click: { nav: 'clients' }, ready: { rows: true } },
    { label: 'Roles & Rates', name: 'roles', from: 'clients', click: { nav: 'roles' }, ready: { rows: true } },
    { label: 'Taxes', name: 'taxes', from: 'clients', click: { nav: 'taxes' }, ready: { rows: true } },
    { label: 'My Company', name: 'settings', from: 'clients', click: { nav: 'settings' }, ready: { value: 'Sam Rivera Audio' } },
  ];
  // The clock's step: performance.now() is coarsened in web pages.
  const step = await app.execute(`let last = performance.now(), step = Infinity;
    for (let i = 0; i < 2e6; i++) { const now = performance.now(); if (now > last) { step = Math.min(step, now - last); last = now; } }
    return step === Infinity ? null : step;`);

  // The floor under every page figure: a page's data is drawn at a frame, so no open is shorter than
  // its reads and then the wait for the next frame (and a task after it), measured on the idle page.
  const frames = await app.executeAsync(`const done = arguments[arguments.length - 1]; const out = [];
    const one = () => { const t0 = performance.now();
      requestAnimationFrame(() => setTimeout(() => { out.push(performance.now() - t0); if (out.length < 60) setTimeout(one, (out.length * 7) % 17); else done(out); }, 0)); };
    one();`);
  const frame = stats(frames);

  for (const page of pages) {
    if (only && !only.includes(page.name)) continue;
    const loadBefore = loadavg();
    const pageMs = [], allMs = [], dataMs = [], rows = [], sent = [], answered = [], scrollMs = [];
    let imagesShown = '';
    let messages = null;
    // One open first that is not counted: the page's code loads on its first showing.
    for (let i = 0; i <= opens; i++) {
      await app.openPage(page.from);
      if (page.click.row) await app.rowWith(page.click.row);
      await app.executeAsync(SETTLED_SCRIPT); // a long list drawn whole, as a user who waited sees it
      const open = await app.executeAsync(OPEN_SCRIPT, page.click, page.name, page.ready);
      if (open.error) throw new Error(`${page.label}: ${open.error}`);
      const reads = open.calls.filter((c) => c.start < open.ms);
      if (reads.some((c) => c.failed)) throw new Error(`${page.label}: a read of the page failed`);
      const groups = groupsOf(reads).map((g) => g.map((c) => JSON.parse(c.text)));
      const calls = await app.executeAsync(CALLS_SCRIPT, groups);
      if (calls.error) throw new Error(`${page.label}: ${calls.error}`);
      // The same answers: the page's replies (the host's JSON text, in its envelope) and the calls'
      // (the parsed answer written again) differ only by the envelope and the spelling of numbers.
      const pageBytes = reads.map((c) => c.bytes);
      if (pageBytes.length !== calls.bytes.length) throw new Error(`${page.label}: the calls answered ${calls.bytes.length} times, the page's ${pageBytes.length}`);
      pageBytes.forEach((b, k) => {
        if (Math.abs(b - calls.bytes[k]) > 64 + b * 0.05) throw new Error(`${page.label}: call ${k} answered ${calls.bytes[k]} bytes, the page's ${b}`);
      });
      let scrolled = null;
      if (page.ready.images) {
        scrolled = await app.executeAsync(SCROLL_SCRIPT);
        if (scrolled.error) throw new Error(`${page.label}: ${scrolled.error}`);
      }
      if (i === 0) continue;
      if (scrolled) {
        scrollMs.push(scrolled.ms);
        imagesShown = `${open.imagesInView} of its images in view when drawn, ${scrolled.images} when scrolled to the last`;
      }
      pageMs.push(open.ms);
      allMs.push(open.allMs);
      dataMs.push(calls.ms);
      rows.push(open.rows);
      sent.push(Math.min(...reads.map((c) => c.start)));
      answered.push(Math.max(...reads.map((c) => c.end)));
      messages ??= { groups: groups.map((g) => g.map((m) => m.cmd.replace('plugin:sql|', '') + (m.args.query ? ' ' + m.args.query.split(/\s+/).slice(0, 4).join(' ') : ''))), bytes: pageBytes.reduce((a, b) => a + b, 0) };
    }
    const p = stats(pageMs), a = stats(allMs), d = stats(dataMs);
    results.push({ page, p, a, d, sent: stats(sent), answered: stats(answered), rows: stats(rows).max, messages, load: `${loadBefore} → ${loadavg()}` });
    console.log(`  ${page.label}: page ${range(p)} ms, data calls ${range(d)} ms, ${(p.median / d.median).toFixed(2)}×`);
    if (scrollMs.length) console.log(`  ${page.label}: ${imagesShown}; scrolled to the last, its images in view loaded and drawn in ${range(stats(scrollMs))} ms`);
  }
  console.log();
  console.log(`${opens} opens per page after one not counted; median (min–max) in ms; page clock step ${step === null ? '?' : `${(step * 1000).toFixed(0)} us`}`);
  const w = Math.max(...results.map((r) => r.page.label.length));
  console.log(`${'page'.padEnd(w)}  ${'click → data drawn'.padEnd(20)} ${'all in'.padEnd(18)} ${'its data calls'.padEnd(18)} ratio  rows  answers  load (1 5 15 min)`);
  for (const r of results) {
    const ok = r.p.median <= 100 && r.p.median <= 1.5 * r.d.median;
    console.log(
      `${r.page.label.padEnd(w)}  ${range(r.p).padEnd(20)} ${range(r.a).padEnd(18)} ${range(r.d).padEnd(18)} ` +
        `${(r.p.median / r.d.median).toFixed(2).padStart(5)}${ok ? ' ' : '!'} ${String(r.rows).padStart(5)} ` +
        `${(r.messages.bytes / 1e3).toFixed(0).padStart(6)} kB  ${r.load}`,
    );
  }
  console.log(`(! = over 100 ms or over 1.5× its data calls)`);
  console.log(`one frame on the idle page (from a moment to the next frame and a task after it): ${range(frame)} ms; each page's figure ` +
    `over its data calls and that frame: ${results.map((r) => `${r.page.name} ${(r.p.median / (r.d.median + frame.median)).toFixed(2)}×`).join(', ')}`);
  console.log();
  console.log('Where an open\'s time goes (medians, ms after the click): the page sends its first read, its last read is answered, the data is drawn');
  for (const r of results) {
    console.log(`${r.page.label.padEnd(w)}  sent ${ms(r.sent.median).padStart(5)}  answered ${ms(r.answered.median).padStart(5)}  drawn ${ms(r.p.median).padStart(5)}  (render and paint after the answers: ${ms(r.p.median - r.answered.median)})`);
  }
  for (const r of results) {
    console.log(`${r.page.label} (opened from ${r.page.from}): ${r.messages.groups.map((g) => `[${g.join('; ')}]`).join(' then ')}`);
    // A page cannot draw its data before its reads have answered.
    if (r.p.median < r.d.median * 0.8) console.error(`warning: ${r.page.label} drew faster than its own reads answered; these figures are not physical`);
    if (step !== null && r.d.median < 2 * step) console.error(`warning: ${r.page.label}'s data calls took under two steps of the page's clock; their figure is the clock's, not theirs`);
  }
} finally {
  await app.stop();
  harness.removeHome(home);
}
