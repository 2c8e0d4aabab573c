// Runs the web UI's model benchmarks (make bench) and prints min, median and
// max per case in milliseconds beside its goal. The TypeScript is loaded
// through Vite's module runner, so nothing is built first.
//
//   node bench/run.mjs [--samples N]

import { performance } from 'node:perf_hooks';
import { fileURLToPath } from 'node:url';

import { runnerImport } from 'vite';

const root = fileURLToPath(new URL('..', import.meta.url));
const samplesArg = process.argv.indexOf('--samples');
const samples = samplesArg > 0 ? Number(process.argv[samplesArg + 1]) : 200;
const warmups = 30;

const { module } = await runnerImport(fileURLToPath(new URL('./model-benches.ts', import.meta.url)), {
  root,
  configFile: false,
  logLevel: 'warn',
});

const format = (ms) => ms.toFixed(3).padStart(8);
let missed = 0;
console.log(`web models: ${samples} samples after ${warmups} warm-up runs, Node ${process.version}`);
console.log(`${'case'.padEnd(64)}    first      min   median      max   goal`);
for (const bench of module.benchCases()) {
  // The first run, before the engine has optimised anything, is what a screen
  // opened once pays.
  const firstStart = performance.now();
  bench.run();
  const first = performance.now() - firstStart;
  for (let i = 0; i < warmups; i += 1) bench.run();
  const times = [];
  for (let i = 0; i < samples; i += 1) {
    const start = performance.now();
    bench.run();
    times.push(performance.now() - start);
  }
  times.sort((a, b) => a - b);
  const median = times[Math.floor(times.length / 2)];
  const over = median > bench.goalMs;
  if (over) missed += 1;
  console.log(
    `${bench.name.padEnd(64)} ${format(first)} ${format(times[0])} ${format(median)} ${format(times.at(-1))}  < ${bench.goalMs}${over ? '  MISSED' : ''}`,
  );
}
// A missed goal is reported, not failed: the figures depend on the machine's load.
if (missed > 0) console.log(`${missed} case(s) above their goal (median)`);
