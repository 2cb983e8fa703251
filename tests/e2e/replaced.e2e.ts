// The records file replaced while the app is open, as the database error view's own advice
// ("restore from a backup") may lead a user to do: a backup copied over larkspan.db (cp writes into
// the same file) or moved over it. The next save in the window fails, the window says what happened
// and what to do in place of any page, nothing is written into the backup, and a restart opens it.
import { createHash } from 'node:crypto';
import { copyFileSync, mkdtempSync, readFileSync, renameSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterEach, describe, expect, it } from 'vitest';
import { dataDirOf, launchApp, removeHome, screenshotOnFailure, waitFor, type App } from './harness';

let app: App | undefined;
screenshotOnFailure(() => app);
afterEach(async () => {
  await app?.stop();
  if (app) removeHome(app.home);
  app = undefined;
});

const sha = (file: string) => createHash('sha256').update(readFileSync(file)).digest('hex');

const viewText = (a: App) =>
  a.execute<{ title: string; summary: string; failure: string; body: string; pages: number; retry: boolean } | false>(
    `const failure = document.querySelector('[data-testid="data-error-text"]');
     if (!failure) return false;
     return {
       title: document.querySelector('[role="alert"] h2').textContent,
       summary: document.querySelector('[data-testid="data-error-summary"]').textContent,
       failure: failure.textContent,
       body: document.querySelector('[role="alert"]').textContent,
       pages: document.querySelectorAll('.sidebar, main.main, .nav-item, .stat, .modal').length,
       retry: [...document.querySelectorAll('button')].some((b) => b.textContent === 'Try again'),
     };`,
  );

describe('the records file replaced while the app is open', () => {
  it.each([
    { how: 'copied over it', put: (from: string, to: string) => copyFileSync(from, to) },
    {
      how: 'moved over it',
      put: (from: string, to: string) => {
        copyFileSync(from, `${to}.incoming`);
        renameSync(`${to}.incoming`, to);
      },
    },
  ])('a backup $how: the next save is refused, the window says why, a restart opens the backup', async ({ put }) => {
    const home = mkdtempSync(join(tmpdir(), 'larkspan-e2e-'));
    const file = join(dataDirOf(home), 'larkspan.db');
    const backups = mkdtempSync(join(tmpdir(), 'larkspan-backup-'));
    const backup = join(backups, 'larkspan.db');
    try {
      app = await launchApp({ home });
      await app.open();
      await app.find('main.main');
      await app.sql(`INSERT INTO company_profile (id, business_name) VALUES (1, 'Harbor Light & Sound')`);
      await app.sql(`INSERT INTO clients (company) VALUES ('Backed-up Client')`);
      // After a save the file alone holds every record: the backup is a plain copy.
      copyFileSync(file, backup);
      await app.sql(
        `WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 200)
         INSERT INTO clients (company, notes) SELECT 'Later ' || i, printf('%.400c', 'x') FROM n`,
      );
      await app.openPage('clients');

      put(backup, file);
      const restored = sha(file);
      await app.click(await app.button('+ Add client'));
      await app.type(await app.byLabel('Company *', '.modal'), 'Saved after the restore');
      await app.click(await app.button('Save', '.modal'));

      const view = await waitFor('the database error view', () => viewText(app!));
      expect(view.title).toBe('Your records file changed while Larkspan was open');
      expect(view.summary).toContain('The records file was replaced or removed while Larkspan was open');
      expect(view.failure).toContain('was replaced or removed while it was open');
      expect(view.body).toContain('Close Larkspan and start it again');
      expect(view.pages).toBe(0);
      expect(view.retry).toBe(false);
      await app.screenshots('records-file-replaced');
      expect(sha(file)).toBe(restored);
      await app.stop();
      expect(sha(file)).toBe(restored);

      // A fresh start opens the backup as it is, and goes on saving into it.
      app = await launchApp({ home });
      await app.open();
      await waitFor('the Dashboard', () =>
        app!.execute<boolean>(`return document.querySelector('main.main')?.dataset.page === 'dashboard';`),
      );
      expect(await app.select('SELECT company FROM clients')).toEqual([{ company: 'Backed-up Client' }]);
      expect(await app.select('PRAGMA integrity_check')).toEqual([{ integrity_check: 'ok' }]);
      await app.openPage('clients');
      await app.click(await app.button('+ Add client'));
      await app.type(await app.byLabel('Company *', '.modal'), 'Saved after the restart');
      await app.click(await app.button('Save', '.modal'));
      await app.dialogGone();
      expect(await app.select('SELECT count(*) AS n FROM clients')).toEqual([{ n: 2 }]);
    } finally {
      rmSync(backups, { recursive: true, force: true });
    }
  });
});
