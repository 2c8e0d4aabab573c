// The window's idle memory beside its yardstick (make bench): kelm, signed in
// on a seeded registry, and a bare GTK + WebKitGTK window (bench/yardstick)
// run at the same time, each on its own Xvfb display. Once both have loaded
// and sat idle, both are read together several times, 1 s apart: the PSS and
// the private memory (Private_Clean + Private_Dirty) from
// /proc/<pid>/smaps_rollup, summed over the program and its WebKit processes
// (WebKitWebProcess, WebKitNetworkProcess). Beside them, the private dirty
// memory alone: clean file pages (the WebKit and Mesa libraries' code) count
// as private only while no other process maps them, so the first two move by
// tens of MiB when other WebKit programs start or end on the machine, on both
// sides at once; the dirty pages are the processes' own.
//
// kelm is started as a user starts it, without WebDriver: under --automation
// the view may keep settings a user's window does not have.
//
//   scripts/test-session.sh node web/bench/window-memory.mjs [--readings N] [--settle S]
//
// KELM_PROGRAM, KELM_SEED, KELM_FAKE_CLAUDE and KELM_BARE_WINDOW name the
// programs (the release build under make bench; the dev build of this
// worktree otherwise, and the release build's yardstick).

import { existsSync, mkdirSync, readFileSync } from 'node:fs';
import { loadavg } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { setTimeout as sleep } from 'node:timers/promises';

import { runnerImport } from 'vite';

import { minMedianMax, numberArgument } from './bench-support.mjs';
import { descendants, processName, spawnLogged, stopProcess } from '../tests/window/support/processes.mjs';
import { programPath } from '../tests/window/support/programs.mjs';
import { Sandbox } from '../tests/window/support/sandbox.mjs';
import { startXvfb } from '../tests/window/support/xvfb.mjs';

const GOAL_RATIO = 0.65;
const SESSIONS = 50;
const readings = numberArgument('--readings', 10);
const settleMs = numberArgument('--settle', 5) * 1000;

const root = fileURLToPath(new URL('..', import.meta.url));
const bareWindow =
  process.env.KELM_BARE_WINDOW || fileURLToPath(new URL('../../build/release/bench/yardstick/bare-window', import.meta.url));
if (!existsSync(bareWindow)) throw new Error(`bare-window not found at ${bareWindow}: build the release preset, or set KELM_BARE_WINDOW`);

const { module: fixtures } = await runnerImport(fileURLToPath(new URL('./fixtures.ts', import.meta.url)), {
  root,
  configFile: false,
  logLevel: 'warn',
});

/** {pss, priv} in KiB of one process, or null once it is gone. */
function rollup(pid) {
  let text;
  try {
    text = readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
  } catch {
    return null;
  }
  const field = (name) => Number(new RegExp(`^${name}:\\s+(\\d+) kB`, 'm').exec(text)?.[1] ?? 0);
  return { pss: field('Pss'), priv: field('Private_Clean') + field('Private_Dirty'), dirty: field('Private_Dirty') };
}

/** The program's pid and its WebKit processes' (the agents it may start are not the window's). */
function windowPids(pid) {
  return [pid, ...descendants(pid).filter((child) => processName(child).startsWith('WebKit'))];
}

function reading(pid) {
  const total = { pss: 0, priv: 0, dirty: 0 };
  const names = [];
  const each = {};
  for (const one of windowPids(pid)) {
    const memory = rollup(one);
    if (!memory) continue;
    total.pss += memory.pss;
    total.priv += memory.priv;
    total.dirty += memory.dirty;
    const name = processName(one);
    if (!names.includes(name)) names.push(name);
    const sum = (each[name] ??= { pss: 0, priv: 0, dirty: 0 });
    sum.pss += memory.pss;
    sum.priv += memory.priv;
    sum.dirty += memory.dirty;
  }
  return { ...total, names, each };
}

async function until(probe, what, timeoutMs = 60_000) {
  const deadline = Date.now() + timeoutMs;
  while (Date.now() < deadline) {
    if (probe()) return;
    await sleep(100);
  }
  throw new Error(`timed out waiting for ${what}`);
}

// /proc/<pid>/comm keeps 15 characters: "WebKitWebProces".
const hasWebProcess = (pid) => descendants(pid).some((child) => processName(child).startsWith('WebKitWebProc'));

const mib = (kib) => (kib / 1024).toFixed(1).padStart(8);
const ratio = (value) => value.toFixed(3).padStart(8);

const sandbox = Sandbox.create();
const displays = [];
const children = [];
try {
  await sandbox.signIn();
  await sandbox.seed({ sessions: fixtures.registry(SESSIONS).rows });
  for (const name of ['kelm', 'bare']) displays.push(await startXvfb(join(sandbox.logs, `xvfb-${name}.log`)));
  const kelmEnv = { ...sandbox.programEnv(), DISPLAY: displays[0].display };
  // The yardstick gets a HOME of its own: WebKit keeps its caches there.
  const bareHome = join(sandbox.root, 'bare-home');
  const bareEnv = {
    ...kelmEnv,
    DISPLAY: displays[1].display,
    HOME: bareHome,
    XDG_DATA_HOME: join(bareHome, 'data'),
    XDG_CACHE_HOME: join(bareHome, 'cache'),
    XDG_CONFIG_HOME: join(bareHome, 'config'),
  };
  for (const env of [kelmEnv, bareEnv]) delete env.WAYLAND_DISPLAY;
  for (const dir of ['data', 'cache', 'config']) mkdirSync(join(bareHome, dir), { recursive: true });
  const bareLog = join(sandbox.logs, 'bare-window.log');
  const kelm = spawnLogged(programPath('kelm'), [], { env: kelmEnv, logFile: join(sandbox.logs, 'kelm.log') });
  const bare = spawnLogged(bareWindow, [], { env: bareEnv, logFile: bareLog });
  children.push(kelm, bare);
  for (const child of children) {
    child.exited.then(({ code, signal }) => {
      if (!child.stopping) console.error(`a window ended early (code ${code}, signal ${signal})`);
    });
  }
  await until(() => existsSync(bareLog) && readFileSync(bareLog, 'utf8').includes('loaded'), 'the bare page loading');
  await until(() => hasWebProcess(kelm.pid), "kelm's web process");
  // The page loads within a second of its web process; the rest of the wait is idle time.
  await sleep(1000 + settleMs);

  const samples = [];
  for (let i = 0; i < readings; i += 1) {
    if (i > 0) await sleep(1000);
    samples.push({ kelm: reading(kelm.pid), bare: reading(bare.pid) });
  }
  console.log(`idle window memory beside a bare GTK + WebKitGTK window: ${readings} readings 1 s apart, ${settleMs / 1000} s idle first`);
  console.log(`kelm: ${programPath('kelm')} (signed in, ${SESSIONS} sessions), processes: ${samples[0].kelm.names.join(' ')}`);
  console.log(`bare: ${bareWindow}, processes: ${samples[0].bare.names.join(' ')}`);
  console.log(`load average: ${loadavg().map((l) => l.toFixed(1)).join(' ')}`);
  console.log(`${'figure'.padEnd(36)}      min   median      max`);
  let missed = false;
  for (const [key, title] of [
    ['pss', 'PSS'],
    ['priv', 'private'],
    ['dirty', 'private dirty'],
  ]) {
    const ratios = minMedianMax(samples.map((s) => s.kelm[key] / s.bare[key]));
    console.log(`${`kelm ${title} (MiB)`.padEnd(36)} ${minMedianMax(samples.map((s) => s.kelm[key])).map(mib).join(' ')}`);
    console.log(`${`bare window ${title} (MiB)`.padEnd(36)} ${minMedianMax(samples.map((s) => s.bare[key])).map(mib).join(' ')}`);
    const over = key === 'pss' && ratios[1] > GOAL_RATIO;
    if (over) missed = true;
    const goal = key === 'pss' ? `  <= ${GOAL_RATIO}${over ? '  MISSED' : ''}` : '';
    console.log(`${`ratio kelm / bare, ${title}`.padEnd(36)} ${ratios.map(ratio).join(' ')}${goal}`);
  }
  console.log('per process name, median PSS / private / private dirty (MiB):');
  for (const side of ['kelm', 'bare']) {
    const parts = samples[0][side].names.map((name) => {
      const [pss, priv, dirty] = ['pss', 'priv', 'dirty'].map(
        (key) => minMedianMax(samples.map((s) => s[side].each[name]?.[key] ?? 0))[1],
      );
      return `${name} ${mib(pss).trim()} / ${mib(priv).trim()} / ${mib(dirty).trim()}`;
    });
    console.log(`  ${side}: ${parts.join(', ')}`);
  }
  // A missed goal is reported, not failed: the figures depend on the machine.
  if (missed) console.log('the PSS ratio is above its goal (median)');
} catch (error) {
  for (const name of ['kelm.log', 'bare-window.log']) {
    const log = join(sandbox.logs, name);
    if (existsSync(log)) console.error(`---- ${name}\n${readFileSync(log, 'utf8').slice(-3000)}`);
  }
  throw error;
} finally {
  for (const child of children) {
    child.stopping = true;
    const pids = descendants(child.pid);
    await stopProcess(child);
    for (const pid of pids) {
      try {
        process.kill(pid, 'SIGKILL');
      } catch {
        // already gone
      }
    }
  }
  for (const display of displays) await display.stop();
  await sandbox.dispose();
}
