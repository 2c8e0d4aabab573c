// The diff of an Edit call at the size where it stops matching: above
// 2,000,000 cells (old lines × new lines) it must give up in well under a
// second, whatever the lines hold. Prints min, median and max per case in
// milliseconds beside its goal; the TypeScript is loaded through Vite's
// module runner, so nothing is built first.
//
//   node bench/diff.mjs [--samples N]

import { performance } from 'node:perf_hooks';
import { fileURLToPath } from 'node:url';

import { runnerImport } from 'vite';

const root = fileURLToPath(new URL('..', import.meta.url));
const samplesArg = process.argv.indexOf('--samples');
const samples = samplesArg > 0 ? Number(process.argv[samplesArg + 1]) : 7;

const { module } = await runnerImport(fileURLToPath(new URL('../src/features/diff/compute-diff.ts', import.meta.url)), {
  root,
  configFile: false,
  logLevel: 'warn',
});
const { computeDiff } = module;

const text = (count, line) => Array.from({ length: count }, (_v, i) => line(i)).join('\n');
// A line of 500 words, about a thousand tokens: pairing two of them word by
// word fills a table of a million cells.
const longLine = (seed) => Array.from({ length: 500 }, (_v, w) => `w${(seed * 7 + w) % 97}`).join(' ');

const cases = [
  {
    name: '3 × 666,667 lines (2,000,001 cells), given up',
    goalMs: 1000,
    oldText: text(3, (i) => `old ${i}`),
    newText: text(666_667, (i) => `new line ${i}`),
  },
  {
    name: '1,000 × 2,001 lines of 500 words (2,001,000 cells), given up',
    goalMs: 1000,
    oldText: text(1_000, (i) => longLine(i)),
    newText: text(2_001, (i) => longLine(i + 1)),
  },
  {
    name: '1,000 × 2,000 lines (2,000,000 cells), matched',
    goalMs: 1000,
    oldText: text(1_000, (i) => `line ${i}`),
    newText: text(2_000, (i) => `line ${i * 2}`),
  },
];

const format = (ms) => ms.toFixed(1).padStart(8);
let missed = 0;
console.log(`computeDiff: ${samples} samples after one warm-up run, Node ${process.version}`);
console.log(`${'case'.padEnd(66)}      min   median      max   goal`);
for (const bench of cases) {
  computeDiff(bench.oldText, bench.newText);
  const times = [];
  for (let i = 0; i < samples; i += 1) {
    const start = performance.now();
    computeDiff(bench.oldText, bench.newText);
    times.push(performance.now() - start);
  }
  times.sort((a, b) => a - b);
  const median = times[Math.floor(times.length / 2)];
  const over = median > bench.goalMs;
  if (over) missed += 1;
  console.log(
    `${bench.name.padEnd(66)} ${format(times[0])} ${format(median)} ${format(times.at(-1))}  < ${bench.goalMs}${over ? '  MISSED' : ''}`,
  );
}
// A missed goal is reported, not failed: the figures depend on the machine's load.
if (missed > 0) console.log(`${missed} case(s) above their goal (median)`);
