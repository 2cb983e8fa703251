// The interface in Chromium against the hosted stand-in: sign in, reach the frame on the hosted
// store, sign out. Nothing of the password is kept in the page's storage.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { startWorld } from './harness.mjs';

const PASSWORD = 'correct horse battery';
let world;

before(async () => {
  world = await startWorld();
});
after(async () => {
  await world?.stop();
});

describe('signing in in a browser', () => {
  it('reaches the frame through the hosted store, first at My Company, and signs out again', async () => {
    const user = world.service.addUser({ email: 'crew@example.com', password: PASSWORD });
    const page = await world.newPage();
    await page.locator('#auth-email').waitFor();
    await page.fill('#auth-email', 'crew@example.com');
    await page.fill('#auth-password', PASSWORD);
    await page.click('form button[type="submit"]');

    // No business name is stored yet, so the first page is My Company.
    await page.locator('main.main[data-page="settings"]').waitFor();
    assert.equal(await page.locator('.sidebar-footer').innerText().then((t) => t.includes('crew@example.com')), true);
    assert.equal(await page.getByText('Your data lives only on this computer.').count(), 0);
    await world.screenshot(page, 'signed-in');

    // The first-run check read the profile from the hosted table, as this user.
    const reads = world.service.requests.filter((r) => r.path === '/rest/v1/company_profile');
    assert.ok(reads.length > 0);
    assert.ok(reads.every((r) => r.method === 'GET' && r.userId === user.id));

    const stored = await page.evaluate(() => JSON.stringify({ ...localStorage, ...sessionStorage }));
    assert.ok(!stored.includes(PASSWORD), 'the password is not kept in web storage');

    await page.click('.sidebar-footer button');
    await page.locator('#auth-email').waitFor();
    assert.equal(await page.locator('aside.sidebar').count(), 0);
    assert.deepEqual(world.errors, []);
  });
});
