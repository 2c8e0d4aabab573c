// The home screen's speed in the real window (make bench), on a registry of
// 1,000 sessions seeded through the program's own store code, signed in:
//
// - home opens: Escape on a session screen until the frame that shows the
//   table has been painted (the Home screen mounts with all its rows);
// - a keystroke in the fuzzy filter (the filter picker's field) until its
//   frame has been painted; beside it, a value toggled in the picker, which
//   filters the table behind it;
// - a snapshot with 20 live sessions, one a second: the main thread's time
//   from its delivery to the page (JSON text through the bridge's deliver,
//   as the backend sends it) until the store, React and the layout are done;
//   once with the status words steady (only the credit moves, as between
//   turns) and once with every live session's word changing in each one.
//   The page's clock moves in whole milliseconds, so these start on a fresh
//   tick and place their end within its tick by how long the clock still
//   takes to move on (calibrated in the page): tenths of a millisecond.
//
// "Painted" is the end of the frame: a timer set from the next animation
// frame's callback runs once that frame has been rendered. "The page's own
// work" stops at the layout the change needs, before the paint. Keys are
// sent as the page's own key events to the window, where the shell listens.
//
// Everything runs twice: in the program as it starts, where the compositor
// draws the modal's and the overlay's backdrop blur (under Xvfb in software
// GL, which on a loaded machine costs most of a frame), and with compositing
// off, where WebKit draws no backdrop blur: the difference is the blur's.
//
//   scripts/test-session.sh node web/bench/home-window.mjs [--rounds N]
//
// KELM_PROGRAM, KELM_SEED and KELM_FAKE_CLAUDE name the programs (the release
// build under make bench; the dev build of this worktree otherwise).

import { loadavg } from 'node:os';
import { fileURLToPath } from 'node:url';

import { runnerImport } from 'vite';

import { minMedianMax, numberArgument } from './bench-support.mjs';
import { programPath } from '../tests/window/support/programs.mjs';
import { Sandbox } from '../tests/window/support/sandbox.mjs';
import { waitForApp } from '../tests/window/support/window-check.mjs';

const SESSIONS = 1000;
const LIVE = 20;
const SNAPSHOTS = 40;
const rounds = numberArgument('--rounds', 20);

const root = fileURLToPath(new URL('..', import.meta.url));
const { module: fixtures } = await runnerImport(fileURLToPath(new URL('./fixtures.ts', import.meta.url)), {
  root,
  configFile: false,
  logLevel: 'warn',
});

// ---- page functions (they run in the page and see only their arguments) ----

function installProbes() {
  window.__bench = {
    frame: () => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0))),
    key: (init) => {
      const target = document.activeElement instanceof HTMLElement ? document.activeElement : document.body;
      target.dispatchEvent(new KeyboardEvent('keydown', { bubbles: true, cancelable: true, ...init }));
    },
    until: async (probe, what) => {
      for (let i = 0; i < 500; i += 1) {
        if (probe()) return;
        await new Promise((resolve) => setTimeout(resolve, 10));
      }
      throw new Error(`bench: no ${what}`);
    },
  };
  return true;
}

async function homeOpens(rounds) {
  const { frame, key, until } = window.__bench;
  const times = [];
  for (let i = 0; i < rounds; i += 1) {
    document.activeElement?.blur?.();
    key({ key: 'Enter', code: 'Enter' });
    await until(() => document.querySelector('.home') === null, 'session screen');
    await frame();
    await new Promise((resolve) => setTimeout(resolve, 150));
    // The session screen may have focused its composer; Escape would only blur it.
    document.activeElement?.blur?.();
    const start = performance.now();
    key({ key: 'Escape', code: 'Escape' });
    await frame();
    const end = performance.now();
    if (document.querySelectorAll('.home .srow').length === 0) throw new Error('bench: home without rows');
    times.push(end - start);
    await new Promise((resolve) => setTimeout(resolve, 150));
  }
  return times;
}

async function filterKeystrokes(queries) {
  const { frame, key, until } = window.__bench;
  key({ key: 'f', code: 'KeyF' });
  await until(() => document.querySelector('.modal .m-search input') === document.activeElement, 'filter picker');
  const field = document.activeElement;
  const setValue = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;
  const work = [];
  const times = [];
  for (const query of queries) {
    for (let i = 1; i <= query.length; i += 1) {
      const start = performance.now();
      setValue.call(field, query.slice(0, i));
      field.dispatchEvent(new Event('input', { bubbles: true }));
      void document.body.getBoundingClientRect();
      work.push(performance.now() - start);
      await frame();
      times.push(performance.now() - start);
    }
    setValue.call(field, '');
    field.dispatchEvent(new Event('input', { bubbles: true }));
    await frame();
  }
  // Into a property, then values toggled: each one filters the table behind.
  setValue.call(field, 'Label');
  field.dispatchEvent(new Event('input', { bubbles: true }));
  await frame();
  key({ key: 'Enter', code: 'Enter' });
  await frame();
  const toggleWork = [];
  const toggles = [];
  for (let i = 0; i < 10; i += 1) {
    const start = performance.now();
    key({ key: ' ', code: 'Space' });
    void document.body.getBoundingClientRect();
    toggleWork.push(performance.now() - start);
    await frame();
    toggles.push(performance.now() - start);
  }
  key({ key: 'Escape', code: 'Escape' });
  await until(() => document.querySelector('.modal') === null, 'the picker closing');
  // Alt+Shift+F: every filter off again.
  key({ key: 'F', code: 'KeyF', altKey: true, shiftKey: true });
  await frame();
  return { work, times, toggleWork, toggles };
}

async function snapshotCosts(liveIds, firstRound, rounds, periodMs, moving) {
  // Moving: every live session changes its status word each second, the worst
  // case. Steady: the words stay and only the credit moves, as between turns.
  // A clock finer than the page's whole milliseconds (see the head comment).
  const spinRate = () => {
    let tick = performance.now();
    while (performance.now() === tick);
    tick = performance.now();
    let calls = 0;
    while (performance.now() < tick + 5) calls += 1;
    return calls / 5;
  };
  const callsPerMs = Math.max(1, spinRate());
  const freshTick = () => {
    const tick = performance.now();
    let now = tick;
    while (now === tick) now = performance.now();
    return now;
  };
  const within = () => {
    const tick = performance.now();
    let calls = 0;
    while (performance.now() === tick) calls += 1;
    return tick + Math.max(0, 1 - calls / callsPerMs);
  };
  const words = ['executing', 'waiting_approval', 'ready_for_input', 'executing', 'completed'];
  window.__benchStarted ??= Date.now() - 60_000;
  const started = window.__benchStarted;
  const times = [];
  for (let round = firstRound; round < firstRound + rounds; round += 1) {
    const sessions = liveIds
      .map((key, i) => ({
        key,
        session_id: `c-${i}`,
        repo: '',
        issue: '',
        status_word: words[(i + (moving ? round : 0)) % words.length],
        exit_code: null,
        rate_limited: false,
        watchdog: '',
        started_at: started - i * 1000,
      }))
      .sort((a, b) => (a.key < b.key ? -1 : 1));
    const pending = sessions
      .filter((s) => s.status_word === 'waiting_approval')
      .map((s, i) => ({ request_id: `r-${moving ? round : 0}-${i}`, session_key: s.key, prompt: 'Bash: make test', seq: i }));
    const snapshot = {
      run_id: 'desktop',
      seq: 1_000_000 + round,
      sessions,
      pending,
      waiting: pending.length,
      credit: { used: 1000 * round, total: 1_000_000, limited: false, limited_until: null, reset_hint: null },
    };
    const message = JSON.stringify({ event: 'kelm://snapshot', payload: snapshot });
    await new Promise((resolve) => setTimeout(resolve, periodMs));
    // The store's subscribers render in a microtask; those queued after it
    // run once React has committed, before the page paints. Reading the end
    // takes the rest of its tick, so a snapshot gives one figure: every other
    // one stops at the commit, leaving its layout to the next frame.
    const whole = round % 2 === 1;
    const start = freshTick();
    window.__kelmIpc.deliver(message);
    for (let i = 0; i < 3; i += 1) await Promise.resolve();
    if (whole) void document.body.getBoundingClientRect();
    // Only finite numbers cross the driver (it cannot read a NaN back).
    const ms = within() - start;
    times.push([whole, Number.isFinite(ms) ? Math.round(ms * 1000) / 1000 : -1]);
    if (window.__kelmIpc === undefined || document.querySelector('.srow .stw') === null) throw new Error('bench: no status cells');
  }
  return times;
}

// ---- the run ----

const format = (ms) => ms.toFixed(1).padStart(8);

const { rows } = fixtures.registry(SESSIONS);
const liveIds = rows.filter((row) => row.tab !== 'archived').slice(0, LIVE).map((row) => row.id);

async function measure(env, withSnapshots) {
  const sandbox = Sandbox.create();
  try {
    await sandbox.signIn();
    Object.assign(sandbox.env, env);
    await sandbox.seed({ sessions: rows });
    const kelm = await sandbox.launch();
    await waitForApp(kelm, { timeout: 60_000 });
    await kelm.waitForSelector('.home .srow', { timeout: 60_000 });
    await kelm.run(installProbes);
    // Settle: the start-up's background work (Linear names, retargeting) ends.
    await new Promise((resolve) => setTimeout(resolve, 1500));
    const opens = await kelm.runAsync(homeOpens, rounds);
    const filter = await kelm.runAsync(filterKeystrokes, ['сборка тест', 'pellion', 'инициатива 3', 'bug']);
    // In batches, each well inside the page scripts' time limit.
    const snapshots = async (moving) => {
      const samples = [];
      for (let first = 0; first < SNAPSHOTS; first += 10) {
        samples.push(...(await kelm.runAsync(snapshotCosts, liveIds, first, 10, 1000, moving)));
      }
      return {
        total: samples.filter(([whole]) => whole).map(([, ms]) => ms),
        committed: samples.filter(([whole]) => !whole).map(([, ms]) => ms),
      };
    };
    const steady = withSnapshots ? await snapshots(false) : null;
    const moving = withSnapshots ? await snapshots(true) : null;
    return [
      [`home opens (Escape on a session screen), ${opens.length} times`, opens, 200],
      [`a keystroke in the fuzzy filter, to its painted frame, ${filter.times.length} keys`, filter.times, 16],
      ['  the page’s own work per keystroke (input to layout)', filter.work, 16],
      [`a value toggled in the picker (table refiltered), to its frame, ${filter.toggles.length}x`, filter.toggles, 16],
      ['  the page’s own work per toggle', filter.toggleWork, 16],
      ...(withSnapshots
        ? [
            [`a snapshot of ${LIVE} live sessions a second, steady words: main thread, ${steady.total.length}x`, steady.total, 4],
            [`  the store and React alone, to the commit, ${steady.committed.length} other snapshots`, steady.committed, 4],
            [`a snapshot changing all ${LIVE} live sessions' status words: main thread, ${moving.total.length}x`, moving.total, 4],
            [`  the store and React alone, to the commit, ${moving.committed.length} other snapshots`, moving.committed, 4],
          ]
        : []),
    ];
  } finally {
    await sandbox.dispose();
  }
}

// The snapshots' layout is the page's own in both modes, but kelm runs
// without compositing where there is no GPU, so they are measured in both.
const modes = [
  ['the program as it starts (composited, the overlays’ backdrop blur drawn by the compositor)', {}, true],
  ['with compositing off (WEBKIT_DISABLE_COMPOSITING_MODE=1): no backdrop blur', { WEBKIT_DISABLE_COMPOSITING_MODE: '1' }, true],
];
let missed = 0;
console.log(`home screen in the real window: ${SESSIONS} sessions, ${programPath('kelm')}`);
console.log(`load average at the start: ${loadavg().map((l) => l.toFixed(1)).join(' ')}`);
for (const [title, env, withSnapshots] of modes) {
  const cases = await measure(env, withSnapshots);
  console.log(`-- ${title} (load average after: ${loadavg().map((l) => l.toFixed(1)).join(' ')})`);
  console.log(`${'case (ms)'.padEnd(80)}      min   median      max   goal`);
  for (const [name, samples, goal] of cases) {
    const [min, median, max] = minMedianMax(samples);
    const over = median > goal;
    if (over) missed += 1;
    console.log(`${name.padEnd(80)} ${format(min)} ${format(median)} ${format(max)}  < ${goal}${over ? '  MISSED' : ''}`);
  }
}
// A missed goal is reported, not failed: the figures depend on the machine's load.
if (missed > 0) console.log(`${missed} case(s) above their goal (median)`);
