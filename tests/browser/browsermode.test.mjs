// The whole interface in Chromium against the hosted stand-in on a real PostgreSQL: bank details
// saved encrypted and opened again with the password; a client, a role, a show and an invoice
// created in the browser and kept under that user alone; the invoice downloaded and handed to the
// mail app. Each page visited is kept as a screenshot at the window's size and at its minimum.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { after, before, describe, it } from 'node:test';
import { startWorld } from './harness.mjs';

const DANA = { email: 'dana@example.com', password: 'Sturdy-pässword 42' };
const ROBIN = { email: 'robin@example.com', password: 'another one entirely' };
const BANK = {
  'Bank name': 'First Bank of Austin',
  'Account holder name': 'Dana Reyes',
  'Routing number': '111000025',
  'Account number': '000123456789',
  'Other payment notes (Zelle, Venmo, PayPal, etc.)': 'Zelle: dana@example.com · Venmo: @dana-r',
};
const PAY_COLUMNS = ['pay_ach_bank', 'pay_ach_name', 'pay_ach_routing', 'pay_ach_account', 'pay_other_notes'];
const LOCKED_TEXT = "🔒 Your bank details are encrypted and can't be read on this device yet. Enter your password to unlock them.";
const WRONG_PASSWORD = "That password didn't unlock your details. Try again.";

let world;
let page;
let dana;
let robin;

before(async () => {
  world = await startWorld();
  dana = world.service.addUser(DANA);
  robin = world.service.addUser(ROBIN);
  page = await world.newPage();
});
after(async () => {
  await world?.stop();
});

/** Both sizes: the window as opened, then the smallest it may become; `focus` scrolled into view. */
async function screenshots(name, focus) {
  await focus?.scrollIntoViewIfNeeded();
  await world.screenshot(page, name);
  await page.setViewportSize({ width: 980, height: 640 });
  await focus?.scrollIntoViewIfNeeded();
  await world.screenshot(page, `${name}-min`);
  await page.setViewportSize({ width: 1280, height: 820 });
}

async function signIn({ email, password }) {
  await page.locator('#auth-email').waitFor();
  await page.fill('#auth-email', email);
  await page.fill('#auth-password', password);
  await page.click('form button[type="submit"]');
  await page.locator('aside.sidebar').waitFor();
}

async function signOut() {
  await page.click('.sidebar-footer button');
  await page.locator('#auth-email').waitFor();
}

/** Opens a page from the sidebar and waits for its heading. */
async function open(label, name) {
  await page.locator('aside.sidebar').getByRole('button', { name: label }).click();
  await page.locator(`main.main[data-page="${name}"] h1`).waitFor();
}

const field = (label) => page.getByLabel(label, { exact: true });
const dialog = () => page.locator('.modal');
const bankValues = async () => Object.fromEntries(await Promise.all(Object.keys(BANK).map(async (l) => [l, await field(l).inputValue()])));

/** The user's own rows of a table, read past the access rules. */
const rowsOf = (table, user, columns = '*') =>
  world.service.query(`select ${columns} from public.${table} where user_id = $1 order by id`, [user.id]);

/** A table as the service's REST interface answers it to a signed-in user (the access rules apply). */
async function restRows(table, { email, password }) {
  const { url, key } = world.service;
  const token = await fetch(`${url}/auth/v1/token?grant_type=password`, {
    method: 'POST',
    headers: { apikey: key, 'Content-Type': 'application/json' },
    body: JSON.stringify({ email, password }),
  }).then((r) => r.json());
  assert.ok(token.access_token, `signed in as ${email}`);
  const answer = await fetch(`${url}/rest/v1/${table}?select=*`, { headers: { apikey: key, Authorization: `Bearer ${token.access_token}` } });
  assert.equal(answer.status, 200);
  return answer.json();
}

describe('bank details in the browser', () => {
  it('are saved as ciphertext only, and read in the clear after signing in again', async () => {
    await signIn(DANA);
    await page.locator('main.main[data-page="settings"] h1').waitFor();
    await field('Business / your name *').fill('Harbor Light & Sound');
    await field('Email').fill(DANA.email);
    for (const [label, value] of Object.entries(BANK)) await field(label).fill(value);
    await page.getByRole('button', { name: 'Save', exact: true }).click();
    await page.getByText('Saved ✓').waitFor();
    await screenshots('company-saved');

    const [stored] = await rowsOf('company_profile', dana);
    assert.equal(stored.business_name, 'Harbor Light & Sound');
    for (const column of PAY_COLUMNS) {
      assert.match(stored[column], /^enc:v1:[A-Za-z0-9+/]{16}:[A-Za-z0-9+/]+={0,2}$/, column);
      assert.ok(!Object.values(BANK).some((v) => stored[column].includes(v)), `${column} holds no plain text`);
    }

    await signOut();
    await signIn(DANA);
    await open('My Company', 'settings');
    assert.deepEqual(await bankValues(), BANK);
  });

  it('are locked after a reload; a wrong password keeps them locked, the right one opens them', async () => {
    await page.reload();
    await page.locator('aside.sidebar').waitFor(); // still signed in: the session outlives the page, the key does not
    await open('My Company', 'settings');
    await page.getByText(LOCKED_TEXT).waitFor();
    assert.equal(await page.getByText('Bank transfer / ACH & notes').count(), 1);
    assert.equal(await field('Bank name').count(), 0);
    await screenshots('company-locked', page.getByRole('button', { name: 'Unlock' }));

    const password = page.locator('main').getByLabel('Password', { exact: true });
    await password.fill('not my password');
    await page.getByRole('button', { name: 'Unlock' }).click();
    await page.getByRole('alert').filter({ hasText: WRONG_PASSWORD }).waitFor();
    assert.equal(await field('Bank name').count(), 0);
    await screenshots('company-wrong-password', page.getByRole('alert'));

    await password.fill(DANA.password);
    await page.getByRole('button', { name: 'Unlock' }).click();
    await field('Bank name').waitFor();
    assert.deepEqual(await bankValues(), BANK);
    await screenshots('company-unlocked', field('Other payment notes (Zelle, Venmo, PayPal, etc.)'));
  });
});

describe('records made in the browser', () => {
  let invoiceNumber;

  it('a client, a role, a show with a day and its invoice', async () => {
    await open('Clients', 'clients');
    await page.getByRole('button', { name: '+ Add client' }).click();
    await field('Company *').fill('Northgate Arena');
    await dialog().getByLabel('Contact name', { exact: true }).fill('Zoë Park');
    await dialog().getByLabel('Email', { exact: true }).fill('ap@northgate.test');
    await dialog().getByRole('button', { name: 'Save' }).click();
    await page.locator('main tbody tr', { hasText: 'Northgate Arena' }).waitFor();
    await screenshots('clients');

    await open('Roles & Rates', 'roles');
    await page.getByRole('button', { name: '+ Add role' }).click();
    await field('Role name * (e.g. A1, L2, Video Director)').fill('A1');
    await field('Day rate (10 hours) *').fill('850');
    await dialog().getByRole('button', { name: 'Save' }).click();
    await page.locator('main tbody tr', { hasText: 'A1' }).waitFor();
    await screenshots('roles');

    await open('Shows', 'shows');
    await page.getByRole('button', { name: '+ New show' }).click();
    await field('Show name *').fill('Spring Tour');
    await field('Client *').selectOption({ label: 'Northgate Arena' });
    await field('Venue').fill('Ball Arena');
    await dialog().getByRole('button', { name: 'Create show' }).click();
    await page.locator('main.main[data-page="showDetail"] h1', { hasText: 'Spring Tour' }).waitFor();
    await page.getByRole('button', { name: '+ Add day' }).click();
    await field('Date *').fill('2026-03-02');
    await dialog().getByRole('button', { name: 'Save day' }).click();
    await page.locator('.modal').waitFor({ state: 'detached' });
    await page.locator('main tbody tr', { hasText: 'A1' }).first().waitFor();
    await screenshots('show-detail');

    await page.getByRole('button', { name: 'Create invoice from this show →' }).click();
    const title = page.locator('main.main[data-page="invoiceDetail"] h1');
    await title.waitFor();
    invoiceNumber = (await title.innerText()).split(/\s/)[0];
    assert.match(invoiceNumber, /^INV-\d+$/);
    await screenshots('invoice-detail');

    const [client] = await rowsOf('clients', dana, 'company, contact_name, email');
    assert.deepEqual(client, { company: 'Northgate Arena', contact_name: 'Zoë Park', email: 'ap@northgate.test' });
    assert.deepEqual(await rowsOf('roles', dana, 'name, day_rate'), [{ name: 'A1', day_rate: 850 }]);
    assert.deepEqual(await rowsOf('shows', dana, 'name, venue'), [{ name: 'Spring Tour', venue: 'Ball Arena' }]);
    assert.equal((await rowsOf('shifts', dana)).length, 1);
    const [invoice] = await rowsOf('invoices', dana, 'invoice_number, status, total');
    assert.deepEqual(invoice, { invoice_number: invoiceNumber, status: 'draft', total: 850 });
    assert.ok((await rowsOf('invoice_line_items', dana)).length > 0);
  });

  it('"Export PDF" downloads the invoice\'s PDF and says where', async () => {
    const [download] = await Promise.all([page.waitForEvent('download'), page.getByRole('button', { name: 'Export PDF' }).click()]);
    assert.equal(download.suggestedFilename(), `${invoiceNumber}.pdf`);
    await page.locator('main p.faint', { hasText: `Saved to ${invoiceNumber}.pdf` }).waitFor();
    const file = await download.path();
    assert.equal(readFileSync(file).subarray(0, 5).toString('latin1'), '%PDF-');
    const text = spawnSync('pdftotext', ['-layout', file, '-'], { encoding: 'utf8' });
    assert.equal(text.status, 0, text.stderr);
    assert.ok(text.stdout.includes(invoiceNumber), 'the number is printed');
    assert.ok(text.stdout.includes('$850.00'), 'the total is printed');
    assert.ok(text.stdout.includes('First Bank of Austin'), 'the opened bank details are printed');
    await screenshots('invoice-exported');
  });

  it('"Send" downloads the PDF and opens the mail app with the dialog\'s text; the draft stays a draft', async () => {
    await page.getByRole('button', { name: '✉ Email invoice' }).click();
    await dialog().getByLabel('Cc', { exact: true }).fill('boss@northgate.test');
    const subject = await dialog().getByLabel('Subject', { exact: true }).inputValue();
    const body = await dialog().getByLabel('Message', { exact: true }).inputValue();
    assert.ok(subject.includes(invoiceNumber) && body.includes('Hi Zoë Park,') && body.includes('\n'));

    // The page's own location change to the mailto address is seen as the request it makes; the
    // browser hands it to no mail app here, and the page stays.
    const [download, mailto] = await Promise.all([
      page.waitForEvent('download'),
      page.waitForEvent('request', (r) => r.url().startsWith('mailto:')),
      dialog().getByRole('button', { name: 'Send' }).click(),
    ]);
    assert.equal(download.suggestedFilename(), `${invoiceNumber}.pdf`);
    assert.equal(readFileSync(await download.path()).subarray(0, 5).toString('latin1'), '%PDF-');
    const address = new URL(mailto.url());
    assert.equal(address.pathname, 'ap@northgate.test');
    assert.deepEqual([...address.searchParams.keys()], ['subject', 'body']);
    assert.equal(address.searchParams.get('subject'), subject);
    assert.equal(address.searchParams.get('body'), body);
    assert.ok(!mailto.url().includes('+'), 'spaces are %20, not +');

    await dialog().getByText('The PDF was downloaded and your mail app opened — attach the PDF before sending.').waitFor();
    await screenshots('invoice-sent');
    assert.equal(page.url().startsWith('http://127.0.0.1:'), true);
    const [invoice] = await rowsOf('invoices', dana, 'status');
    assert.equal(invoice.status, 'draft');
    await dialog().getByRole('button', { name: 'Cancel' }).click();
    assert.deepEqual(world.errors, []);
  });

  it('are seen by their user only', async () => {
    const tables = ['clients', 'roles', 'shows', 'shifts', 'invoices', 'invoice_line_items', 'company_profile'];
    for (const table of tables) assert.ok((await restRows(table, DANA)).length > 0, `${table}: Dana's own rows`);
    for (const table of tables) assert.deepEqual(await restRows(table, ROBIN), [], `${table}: none for Robin`);

    await signOut();
    await signIn(ROBIN);
    for (const [label, name, empty, dana] of [
      ['Clients', 'clients', 'No clients yet. Add the first company you work for.', 'Northgate Arena'],
      ['Roles & Rates', 'roles', 'No roles yet.', 'A1'],
      ['Shows', 'shows', 'Add a client first — shows are billed to a client.', 'Spring Tour'],
      ['Invoices', 'invoices', 'No invoices here yet.', invoiceNumber],
    ]) {
      await open(label, name);
      await page.locator('main').getByText(empty).waitFor();
      assert.equal(await page.locator('main').getByText(dana, { exact: true }).count(), 0, `${name}: none of Dana's for Robin`);
      await screenshots(`${name}-other-user`);
    }
    for (const table of tables) assert.deepEqual(await rowsOf(table, robin), [], `${table}: nothing stored for Robin`);
    assert.deepEqual(world.errors, []);
  });
});
