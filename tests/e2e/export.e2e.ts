// Saving a file the way the PDF export does: the native save dialog, then the raw-byte write to
// the path the user chose.

import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import { useApp, type App } from './harness';

describe('save dialog and file write', () => {
  let app: App;
  useApp((started) => (app = started));

  // Starts the dialog and, once answered, writes a few PDF-like bytes to the chosen path.
  const startExport = () =>
    app.execute(`
      const ipc = window.__LARKSPAN_IPC__;
      window.__export = ipc.invoke('plugin:dialog|save', {
        options: { defaultPath: 'INV-0007.pdf', filters: [{ name: 'PDF', extensions: ['pdf'] }] },
      }).then(async (path) => {
        if (path === null) return { path: null };
        const bytes = new Uint8Array([37, 80, 68, 70, 45, 49, 46, 51, 10, 0, 255, 128]);
        await ipc.invoke('plugin:fs|write_file', bytes, { headers: { path: encodeURIComponent(path) } });
        return { path };
      }).catch((e) => ({ error: String(e) }));`);
  const result = () =>
    app.executeAsync<{ path?: string | null; error?: string }>('arguments[arguments.length - 1](window.__export)');

  it('a cancelled dialog answers null and writes nothing', async () => {
    await startExport();
    await app.answerSaveDialog(null);
    expect(await result()).toEqual({ path: null });
  });

  it('writes the bytes where the user chose', async () => {
    const target = join(app.home, 'Documents-INV-0007.pdf');
    await startExport();
    await app.answerSaveDialog(target);
    expect(await result()).toEqual({ path: target });
    expect(existsSync(target)).toBe(true);
    expect([...readFileSync(target)]).toEqual([37, 80, 68, 70, 45, 49, 46, 51, 10, 0, 255, 128]);
  });

  it('refuses a write to a path the dialog did not answer', async () => {
    const answer = await app.executeAsync<string>(
      `
      const done = arguments[arguments.length - 1];
      window.__LARKSPAN_IPC__.invoke('plugin:fs|write_file', new Uint8Array([1, 2, 3]),
        { headers: { path: encodeURIComponent(arguments[0]) } }).then(() => done('written'), (e) => done(String(e)));`,
      join(app.home, '.bashrc'),
    );
    expect(answer).toMatch(/^forbidden path/);
    expect(existsSync(join(app.home, '.bashrc'))).toBe(false);
  });
});
