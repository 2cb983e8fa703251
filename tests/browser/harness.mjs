// The built interface in a real browser: Debian's Chromium driven by playwright-core, the page
// served over HTTP from 127.0.0.1, talking to the hosted stand-in (tests/hosted/standin.mjs) on
// the real PostgreSQL server of tests/hosted/postgres.mjs.
//
// The interface is the one the hosted-variant build made for the stand-in
// (BUILD/hosted-variant/ui-dist, with the stand-in's address in BUILD/hosted-variant/standin.json).
//
//   const world = await startWorld();            // database, stand-in, page server, browser
//   const page = await world.newPage();           // a fresh page (its own storage)
//   await page.goto(world.appUrl);
//   await world.stop();                           // closes everything it started
import { createReadStream, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, statSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { dirname, extname, join, normalize, resolve, sep } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { startPostgres } from '../hosted/postgres.mjs';
import { startStandIn } from '../hosted/standin.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const buildDir = resolve(process.env.LARKSPAN_BUILD_DIR ?? join(here, '../../build'));
const variantDir = process.env.LARKSPAN_HOSTED_VARIANT_DIR ?? join(buildDir, 'hosted-variant');
export const artifactsDir = join(process.env.LARKSPAN_ARTIFACTS ?? join(here, '../../artifacts'), 'browser');

const CHROMIUM = process.env.LARKSPAN_CHROMIUM ?? '/usr/bin/chromium';
const CHROMIUM_FLAGS = [
  '--headless',
  '--no-sandbox',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
];

const TYPES = { '.html': 'text/html; charset=utf-8', '.js': 'text/javascript', '.css': 'text/css', '.svg': 'image/svg+xml', '.png': 'image/png' };

/** Serves a folder's files, and nothing outside it, on 127.0.0.1 (a free port). */
async function serveFolder(root) {
  const server = createServer((req, res) => {
    const path = decodeURIComponent(new URL(req.url ?? '/', 'http://x').pathname);
    const file = normalize(join(root, path.endsWith('/') ? `${path}index.html` : path));
    if (!file.startsWith(root + sep) || !existsSync(file) || !statSync(file).isFile()) {
      res.writeHead(404).end();
      return;
    }
    res.writeHead(200, { 'Content-Type': TYPES[extname(file)] ?? 'application/octet-stream', 'Cache-Control': 'no-store' });
    createReadStream(file).pipe(res);
  });
  await new Promise((ok, fail) => {
    server.once('error', fail);
    server.listen(0, '127.0.0.1', ok);
  });
  return {
    url: `http://127.0.0.1:${server.address().port}`,
    close: () =>
      new Promise((ok) => {
        server.closeAllConnections();
        server.close(() => ok());
      }),
  };
}

export async function startWorld() {
  const dist = join(variantDir, 'ui-dist');
  if (!existsSync(join(dist, 'index.html'))) throw new Error(`no browser build at ${dist}: build the hosted variant first`);
  const { url, key } = JSON.parse(readFileSync(join(variantDir, 'standin.json'), 'utf8'));
  const stops = [];
  const stop = async () => {
    for (const fn of stops.reverse()) await fn().catch((err) => console.error('cleanup failed', err));
    stops.length = 0;
  };
  try {
    const postgres = await startPostgres();
    stops.push(() => postgres.stop());
    const service = await startStandIn({
      port: Number(new URL(url).port),
      key,
      database: { host: postgres.host, port: postgres.port, user: postgres.user, database: postgres.database },
    });
    stops.push(() => service.close());
    const site = await serveFolder(resolve(dist));
    stops.push(() => site.close());
    const profileDir = mkdtempSync(join(tmpdir(), 'larkspan-chromium-'));
    stops.push(async () => rmSync(profileDir, { recursive: true, force: true }));
    const context = await chromium.launchPersistentContext(profileDir, {
      executablePath: CHROMIUM,
      headless: true,
      args: CHROMIUM_FLAGS,
      viewport: { width: 1280, height: 820 },
    });
    stops.push(() => context.close()); // runs before the folder's removal: the list is undone backwards
    const errors = [];
    context.on('weberror', (e) => errors.push(String(e.error())));
    return {
      service,
      postgres,
      appUrl: `${site.url}/index.html`,
      /** Uncaught errors of any page so far. */
      errors,
      /** A page whose web storage starts empty. */
      async newPage() {
        await context.clearCookies();
        const page = context.pages()[0] ?? (await context.newPage());
        await page.goto(`${site.url}/index.html`);
        await page.evaluate(() => {
          localStorage.clear();
          sessionStorage.clear();
        });
        return page;
      },
      async screenshot(page, name) {
        mkdirSync(artifactsDir, { recursive: true });
        await page.screenshot({ path: join(artifactsDir, `${name}.png`) });
      },
      stop,
    };
  } catch (err) {
    await stop();
    throw err;
  }
}
