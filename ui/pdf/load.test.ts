// The invoice pages reach the renderer only through `loadPdfRenderer`: in the built interface,
// jsPDF and the renderer are a chunk of their own, which no page and not the entry loads until
// the first export or send asks for it.
import { dirname, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { expect, test } from 'vitest';
import { build, type Rollup } from 'vite';

const ui = resolve(dirname(fileURLToPath(import.meta.url)), '..');

let output: Promise<Rollup.RollupOutput> | undefined;
const builtOnce = () =>
  (output ??= build({
    root: ui,
    configFile: resolve(ui, 'vite.config.ts'),
    logLevel: 'silent',
    build: { write: false },
  }) as Promise<Rollup.RollupOutput>);

test('jsPDF and the renderer load with the first export or send, not with any page', async () => {
  const built = await builtOnce();
  const chunks = built.output.filter((o): o is Rollup.OutputChunk => o.type === 'chunk');
  const byName = new Map(chunks.map((c) => [c.fileName, c]));
  const hasModule = (c: Rollup.OutputChunk, pattern: RegExp) => Object.keys(c.modules).some((m) => pattern.test(m));
  /** The chunks a chunk needs before it runs: itself and what it imports statically, transitively. */
  const loadedWith = (start: Rollup.OutputChunk) => {
    const seen = new Set<Rollup.OutputChunk>();
    const visit = (c: Rollup.OutputChunk) => {
      if (seen.has(c)) return;
      seen.add(c);
      c.imports.forEach((name) => visit(byName.get(name)!));
    };
    visit(start);
    return [...seen];
  };
  const renderer = chunks.filter((c) => hasModule(c, /\/node_modules\/jspdf\/|\/pdf\/invoicePdf\.ts$/));
  expect(renderer.length).toBeGreaterThan(0);

  const entry = chunks.find((c) => c.isEntry)!;
  const pages = chunks.filter((c) =>
    /\/(invoices|shows|dashboard|clients|roles|settings|taxes)\/[A-Za-z]+Page\.tsx$/.test(c.facadeModuleId ?? ''),
  );
  expect(pages.map((c) => c.name).sort()).toEqual(expect.arrayContaining(['InvoiceDetailPage', 'InvoicesPage']));
  for (const start of [entry, ...pages]) {
    expect(
      loadedWith(start)
        .filter((c) => renderer.includes(c))
        .map((c) => c.fileName),
      start.name,
    ).toEqual([]);
  }
  // The invoice detail asks for it when it is needed.
  const detail = pages.find((c) => c.name === 'InvoiceDetailPage')!;
  const asked = loadedWith(detail)
    .flatMap((c) => c.dynamicImports)
    .map((name) => byName.get(name)!);
  expect(asked.some((c) => hasModule(c, /\/pdf\/invoicePdf\.ts$/))).toBe(true);
});

// The Unicode faces are fetched only by a document that needs them: not with a page, and not with
// the renderer either, so an invoice that Helvetica prints whole never loads them.
test('each Unicode face is a chunk of its own that only the renderer asks for', async () => {
  const built = await builtOnce();
  const chunks = built.output.filter((o): o is Rollup.OutputChunk => o.type === 'chunk');
  const byName = new Map(chunks.map((c) => [c.fileName, c]));
  const hasModule = (c: Rollup.OutputChunk, pattern: RegExp) => Object.keys(c.modules).some((m) => pattern.test(m));
  const faces = chunks.filter((c) => hasModule(c, /\/pdf\/fonts\/(LarkspanSans|DejaVuSans)[-A-Za-z]*\.ttf/));
  expect(faces).toHaveLength(6);
  for (const face of faces) {
    expect(Object.keys(face.modules), face.fileName).toHaveLength(1);
    expect(face.imports, face.fileName).toEqual([]);
  }
  const renderer = chunks.find((c) => hasModule(c, /\/pdf\/invoicePdf\.ts$/))!;
  expect([...renderer.dynamicImports].sort()).toEqual(expect.arrayContaining(faces.map((f) => f.fileName).sort()));
  // Nothing imports a face statically.
  for (const c of chunks)
    expect(
      c.imports.filter((name) => faces.includes(byName.get(name)!)),
      c.fileName,
    ).toEqual([]);
});

// The page's module loader fetches a chunk and what it imports once; a preload of the same script
// beside it (a modulepreload link, or the polyfill's fetch of every such link) is a second fetch.
// Only style sheets may be preloaded, and the page skips one it already has.
test('no script is fetched beside the import that loads it', async () => {
  const built = await builtOnce();
  for (const file of built.output) {
    const text = file.type === 'chunk' ? file.code : typeof file.source === 'string' ? file.source : '';
    expect(/querySelectorAll\(.link\[rel="modulepreload"\].\)/.test(text), file.fileName).toBe(false);
    const preloaded = /__vite__mapDeps=.*?m\.f=\[([^\]]*)\]/.exec(text)?.[1] ?? '';
    expect(
      preloaded.split(',').filter((f) => /\.js\W*$/.test(f)),
      file.fileName,
    ).toEqual([]);
  }
});
