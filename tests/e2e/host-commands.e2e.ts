// The host's commands from the window's own page: the SQL layer on the real database file, and
// the e-mail commands on the real keyring and a real SMTP server on 127.0.0.1.

import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { startMailServer, type MailServer } from '../email/mailServer.mjs';
import { launchApp, removeHome, screenshotOnFailure, type App } from './harness';

const PASSWORD = 'e2e-Secret-pässword';

describe('host commands from the page', () => {
  let app: App;
  let mail: MailServer;
  screenshotOnFailure(() => app);

  beforeAll(async () => {
    mail = await startMailServer({ user: 'crew@example.test', password: PASSWORD });
    app = await launchApp({ keyring: true, env: { SSL_CERT_FILE: mail.caFile } });
    await app.open();
    await app.find('#root > *');
  });

  afterAll(async () => {
    await app?.stop();
    if (app) removeHome(app.home);
    await mail?.stop();
  });

  it('loads the database, migrates it and answers selects and executes', async () => {
    const db = 'sqlite:larkspan.db';
    expect(await app.invoke('plugin:sql|load', { db })).toEqual({ ok: true, value: db });
    const file = join(app.home, '.config', 'com.larkspan.app', 'larkspan.db');
    expect(existsSync(file)).toBe(true);
    expect(
      await app.invoke('plugin:sql|execute', {
        db,
        query: 'INSERT INTO clients (company, email) VALUES ($1, $2)',
        values: ['Acme Live', 'ap@acme.test'],
      }),
    ).toEqual({ ok: true, value: [1, 1] });
    const rows = await app.invoke('plugin:sql|select', { db, query: 'SELECT id, company FROM clients', values: [] });
    expect(rows).toEqual({ ok: true, value: [{ id: 1, company: 'Acme Live' }] });
    const refused = await app.invoke('plugin:sql|execute', {
      db,
      query: 'INSERT INTO shows (client_id, name) VALUES ($1, $2)',
      values: [99, 'Ghost'],
    });
    expect(refused).toEqual({
      ok: false,
      error: 'error returned from database: (code: 787) FOREIGN KEY constraint failed',
    });
  });

  it('saves the SMTP password in the keyring and sends an invoice e-mail with it', async () => {
    const username = 'crew@example.test';
    expect(await app.invoke('has_smtp_password', { username })).toEqual({ ok: true, value: false });
    const config = {
      host: '127.0.0.1',
      port: mail.ports.starttls,
      username,
      from_name: 'Sam Crew',
      from_email: username,
    };
    const message = {
      to: 'ap@acme.test',
      cc: null,
      subject: 'Invoice INV-0001',
      body: 'Please find the invoice attached.',
      attachment_name: 'INV-0001.pdf',
      attachment_b64: Buffer.from('%PDF-1.3 test').toString('base64'),
    };
    expect(await app.invoke('send_invoice_email', { config, message })).toEqual({
      ok: false,
      error: 'No email password saved. Enter it under My Company → Email sending.',
    });
    expect(await app.invoke('save_smtp_password', { username, password: PASSWORD })).toEqual({ ok: true, value: null });
    expect(await app.invoke('has_smtp_password', { username })).toEqual({ ok: true, value: true });

    expect(await app.invoke('send_invoice_email', { config, message })).toEqual({ ok: true, value: null });
    const [record] = await mail.waitForMessages(1);
    expect(record.rcpt_tos).toEqual(['ap@acme.test']);
    expect(record.login).toBe(username);
    const pdf = record.parts.find((p) => p.content_type === 'application/pdf')!;
    expect(Buffer.from(pdf.payload_b64, 'base64').toString()).toBe('%PDF-1.3 test');
    expect(pdf.filename).toBe('INV-0001.pdf');
    // The password lives only in the keyring: never in the database file.
    const db = readFileSync(join(app.home, '.config', 'com.larkspan.app', 'larkspan.db'));
    expect(db.includes(Buffer.from(PASSWORD))).toBe(false);
  });
});
