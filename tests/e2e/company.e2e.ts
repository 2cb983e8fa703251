// My Company in the real app, on the real database, with a real keyring and a real SMTP server on
// 127.0.0.1 (STARTTLS, its test CA trusted through SSL_CERT_FILE): the first run lands there; every
// card is filled, saved and found again after a restart; the SMTP password goes to the keyring and
// nowhere else; the test mail arrives as sent. Screenshots of the whole page at both sizes.
import { spawnSync } from 'node:child_process';
import { readdirSync, readFileSync, statSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { startMailServer, type MailServer } from '../email/mailServer.mjs';
import { dataUrlBytes, pngDataUrl } from '../../ui/test/pdf/images';
import { launchApp, removeHome, screenshotOnFailure, waitFor, type App, type WebElement } from './harness';

const USER = 'crew@example.test';
const PASSWORD = 'e2e-Secret-pässword';
const TEST_BODY = 'Your email settings work! Invoices you send will look like this, with the PDF attached.';

let app: App;
let mail: MailServer;
let home: string;
screenshotOnFailure(() => app);

const launch = async (reuse?: string) => {
  app = await launchApp({ keyring: true, home: reuse, env: { SSL_CERT_FILE: mail.caFile } });
  await app.open();
  await app.find('main.main');
};

beforeAll(async () => {
  mail = await startMailServer({ user: USER, password: PASSWORD });
  await launch();
  home = app.home;
});

afterAll(async () => {
  await app?.stop();
  if (home) removeHome(home);
  await mail?.stop();
});

const shownPage = () => app.execute<string | null>(`return document.querySelector('main.main')?.dataset.page ?? null;`);
const h2s = () => app.execute<string[]>(`return [...document.querySelectorAll('main h2')].map((h) => h.textContent);`);
const valueOf = (el: WebElement) =>
  app.execute<string>('return arguments[0].value;', { 'element-6066-11e4-a52e-4f735466cecf': el.id });
const status = () =>
  app.execute<string | null>(`return document.querySelector('main [role=status]')?.textContent ?? null;`);
const saveRowText = () =>
  app.execute<string>(`return document.querySelector('main > div > .btn-row:last-child').textContent;`);
/** Every labelled control of the page with its value. */
const controls = () =>
  app.execute<Record<string, string>>(
    `return Object.fromEntries([...document.querySelectorAll('main label')].filter((l) => l.control).map((l) => [l.textContent, l.control.type === 'file' ? '(file)' : l.control.value]));`,
  );

async function fill(label: string, text: string) {
  const el = await app.byLabel(label);
  await app.clear(el);
  if (text !== '') await app.type(el, text);
}

async function choose(label: string, keys: string) {
  const el = await app.byLabel(label);
  await app.execute('arguments[0].focus();', { 'element-6066-11e4-a52e-4f735466cecf': el.id });
  await app.type(el, keys);
}

// A 120 × 40 logo: a light band over the brand colour, so the preview shows where it sits.
const logoUrl = pngDataUrl(120, 40, (_x, y) => (y < 20 ? [240, 240, 235, 255] : [10, 124, 255, 255]));

const typed: [string, string][] = [
  ['Business / your name *', 'Jordan Rivera Audio LLC'],
  ['Contact name', 'Jordan Rivera'],
  ['Email', 'jordan@rivera.example'],
  ['Phone', '555-0188'],
  ['Address line 1', '88 Cable Row'],
  ['Address line 2', 'Studio B'],
  ['City', 'Nashville'],
  ['ZIP', '37203'],
  ['Payment terms (days until due)', '21'],
  ['Invoice number prefix', 'JRA-'],
  ['Next invoice number', '1042'],
  ['Footer note (shown at the bottom of every invoice)', 'Thanks for having me on the show!'],
  ['Make checks payable to', 'Jordan Rivera'],
  ['Mail checks to (address)', '88 Cable Row, Nashville, TN 37203'],
  ['Bank name', 'Music Row Credit Union'],
  ['Account holder name', 'Jordan Rivera Audio LLC'],
  ['Routing number', '064000017'],
  ['Account number', '4400112233'],
  ['Other payment notes (Zelle, Venmo, PayPal, etc.)', 'Zelle: jordan@rivera.example · Venmo: @jra-audio'],
];
const chosen: [string, string, string][] = [
  ['State', 'TN', 'TN'],
  ['Header band color', 'Use', 'brand'],
  ['Home state (where you pay income tax)', 'TN', 'TN'],
  ['Filing status', 'Married', 'married_joint'],
];
const smtpFields: Record<string, string> = {};

describe('My Company', () => {
  it('is the first page of a first run, with the welcome card and Save off until a name is typed', async () => {
    expect(await shownPage()).toBe('settings');
    expect(
      await app.execute<string[]>(
        `return [...document.querySelectorAll('.nav-item.active')].map((b) => b.dataset.nav);`,
      ),
    ).toEqual(['settings']);
    expect(await h2s()).toEqual([
      'Welcome to Larkspan 👋',
      'Business details',
      'Invoicing defaults',
      'Invoice appearance',
      'Payment options',
      'Tax profile',
      'Email sending (SMTP)',
    ]);
    expect(
      await app.execute<boolean>(
        `return [...document.querySelectorAll('main button')].find((b) => b.textContent === 'Save').disabled;`,
      ),
    ).toBe(true);
    await app.pageScreenshots('company-first-run');
  });

  it('saves every card with a logo chosen as a file', async () => {
    const logoFile = join(home, 'logo.png');
    writeFileSync(logoFile, dataUrlBytes(logoUrl));
    for (const [label, text] of typed) await fill(label, text);
    for (const [label, keys] of chosen) await choose(label, keys);
    const colour = await app.find('input[aria-label="Brand color code"]');
    await app.clear(colour);
    await app.type(colour, '#0a7cff');
    await app.type(await app.byLabel('Logo (appears on invoices)'), logoFile);
    await app.find('main img[alt="logo"]');
    expect(await app.execute<string>(`return document.querySelector('main input[type=color]').value;`)).toBe('#0a7cff');
    await app.click(await app.button('Save'));
    await waitFor('the saved mark', async () => (await saveRowText()).includes('Saved ✓'));
    expect(await h2s()).not.toContain('Welcome to Larkspan 👋');

    const [row] = await app.select<Record<string, unknown>>('SELECT * FROM company_profile');
    expect(row).toMatchObject({
      business_name: 'Jordan Rivera Audio LLC',
      state: 'TN',
      payment_terms_days: 21,
      invoice_prefix: 'JRA-',
      next_invoice_number: 1042,
      home_state: 'TN',
      filing_status: 'married_joint',
      tax_year: 2026,
      brand_color: '#0a7cff',
      header_style: 'band',
      header_color: 'brand',
      logo_data: logoUrl,
      pay_ach_account: '4400112233',
      invoice_footer: 'Thanks for having me on the show!',
    });
  });

  it('keeps the SMTP password in the keyring only', async () => {
    Object.assign(smtpFields, {
      'SMTP host': '127.0.0.1',
      Port: String(mail.ports.starttls),
      'Username (usually your email)': USER,
      'From name': 'Jordan Rivera Audio',
      'From email': USER,
    });
    for (const [label, text] of Object.entries(smtpFields)) await fill(label, text);
    await app.type(await app.byLabel('Password '), PASSWORD);
    await app.click(await app.button('Save email settings'));
    await waitFor('the saved status', async () => (await status()) === 'Email settings saved ✓');
    const password = await app.byLabel('Password (saved ✓)');
    expect(await valueOf(password)).toBe('');

    const keyring = spawnSync('secret-tool', ['lookup', 'service', 'Larkspan SMTP', 'user', USER], {
      env: app.env,
      encoding: 'utf8',
    });
    expect(keyring.stdout).toBe(PASSWORD);
    const [setting] = await app.select<{ value: string }>(`SELECT value FROM settings WHERE key = 'smtp_config'`);
    expect(JSON.parse(setting.value)).toEqual({
      host: '127.0.0.1',
      port: mail.ports.starttls,
      username: USER,
      from_name: 'Jordan Rivera Audio',
      from_email: USER,
    });
    const folder = join(home, '.config', 'com.larkspan.app');
    const files = readdirSync(folder);
    expect(files).toContain('larkspan.db');
    // Every file's bytes (the socket beside them carries no bytes of its own).
    for (const file of files.filter((f) => statSync(join(folder, f)).isFile()))
      expect(readFileSync(join(folder, file)).includes(Buffer.from(PASSWORD)), file).toBe(false);
  });

  it('sends the test mail to the from address under the from name', async () => {
    const before = mail.messages().length;
    await app.click(await app.button('Send test email'));
    await waitFor('the sent status', async () => (await status()) === `Test email sent to ${USER} ✓`);
    const arrived = (await mail.waitForMessages(before + 1)).at(-1)!;
    expect(arrived.port).toBe('starttls');
    expect(arrived.rcpt_tos).toEqual([USER]);
    expect(arrived.login).toBe(USER);
    const header = (name: string) => arrived.headers.find(([k]) => k.toLowerCase() === name)?.[1];
    expect(header('from')).toBe(`Jordan Rivera Audio <${USER}>`);
    expect(header('to')).toBe(USER);
    expect(header('subject')).toBe('Larkspan test email');
    expect(arrived.parts.map((p) => p.content_type)).toEqual(['text/plain']);
    expect(Buffer.from(arrived.parts[0].payload_b64, 'base64').toString('utf8').trimEnd()).toBe(TEST_BODY);
    expect(
      await app.execute<string>(`return getComputedStyle(document.querySelector('main [role=status]')).color;`),
    ).toBe('rgb(52, 211, 153)');
  });

  it('says "Test failed: …" for a wrong password', async () => {
    await app.type(await app.byLabel('Password (saved ✓)'), 'not-the-password');
    await app.click(await app.button('Send test email'));
    await waitFor(
      'the failed status',
      async () => (await status())?.startsWith('Test failed: permanent error (535)') ?? false,
    );
    expect(
      await app.execute<string>(`return getComputedStyle(document.querySelector('main [role=status]')).color;`),
    ).toBe('rgb(248, 113, 113)');
    await app.pageScreenshots('company');
    // The right password again, for the restart.
    await app.type(await app.byLabel('Password (saved ✓)'), PASSWORD);
    await app.click(await app.button('Save email settings'));
    await waitFor('the saved status', async () => (await status()) === 'Email settings saved ✓');
  });

  it("opens the example provider's app-password page in the system browser", async () => {
    await app.click('main a[target="_blank"]');
    await waitFor('the system handler to receive the address', () => app.openedUrls().length > 0);
    expect(app.openedUrls()).toEqual(['https://myaccount.google.com/apppasswords']);
  });

  it('shows every field as saved after a restart', async () => {
    await app.stop();
    await launch(home);
    expect(await shownPage()).toBe('dashboard');
    await app.click('[data-nav="settings"]');
    await waitFor('My Company', async () => (await shownPage()) === 'settings' && (await h2s()).length > 0);
    await app.find('main img[alt="logo"]');
    const shown = await controls();
    expect(shown).toEqual({
      ...Object.fromEntries(typed),
      ...Object.fromEntries(chosen.map(([label, , value]) => [label, value])),
      ...smtpFields,
      'Logo (appears on invoices)': '(file)',
      'Brand color (invoice accents)': '#0a7cff',
      'Header style': 'band',
      'Password (saved ✓)': '',
    });
    expect(await app.execute<string>(`return document.querySelector('main img[alt="logo"]').src;`)).toBe(logoUrl);
    expect(
      await app.execute<string>(`return document.querySelector('input[aria-label="Brand color code"]').value;`),
    ).toBe('#0a7cff');
    expect(await h2s()).not.toContain('Welcome to Larkspan 👋');
  });
});
