// The first page needs one script: the built entry holds the shell, the kit and the Dashboard (the
// usual first page) and imports no other chunk before it runs; no other page, nothing of the hosted
// service and nothing of the PDF renderer comes with it.
import { dirname, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { expect, test } from 'vitest';
import { build, type Rollup } from 'vite';

const ui = resolve(dirname(fileURLToPath(import.meta.url)), '..');

test('the entry script draws the Dashboard on its own and carries no other page', async () => {
  const built = (await build({
    root: ui,
    configFile: resolve(ui, 'vite.config.ts'),
    logLevel: 'silent',
    build: { write: false },
  })) as Rollup.RollupOutput;
  const entry = built.output.find((o): o is Rollup.OutputChunk => o.type === 'chunk' && o.isEntry)!;
  const modules = Object.keys(entry.modules).map((m) => m.slice(ui.length));
  expect(modules).toEqual(
    expect.arrayContaining(['/shell/AppShell.tsx', '/components/usePageData.ts', '/dashboard/DashboardPage.tsx']),
  );
  expect(entry.imports).toEqual([]);
  const pages = modules.filter((m) => /^\/(?!components\/).*Page\.tsx$/.test(m));
  expect(pages).toEqual(['/dashboard/DashboardPage.tsx']);
  expect(modules.filter((m) => /\/node_modules\/(@supabase|jspdf)|^\/pdf\//.test(m))).toEqual([]);
});
