import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { startTestHost, type TestHost } from './testHost';

// The test host answers through the app's own router, so these are the page's paths.
describe('test host', () => {
  let host: TestHost;
  beforeAll(async () => {
    host = await startTestHost();
  });
  afterAll(async () => {
    await host.stop();
  });

  it('refuses a command outside the permission table and unknown host commands', async () => {
    await expect(host.invoke('plugin:fs|remove', { path: '/etc/hosts' })).rejects.toMatch(/not allowed/);
    await expect(host.invoke('no_such_command')).rejects.toBe('Command no_such_command not found');
  });

  it('writes raw bytes only to the path the save dialog just answered', async () => {
    const target = join(host.dataDir, '..', 'INV-0001.pdf');
    const bytes = new Uint8Array([0x25, 0x50, 0x44, 0x46, 0, 255]);
    const headers = { path: encodeURIComponent(target) };
    await expect(host.invoke('plugin:fs|write_file', bytes, { headers })).rejects.toMatch(/forbidden path/);
    expect(existsSync(target)).toBe(false);

    await host.nextSave(target);
    const chosen = await host.invoke('plugin:dialog|save', {
      options: { defaultPath: 'INV-0001.pdf', filters: [{ name: 'PDF', extensions: ['pdf'] }] },
    });
    expect(chosen).toBe(target);
    await host.invoke('plugin:fs|write_file', bytes, { headers });
    expect([...readFileSync(target)]).toEqual([...bytes]);
    const log = await host.log();
    expect(log.saves.at(-1)).toEqual({ defaultPath: 'INV-0001.pdf', filters: [{ name: 'PDF', extensions: ['pdf'] }] });
  });

  it('answers confirmations as queued, No by default', async () => {
    await host.nextConfirm(true);
    expect(await host.invoke('plugin:dialog|confirm', { message: 'Delete this invoice? This cannot be undone.' })).toBe(
      true,
    );
    expect(await host.invoke('plugin:dialog|confirm', { message: 'Again?' })).toBe(false);
  });

  it('opens only web, mail and telephone addresses', async () => {
    await host.invoke('plugin:opener|open_url', { url: 'mailto:crew@example.com' });
    await expect(host.invoke('plugin:opener|open_url', { url: 'file:///etc/passwd' })).rejects.toMatch(/Not allowed/);
    await expect(host.invoke('plugin:opener|open_url', { url: 'javascript:alert(1)' })).rejects.toMatch(/Not allowed/);
    expect((await host.log()).opened).toEqual(['mailto:crew@example.com']);
  });

  it('loads the database and answers rows keyed in column order', async () => {
    const db = 'sqlite:larkspan.db';
    expect(await host.invoke('plugin:sql|load', { db })).toBe(db);
    await host.invoke('plugin:sql|execute', {
      db,
      query: 'INSERT INTO roles (name, description, day_rate, half_day_rate) VALUES ($1, $2, $3, $4)',
      values: ['A1', 'Audio', 650, null],
    });
    const rows = await host.invoke('plugin:sql|select', { db, query: 'SELECT * FROM roles', values: [] });
    expect(Object.keys((rows as object[])[0])).toEqual([
      'id',
      'name',
      'description',
      'day_rate',
      'half_day_rate',
      'archived',
      'created_at',
    ]);
    expect(existsSync(join(host.dataDir, 'larkspan.db'))).toBe(true);
  });
});
