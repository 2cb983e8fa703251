// Prints how many bytes of script and style the first page (the Dashboard) loads, read from the
// built interface: the page's module script and style sheets, every chunk they import
// statically, and the Dashboard's own chunk (with its static imports and style) when it has one
// (the main script holds the Dashboard; the other pages are loaded on demand). Chunks that only
// later pages or later actions import are not counted.
//   node bench/app/first-page.mjs ui/dist
import { existsSync, readFileSync, readdirSync, statSync } from 'node:fs';
import { basename, dirname, join, relative } from 'node:path';

const dist = process.argv[2] ?? 'ui/dist';
const html = readFileSync(join(dist, 'index.html'), 'utf8');
const attr = (tag, name) => new RegExp(`\\b${name}="([^"]+)"`).exec(tag)?.[1];
const start = [];
for (const tag of html.match(/<(script|link)\b[^>]*>/g) ?? []) {
  const rel = attr(tag, 'rel');
  const ref = tag.startsWith('<script') ? attr(tag, 'src') : rel === 'stylesheet' || rel === 'modulepreload' ? attr(tag, 'href') : undefined;
  if (ref) start.push(join(dist, ref));
}

const seen = new Set();
const lazy = new Set();
function visit(file) {
  if (seen.has(file) || !existsSync(file)) return;
  seen.add(file);
  if (!file.endsWith('.js')) return;
  const code = readFileSync(file, 'utf8');
  // Static imports: `import{a as b}from"./x.js"`, `import"./x.js"`; dynamic ones, `import(`./x.js`)`,
  // are followed only for the first page's own chunk.
  for (const m of code.matchAll(/\bimport\s*(?:[^'"();]*?\bfrom\s*)?["'](\.{1,2}\/[^"']+)["']/g)) {
    visit(join(dirname(file), m[1]));
  }
  for (const m of code.matchAll(/\bimport\(\s*["'`](\.{1,2}\/[^"'`]+)["'`]\s*\)/g)) lazy.add(join(dirname(file), m[1]));
}
start.forEach(visit);
const firstPage = [...lazy].filter((f) => basename(f).startsWith('DashboardPage-'));
for (const f of firstPage) {
  visit(f);
  const css = join(dirname(f), basename(f).replace(/\.js$/, '.css'));
  visit(css);
}

const files = [...seen].filter((f) => existsSync(f));
const kib = (n) => `${(n / 1024).toFixed(1)} KiB`;
const sum = (ext) => files.filter((f) => f.endsWith(ext)).reduce((n, f) => n + statSync(f).size, 0);
const all = readdirSync(join(dist, 'assets')).map((f) => join(dist, 'assets', f));
const rest = all.filter((f) => !seen.has(f) && f.endsWith('.js')).reduce((n, f) => n + statSync(f).size, 0);
console.log(
  `first page (Dashboard): script ${kib(sum('.js'))}, style ${kib(sum('.css'))} in ${files.length} files ` +
    `(${files.map((f) => relative(dist, f)).join(', ')}); ${kib(rest)} of script load only on demand` +
    (firstPage.length ? '' : '; the Dashboard is part of the main script'),
);
