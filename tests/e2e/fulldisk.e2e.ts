// E-mailing a draft invoice in the real app while its data folder's disk is full: the SMTP server
// on 127.0.0.1 takes the message, then the database refuses to mark the invoice as sent. The window
// says the e-mail went out and why the invoice is still a draft, rather than "Send failed", which
// would lead the user to mail the client again. Screenshot of the page with that line.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { startMailServer, type MailServer } from '../email/mailServer.mjs';
import { launchApp, removeHome, screenshotOnFailure, waitFor, type App } from './harness';

const USER = 'crew@example.test';
const PASSWORD = 'e2e-Secret-pässword';

let app: App;
let mail: MailServer;
screenshotOnFailure(() => app);

beforeAll(async () => {
  mail = await startMailServer({ user: USER, password: PASSWORD });
  app = await launchApp({ keyring: true, smallDisk: true, env: { SSL_CERT_FILE: mail.caFile } });
  await app.open();
  await app.find('main.main');
});

afterAll(async () => {
  await app?.stop();
  if (app) removeHome(app.home);
  await mail?.stop();
});

const faintLines = () =>
  app.execute<string[]>(`return [...document.querySelectorAll('main p.faint')].map((p) => p.textContent);`);
const title = () => app.execute<string>(`return document.querySelector('main h1')?.textContent ?? '';`);

describe('a send on a full disk', () => {
  it('the message went out, the status could not be written: the page says both; no "Send failed"', async () => {
    await app.sql(`INSERT INTO company_profile (id, business_name, email) VALUES (1, 'Harbor Light & Sound', $1)`, [
      USER,
    ]);
    await app.sql(
      `INSERT INTO clients (company, contact_name, email) VALUES ('Northgate Arena', 'Jo Park', 'ap@northgate.test')`,
    );
    await app.sql(
      `INSERT INTO invoices (invoice_number, client_id, issue_date, due_date, subtotal, total) VALUES ('INV-0001', 1, '2026-03-05', '2026-04-04', 850, 850)`,
    );
    await app.sql(
      `INSERT INTO invoice_line_items (invoice_id, description, unit, rate, amount) VALUES (1, 'Mon, Mar 2', 'flat', 850, 850)`,
    );
    await app.sql(`INSERT INTO settings (key, value) VALUES ('smtp_config', $1)`, [
      JSON.stringify({ host: '127.0.0.1', port: mail.ports.starttls, username: USER, from_name: '', from_email: USER }),
    ]);
    expect((await app.invoke('save_smtp_password', { username: USER, password: PASSWORD })).ok).toBe(true);

    await app.openPage('invoices');
    await app.click(await app.rowWith('INV-0001'));
    await waitFor('the invoice', async () => (await title()) === 'INV-0001 draft');
    await app.click(await app.button('✉ Email invoice'));
    await app.button('Send', '.modal');
    const disk = app.fillDisk();
    try {
      await app.click(await app.button('Send', '.modal'));
      const line = await waitFor('the sent line', async () =>
        (await faintLines()).find((l) => l.startsWith('Emailed to ')),
      );
      expect(line).toBe(
        'Emailed to ap@northgate.test ✓ — but it could not be marked as sent: ' +
          'error returned from database: (code: 13) database or disk is full',
      );
      await app.dialogGone();
      expect(await title()).toBe('INV-0001 draft');
      const [message] = await mail.waitForMessages(1);
      expect(message.rcpt_tos).toEqual(['ap@northgate.test']);
      expect(message.parts.find((p) => p.content_type === 'application/pdf')?.filename).toBe('INV-0001.pdf');
      expect(await app.select('SELECT status FROM invoices')).toEqual([{ status: 'draft' }]);
      await app.screenshots('invoice-emailed-status-not-saved');
    } finally {
      disk.free();
    }
  });
});
