// Prices 10,000 days with computeShifts and prints the median time of repeated runs.
// Run from the interface folder, which holds Vite: cd ui && node ../bench/billing/price-days.mjs [runs]
// Vite loads the TypeScript engine as it is, so no build step is needed.
import { createRequire } from 'node:module';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const uiDir = path.resolve(here, '../../ui');
const require = createRequire(path.join(uiDir, 'package.json'));
const { runnerImport } = await import(pathToFileURL(require.resolve('vite')).href);
const { module: billing } = await runnerImport(path.join(uiDir, 'billing/index.ts'), {
  root: uiDir,
  configFile: false,
  logLevel: 'error',
});

const dayCount = 10_000;
const runs = Number(process.argv[2] ?? 25);
const hour = billing.msPerHour;

// A fixed mix: mostly work days of 4 to 16 hours with meal breaks, some short rests, one travel day in seven.
function buildDays() {
  const days = [];
  const start = new Date(2026, 0, 1, 7, 0).getTime();
  for (let i = 0; i < dayCount; i++) {
    const date = start + i * 24 * hour;
    const kind = i % 7;
    const role = { roleName: `Role ${i % 5}`, dayRate: 450 + (i % 5) * 75, halfDayRate: i % 3 === 0 ? null : 300 };
    if (kind === 6) {
      const midnight = new Date(date);
      midnight.setHours(0, 0, 0, 0);
      days.push({ id: i, inTime: midnight, outTime: midnight, dayType: i % 2 ? 'travel_full' : 'travel_half', breakHours: 0, ...role });
      continue;
    }
    const inTime = date + (i % 4) * hour;
    const elapsed = 4 + (i * 7919) % 13 + ((i * 31) % 60) / 60;
    days.push({
      id: i,
      inTime: new Date(inTime),
      outTime: new Date(inTime + elapsed * hour),
      dayType: 'work',
      breakHours: [0, 0.5, 1, 1.5][i % 4],
      ...role,
    });
  }
  // Given out of order, as stored rows may come.
  return days.reverse();
}

const days = buildDays();
let checksum = 0;
const times = [];
for (let run = -3; run < runs; run++) {
  const t0 = process.hrtime.bigint();
  const billings = billing.computeShifts(days);
  const t1 = process.hrtime.bigint();
  checksum = billing.sumShiftTotals(billings);
  if (run >= 0) times.push(Number(t1 - t0) / 1e6);
}
times.sort((a, b) => a - b);
const median = times.length % 2 ? times[(times.length - 1) / 2] : (times[times.length / 2 - 1] + times[times.length / 2]) / 2;
console.log(`computeShifts, ${dayCount} days, ${runs} runs after 3 warm-up runs`);
console.log(`median ${median.toFixed(2)} ms  min ${times[0].toFixed(2)} ms  max ${times.at(-1).toFixed(2)} ms`);
console.log(`labour total ${checksum}`);
