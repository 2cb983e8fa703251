// The application shell in the real desktop app, built without hosted settings: no sign-in, the
// sidebar and its pages, the stylesheet, a Stripe-looking address left alone, the boot-error card.
import { describe, expect, it } from 'vitest';
import { APP_URL, useApp, waitFor, type App } from './harness';

let app: App;
useApp((started) => (app = started), { ready: '.sidebar' });

const activeEntries = () =>
  app.execute<string[]>(`return [...document.querySelectorAll('.nav-item.active')].map((b) => b.dataset.nav);`);
const shownPage = () => app.execute<string | null>(`return document.querySelector('main.main')?.dataset.page ?? null;`);

describe('desktop build without hosted settings', () => {
  it('starts with no sign-in; the footer holds only the local-data line', async () => {
    expect(await app.findAll('#auth-email')).toHaveLength(0);
    const footer = await app.execute<{ text: string; buttons: number }>(
      `const f = document.querySelector('.sidebar-footer');
       return { text: f.innerText.trim(), buttons: f.querySelectorAll('button').length };`,
    );
    expect(footer).toEqual({ text: 'Your data lives only on this computer.', buttons: 0 });
    expect(await app.title()).toBe('Larkspan');
  });

  it('shows one page per entry, lights its entry, and leaves the shown page alone on a repeat click', async () => {
    const labels = await app.execute<string[]>(
      `return [...document.querySelectorAll('.nav-item')].map((b) => b.textContent);`,
    );
    expect(labels).toEqual([
      '📊Dashboard',
      '🎤Shows',
      '🧾Invoices',
      '🏢Clients',
      '🎚️Roles & Rates',
      '🏦Taxes',
      '⚙️My Company',
    ]);

    for (const name of ['shows', 'invoices', 'clients', 'roles', 'taxes', 'settings', 'dashboard']) {
      await app.click(`[data-nav="${name}"]`);
      await waitFor(`page ${name}`, async () => (await shownPage()) === name);
      expect(await activeEntries()).toEqual([name]);
      expect(await app.execute<number>(`return document.querySelector('main.main').children.length;`)).toBe(1);
    }

    // Tag the shown page's element: a repeat click keeps it, a round trip replaces it.
    await app.click('[data-nav="shows"]');
    await waitFor('the Shows page', async () => (await shownPage()) === 'shows');
    await app.execute(`document.querySelector('main.main').firstElementChild.dataset.mark = 'kept';`);
    await app.click('[data-nav="shows"]');
    expect(
      await app.execute(`return document.querySelector('main.main').firstElementChild.dataset.mark ?? null;`),
    ).toBe('kept');
    await app.click('[data-nav="clients"]');
    await waitFor('the Clients page', async () => (await shownPage()) === 'clients');
    await app.click('[data-nav="shows"]');
    await waitFor('the Shows page again', async () => (await shownPage()) === 'shows');
    expect(
      await app.execute(`return document.querySelector('main.main').firstElementChild.dataset.mark ?? null;`),
    ).toBeNull();
  });

  it('applies the stylesheet', async () => {
    const look = await app.execute<Record<string, string>>(
      `const root = getComputedStyle(document.documentElement);
       const side = getComputedStyle(document.querySelector('.sidebar'));
       const active = getComputedStyle(document.querySelector('.nav-item.active'));
       const body = getComputedStyle(document.body);
       return {
         accent: root.getPropertyValue('--accent').trim(),
         panel: root.getPropertyValue('--bg-panel').trim(),
         radius: root.getPropertyValue('--radius').trim(),
         bodyBg: body.backgroundColor, bodySize: body.fontSize, bodyMargin: body.margin,
         sideWidth: side.width, sideBg: side.backgroundColor, sideBorder: side.borderRightWidth,
         activeColor: active.color, activeBg: active.backgroundColor, activeWeight: active.fontWeight,
         logoAccent: getComputedStyle(document.querySelector('.logo span')).color,
       };`,
    );
    expect(look).toEqual({
      accent: '#f5a623',
      panel: '#171a21',
      radius: '10px',
      bodyBg: 'rgb(15, 17, 21)',
      bodySize: '14px',
      bodyMargin: '0px',
      sideWidth: '220px',
      sideBg: 'rgb(23, 26, 33)',
      sideBorder: '1px',
      activeColor: 'rgb(245, 166, 35)',
      activeBg: 'rgb(30, 34, 43)',
      activeWeight: '600',
      logoAccent: 'rgb(245, 166, 35)',
    });
  });

  it('leaves an address with code and state alone', async () => {
    await app.execute(`sessionStorage.setItem('connect_state', 's-1');`);
    await app.open(`${APP_URL}?code=ac_1&state=s-1`);
    await app.find('.sidebar');
    const after = await app.execute<{ search: string; stored: string | null }>(
      `return { search: location.search, stored: sessionStorage.getItem('connect_state') };`,
    );
    expect(after).toEqual({ search: '?code=ac_1&state=s-1', stored: 's-1' });
  });
});

describe('boot-error card', () => {
  const card = () =>
    app.execute<{ heading: string; texts: string[]; elements: number } | null>(
      `const root = document.getElementById('root');
       const c = root.firstElementChild;
       if (!c || !c.querySelector('h2')) return null;
       return { heading: c.querySelector('h2').textContent,
                texts: [...c.querySelectorAll('p')].map((p) => p.textContent),
                elements: c.querySelectorAll('*').length };`,
    );

  it.each([
    ['an error without a message', `new ErrorEvent('error')`, 'Details: unknown error'],
    [
      'a message with markup',
      `new ErrorEvent('error', { message: '<img src=x onerror="document.title=1"><b>bold</b>' })`,
      'Details: <img src=x onerror="document.title=1"><b>bold</b>',
    ],
  ])('shows %s as text while the root is empty, and only then', async (_case, event, details) => {
    await app.execute(`document.getElementById('root').replaceChildren(); window.dispatchEvent(${event});`);
    expect(await card()).toEqual({
      heading: 'Something went wrong loading Larkspan',
      texts: ['Please try updating your browser or device, then reload.', details],
      elements: 3,
    });
    await app.execute(`window.dispatchEvent(new ErrorEvent('error', { message: 'second' }));`);
    expect(await app.execute(`return document.getElementById('root').children.length;`)).toBe(1);
    expect((await card())?.texts[1]).toBe(details);
    expect(await app.title()).toBe('Larkspan');
  });
});
