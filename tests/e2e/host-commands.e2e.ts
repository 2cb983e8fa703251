// The host's commands from the window's own page: the SQL layer on the real database file, and
// the e-mail commands on the real keyring and a real SMTP server on 127.0.0.1.

import { spawn, spawnSync, type ChildProcess } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { killTree, launchApp, removeHome, screenshotOnFailure, waitFor, type App } from './harness';

const emailTests = resolve(dirname(fileURLToPath(import.meta.url)), '../email');
const PASSWORD = 'e2e-Secret-pässword';

describe('host commands from the page', () => {
  let app: App;
  let smtp: ChildProcess;
  let work: string;
  let ports: Record<string, number>;
  screenshotOnFailure(() => app);

  beforeAll(async () => {
    work = mkdtempSync(join(tmpdir(), 'larkspan-e2e-smtp-'));
    const certs = join(work, 'certs');
    const out = join(work, 'mail');
    mkdirSync(certs);
    mkdirSync(out);
    expect(spawnSync('sh', [join(emailTests, 'make-certs.sh'), certs]).status).toBe(0);
    writeFileSync(join(work, 'password'), PASSWORD);
    smtp = spawn('/usr/bin/python3', [join(emailTests, 'smtp_server.py'), '--certs', certs, '--out', out,
      '--user', 'crew@example.test', '--password-file', join(work, 'password')], { stdio: ['pipe', 'pipe', 'inherit'] });
    let line = '';
    smtp.stdout!.on('data', (d) => (line += d.toString()));
    ports = await waitFor('the SMTP server', () => (line.includes('\n') ? JSON.parse(line.split('\n')[0]) : undefined));
    app = await launchApp({ keyring: true, env: { SSL_CERT_FILE: join(certs, 'ca.pem') } });
    await app.open();
    await app.find('#root > *');
  });

  afterAll(async () => {
    await app?.stop();
    if (app) removeHome(app.home);
    await killTree(smtp);
    rmSync(work, { recursive: true, force: true });
  });

  it('loads the database, migrates it and answers selects and executes', async () => {
    const db = 'sqlite:larkspan.db';
    expect(await app.invoke('plugin:sql|load', { db })).toEqual({ ok: true, value: db });
    const file = join(app.home, '.config', 'com.larkspan.app', 'larkspan.db');
    expect(existsSync(file)).toBe(true);
    expect(await app.invoke('plugin:sql|execute', {
      db, query: 'INSERT INTO clients (company, email) VALUES ($1, $2)', values: ['Acme Live', 'ap@acme.test'],
    })).toEqual({ ok: true, value: [1, 1] });
    const rows = await app.invoke('plugin:sql|select', { db, query: 'SELECT id, company FROM clients', values: [] });
    expect(rows).toEqual({ ok: true, value: [{ id: 1, company: 'Acme Live' }] });
    const refused = await app.invoke('plugin:sql|execute', {
      db, query: 'INSERT INTO shows (client_id, name) VALUES ($1, $2)', values: [99, 'Ghost'],
    });
    expect(refused).toEqual({ ok: false, error: 'error returned from database: (code: 787) FOREIGN KEY constraint failed' });
  });

  it('saves the SMTP password in the keyring and sends an invoice e-mail with it', async () => {
    const username = 'crew@example.test';
    expect(await app.invoke('has_smtp_password', { username })).toEqual({ ok: true, value: false });
    const config = { host: '127.0.0.1', port: ports.starttls, username, from_name: 'Sam Crew', from_email: username };
    const message = {
      to: 'ap@acme.test', cc: null, subject: 'Invoice INV-0001', body: 'Please find the invoice attached.',
      attachment_name: 'INV-0001.pdf', attachment_b64: Buffer.from('%PDF-1.3 test').toString('base64'),
    };
    expect(await app.invoke('send_invoice_email', { config, message })).toEqual({
      ok: false, error: 'No email password saved. Enter it under My Company → Email sending.',
    });
    expect(await app.invoke('save_smtp_password', { username, password: PASSWORD })).toEqual({ ok: true, value: null });
    expect(await app.invoke('has_smtp_password', { username })).toEqual({ ok: true, value: true });

    expect(await app.invoke('send_invoice_email', { config, message })).toEqual({ ok: true, value: null });
    const mail = join(work, 'mail');
    const files = await waitFor('the message to arrive', () => (readdirSync(mail).filter((f) => f.endsWith('.json')).length ? readdirSync(mail) : undefined));
    const record = JSON.parse(readFileSync(join(mail, files.filter((f) => f.endsWith('.json'))[0]), 'utf8'));
    expect(record.rcpt_tos).toEqual(['ap@acme.test']);
    expect(record.login).toBe(username);
    const pdf = record.parts.find((p: { content_type: string }) => p.content_type === 'application/pdf');
    expect(Buffer.from(pdf.payload_b64, 'base64').toString()).toBe('%PDF-1.3 test');
    expect(pdf.filename).toBe('INV-0001.pdf');
    // The password lives only in the keyring: never in the database file.
    const db = readFileSync(join(app.home, '.config', 'com.larkspan.app', 'larkspan.db'));
    expect(db.includes(Buffer.from(PASSWORD))).toBe(false);
  });
});
