// The first-run check in the real desktop app: the first page is My Company until a business
// name is stored, and the Dashboard afterwards.
import { beforeAll, describe, expect, it } from 'vitest';
import { useApp, waitFor, type App } from './harness';

const DB = 'sqlite:larkspan.db';
let app: App;
useApp((started) => (app = started), { ready: '.sidebar' });

beforeAll(async () => {
  expect((await app.invoke('plugin:sql|load', { db: DB })).ok).toBe(true);
});

const shownPage = () => app.execute<string | null>(`return document.querySelector('main.main')?.dataset.page ?? null;`);
const activeEntries = () =>
  app.execute<string[]>(`return [...document.querySelectorAll('.nav-item.active')].map((b) => b.dataset.nav);`);

async function reload() {
  // The old document carries a mark; the new one is drawn once the mark is gone and a page shows.
  await app.execute(`window.__beforeReload = true; location.reload();`);
  await waitFor('the reloaded frame', async () =>
    app.execute<boolean>(`return !window.__beforeReload && !!document.querySelector('main.main');`),
  );
}

describe('first-run check', () => {
  it.each<[string, string, string | null]>([
    ['no profile row', 'settings', null],
    ['an empty business name', 'settings', ''],
    ['a name of spaces', 'dashboard', '   '],
    ['a business name', 'dashboard', 'Stagehand LLC'],
  ])('with %s the first page is %s and its entry is active', async (_case, page, name) => {
    await app.sql('DELETE FROM company_profile');
    if (name !== null) await app.sql('INSERT INTO company_profile (id, business_name) VALUES (1, $1)', [name]);
    await reload();
    expect(await shownPage()).toBe(page);
    expect(await activeEntries()).toEqual([page]);
  });
});
