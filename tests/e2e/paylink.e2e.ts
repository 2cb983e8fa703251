// A card-payment link in the real desktop app built for the hosted-service stand-in (see
// signin.e2e.ts): a signed-in user with a connected Stripe account creates an invoice's pay link
// through the stand-in's server-side function, the link is stored and shown, opens in the system
// browser, and is copied to the clipboard, read back from the X display.
import { spawnSync } from 'node:child_process';
import { describe, expect, it } from 'vitest';
import type { StandIn } from '../hosted/standin.mjs';
import type { App } from './harness';
import { useHostedVariant } from './hostedVariant';

const DB = 'sqlite:larkspan.db';

let harness: typeof import('./harness');
let app: App;
let service: StandIn;
useHostedVariant((started) => ({ harness, app, service } = started));

const waitFor = <T>(what: string, probe: () => Promise<T | undefined | false>) => harness.waitFor(what, probe);
const faintLines = () =>
  app.execute<string[]>(`return [...document.querySelectorAll('main p.faint')].map((p) => p.textContent);`);

async function sql(query: string, values: unknown[] = []) {
  // Before sign-in the page has not opened the database yet.
  expect((await app.invoke('plugin:sql|load', { db: DB })).ok).toBe(true);
  const answer = await app.invoke('plugin:sql|execute', { db: DB, query, values });
  expect(answer.ok, String(answer.error)).toBe(true);
}

describe('a pay link', () => {
  it('is created through the hosted service for the total in cents, stored, opened in the browser and copied', async () => {
    const user = service.addUser({ email: 'crew@example.com', password: 'correct horse' });
    await service.storeConnection(user.id, 'acct_standin1');
    await sql(`INSERT INTO company_profile (id, business_name) VALUES (1, 'Harbor Light & Sound')`);
    await sql(`INSERT INTO clients (company) VALUES ('Northgate Arena')`);
    await sql(
      `INSERT INTO invoices (invoice_number, client_id, issue_date, due_date, subtotal, total) VALUES ('INV-0001', 1, '2026-03-05', '2026-04-04', 5.5, 5.5)`,
    );
    await sql(
      `INSERT INTO invoice_line_items (invoice_id, description, unit, rate, amount) VALUES (1, 'Parking', 'flat', 5.5, 5.5)`,
    );

    await app.find('#auth-email');
    await app.type(await app.find('#auth-email'), 'crew@example.com');
    await app.type(await app.find('#auth-password'), 'correct horse');
    await app.click('form button[type="submit"]');
    await app.find('.sidebar');
    await app.openPage('invoices');
    await app.click(await app.rowWith('INV-0001'));
    await app.click(await app.button('Create pay link'));
    await waitFor('the link', async () => (await faintLines()).includes('Pay-online link created.'));

    const link = 'https://pay.example.test/link/550';
    expect(service.requests.filter((r) => r.path === '/functions/v1/create-payment-link').map((r) => r.body)).toEqual([
      { amount_cents: 550, description: 'Harbor Light & Sound — INV-0001' },
    ]);
    expect(await app.select('SELECT pay_link FROM invoices')).toEqual([{ pay_link: link }]);
    expect(await app.execute<string>(`return document.querySelector('main p.faint a')?.textContent ?? '';`)).toBe(link);
    expect(await app.findAll('main .btn-row button')).toHaveLength(6);

    // The link opens in the system browser, not in the app's window.
    await app.click('main p.faint a');
    await waitFor('the browser', async () => app.openedUrls().includes(link));
    expect(await app.execute<string>('return location.href;')).toBe(harness.APP_URL);

    await app.click(await app.button('Copy pay link'));
    await waitFor('the copy', async () => (await faintLines()).includes('Link copied to clipboard.'));
    const clipboard = spawnSync('xclip', ['-o', '-selection', 'clipboard'], {
      env: app.env,
      encoding: 'utf8',
      timeout: 10_000,
    });
    expect(clipboard.status, clipboard.stderr).toBe(0);
    expect(clipboard.stdout).toBe(link);
    await app.screenshots('invoice-pay-link');
  });
});
