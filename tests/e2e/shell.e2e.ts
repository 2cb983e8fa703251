// The desktop window itself: size limits, the served page and its policy, the router, the
// opener and the native confirmation box.

import { createServer, type Server } from 'node:http';
import { spawnSync } from 'node:child_process';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { launchApp, removeHome, screenshotOnFailure, waitFor, type App } from './harness';

describe('desktop window', () => {
  let app: App;
  let server: Server;
  let port = 0;
  const hits: string[] = [];
  screenshotOnFailure(() => app);

  beforeAll(async () => {
    // A loopback server the page must not reach: the policy allows no foreign origin.
    server = createServer((req, res) => {
      hits.push(req.url ?? '');
      res.setHeader('Access-Control-Allow-Origin', '*');
      res.end('reached');
    });
    await new Promise<void>((r) => server.listen(0, '127.0.0.1', r));
    port = (server.address() as { port: number }).port;
    app = await launchApp();
    await app.open();
    await app.find('#root > *');
  });

  afterAll(async () => {
    await app?.stop();
    if (app) removeHome(app.home);
    server?.close();
  });

  it('opens "main" titled Larkspan at 1280 × 820 and never below 980 × 640', async () => {
    expect(await app.title()).toBe('Larkspan');
    const win = app.xdo(['search', '--name', '^Larkspan$'])[0];
    const hints = spawnSync('xprop', ['-id', win, 'WM_NORMAL_HINTS'], { env: app.env, encoding: 'utf8' }).stdout;
    expect(hints).toContain('program specified minimum size: 980 by 640');
    expect(hints).not.toContain('maximum size');
    expect(await app.rect()).toMatchObject({ width: 1280, height: 820 });
    expect(await app.setRect({ width: 600, height: 400 })).toMatchObject({ width: 980, height: 640 });
    expect(await app.setRect({ width: 1500, height: 950 })).toMatchObject({ width: 1500, height: 950 });
    await app.setRect({ width: 1280, height: 820 });
  });

  it('renders the interface', async () => {
    expect(await app.execute('return document.documentElement.lang')).toBe('en');
    expect(await app.execute('return getComputedStyle(document.body).backgroundColor')).toBe('rgb(15, 17, 21)');
    await app.screenshot('window-first-page');
  });

  it('answers page calls through the router', async () => {
    expect(await app.invoke('plugin:opener|open_url', { url: 'file:///etc/passwd' })).toEqual({
      ok: false,
      error: 'Not allowed to open url file:///etc/passwd',
    });
    const refused = await app.invoke('plugin:fs|remove', { path: '/tmp/x' });
    expect(refused.ok).toBe(false);
    expect(String(refused.error)).toContain('plugin:fs|remove not allowed');
    expect(await app.invoke('no_such_command')).toEqual({ ok: false, error: 'Command no_such_command not found' });
  });

  it('runs the boot-error handler but refuses an inline script without a recorded hash', async () => {
    const result = await app.executeAsync<{ ran: boolean; violation: string }>(`
      const done = arguments[arguments.length - 1];
      let violation = '';
      document.addEventListener('securitypolicyviolation', (e) => { violation = e.violatedDirective; }, { once: true });
      const s = document.createElement('script');
      s.textContent = 'window.__unhashedRan = true;';
      document.body.appendChild(s);
      setTimeout(() => done({ ran: window.__unhashedRan === true, violation }), 50);`);
    expect(result.ran).toBe(false);
    expect(result.violation).toMatch(/^script-src/);

    // The handler was allowed when the page loaded: with an empty root, an error event shows the card.
    const card = await app.execute<string>(`
      const root = document.getElementById('root');
      const saved = [...root.childNodes];
      root.replaceChildren();
      window.dispatchEvent(new ErrorEvent('error', { message: '<b>bad</b> thing' }));
      const text = root.innerText;
      const markup = root.querySelector('b') !== null;
      root.replaceChildren(...saved);
      return JSON.stringify({ text, markup });`);
    const parsed = JSON.parse(card);
    expect(parsed.text).toContain('Something went wrong loading Larkspan');
    expect(parsed.text).toContain('Details: <b>bad</b> thing');
    expect(parsed.markup).toBe(false);
  });

  it('refuses fetches to foreign origins and remote images', async () => {
    const outcome = await app.executeAsync<{ fetch: string; image: string }>(
      `
      const done = arguments[arguments.length - 1];
      const port = arguments[0];
      const fetched = fetch('http://127.0.0.1:' + port + '/fetch').then(() => 'loaded', () => 'refused');
      const image = new Promise((r) => {
        const img = new Image();
        img.onload = () => r('loaded');
        img.onerror = () => r('refused');
        img.src = 'http://127.0.0.1:' + port + '/image.png';
      });
      Promise.all([fetched, image]).then(([f, i]) => done({ fetch: f, image: i }));`,
      port,
    );
    expect(outcome).toEqual({ fetch: 'refused', image: 'refused' });
    expect(hits).toEqual([]);
  });

  it('hands a new-window https link to the system and stays on its page', async () => {
    const before = await app.execute<string>('return location.href');
    await app.execute(`
      const a = document.createElement('a');
      a.id = 'external-link'; a.href = 'https://example.com/pay?invoice=INV-0001'; a.target = '_blank';
      a.textContent = 'Pay'; document.body.appendChild(a);`);
    await app.click('#external-link');
    await waitFor('the system handler to receive the address', () => app.openedUrls().length > 0);
    expect(app.openedUrls()).toEqual(['https://example.com/pay?invoice=INV-0001']);
    expect(await app.execute('return location.href')).toBe(before);
    await app.execute(`document.getElementById('external-link').remove()`);
  });

  it('answers confirm() with the native box: No changes nothing, Yes runs once', async () => {
    await app.execute(`
      window.__runs = 0;
      window.__ask = () => confirm('Delete this invoice? This cannot be undone.')
        .then((yes) => { if (yes) window.__runs++; return yes; });
      window.__answer = window.__ask();`);
    await app.answerDialog(['Escape']);
    expect(await app.executeAsync('arguments[arguments.length-1](window.__answer)')).toBe(false);
    expect(await app.execute('return window.__runs')).toBe(0);

    await app.execute('window.__answer = window.__ask()');
    await app.answerDialog(['alt+y']);
    expect(await app.executeAsync('arguments[arguments.length-1](window.__answer)')).toBe(true);
    expect(await app.execute('return window.__runs')).toBe(1);
  });
});
