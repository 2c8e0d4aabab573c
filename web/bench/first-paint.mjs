// Page start in the real window (make bench): from the start of the program's
// process to the page's first paint, signed out (the login gate) and signed
// in (the app), each in a fresh sandbox of the window fixture. The program is
// started through a wrapper that notes the time and then becomes the program
// (exec), so the figure includes loading the executable, GTK, the web
// process, the embedded page, its settings file and the session check. The
// first paint is the page's own first-contentful-paint entry; "ready" is when
// the settled screen (the sign-in button, or the app) was first seen, polled
// through WebDriver every few milliseconds. The page's navigation start is
// printed too: what comes before it is the program's and WebKit's start,
// what comes after it the page's own.
//
//   scripts/test-session.sh node web/bench/first-paint.mjs [--runs N]
//
// KELM_PROGRAM, KELM_SEED and KELM_FAKE_CLAUDE name the programs (the
// release build under make bench; the dev build of this worktree otherwise).

import { chmodSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

import { minMedianMax, numberArgument } from './bench-support.mjs';
import { programPath } from '../tests/window/support/programs.mjs';
import { Sandbox } from '../tests/window/support/sandbox.mjs';
import { waitForApp } from '../tests/window/support/window-check.mjs';

const GOAL_MS = 500;
const runs = numberArgument('--runs', 10);

/** A program that notes its start (epoch ns) in `file` and execs kelm. */
function timedProgram(sandbox) {
  const file = join(sandbox.root, 'started-ns');
  const wrapper = join(sandbox.root, 'timed-kelm');
  writeFileSync(wrapper, `#!/bin/sh\ndate +%s%N > '${file}'\nexec '${programPath('kelm')}' "$@"\n`);
  chmodSync(wrapper, 0o755);
  return { wrapper, startedMs: () => Number(readFileSync(file, 'utf8').trim()) / 1e6 };
}

function pageTimes() {
  const entry = performance.getEntriesByName('first-contentful-paint')[0];
  return entry ? { navigation: performance.timeOrigin, paint: performance.timeOrigin + entry.startTime } : null;
}

async function oneStart(signedIn) {
  const sandbox = Sandbox.create();
  try {
    if (signedIn) await sandbox.signIn();
    const timed = timedProgram(sandbox);
    const kelm = await sandbox.launch({ program: timed.wrapper });
    const ready = { interval: 5, timeout: 30_000 };
    if (signedIn) await waitForApp(kelm, ready);
    else await kelm.waitForSelector('.login-gate button.btn.primary', ready);
    const readyAt = Date.now();
    const page = await kelm.waitFor(pageTimes, { message: 'the first paint entry' });
    const started = timed.startedMs();
    return { navigation: page.navigation - started, paint: page.paint - started, ready: readyAt - started };
  } finally {
    await sandbox.dispose();
  }
}

const format = (ms) => ms.toFixed(0).padStart(7);

console.log(`page start in the real window: ${runs} starts per case, ${programPath('kelm')}`);
console.log(`load average at the start: ${(await import('node:os')).loadavg().map((l) => l.toFixed(1)).join(' ')}`);
console.log(`${'case (ms from the process start)'.padEnd(50)}     min  median     max   goal`);
let missed = 0;
for (const [name, signedIn] of [
  ['signed out: the login gate', false],
  ['signed in: the app', true],
]) {
  const samples = [];
  for (let i = 0; i < runs; i += 1) samples.push(await oneStart(signedIn));
  const [navigation, paint, ready] = ['navigation', 'paint', 'ready'].map((key) =>
    minMedianMax(samples.map((s) => s[key])),
  );
  const over = paint[1] > GOAL_MS;
  if (over) missed += 1;
  console.log(`${`${name}, page navigation starts`.padEnd(50)} ${navigation.map(format).join(' ')}`);
  console.log(`${`${name}, first paint`.padEnd(50)} ${paint.map(format).join(' ')}  < ${GOAL_MS}${over ? '  MISSED' : ''}`);
  console.log(`${`${name}, ready (polled)`.padEnd(50)} ${ready.map(format).join(' ')}`);
}
// A missed goal is reported, not failed: the figures depend on the machine's load.
if (missed > 0) console.log(`${missed} case(s) above their goal (median)`);
