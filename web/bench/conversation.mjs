// The conversation's speed in the real window (make bench runs it on the
// release build), on a session whose history holds 10,000 stored events,
// signed in:
//
// - the first open: a fresh start of the program, then a click on the
//   session's row at home until the frame that shows the last history item
//   has been painted; one start per run, so every run pays the page's
//   first-time costs as the operator's first open does;
// - reopens from home in the last started program, where the store still
//   holds the history and reads it afresh behind the shown stream;
// - beside them, the backend's part: session_events of the newest 500 and of
//   the whole history through the bridge;
// - a live agent (the fake agent, scripted) streaming 200 events a second in
//   batches of 10 every 50 ms into that open session for 20 seconds: how
//   many the page received, the main thread's time per delivery (the
//   delivery, the store and the render it causes, to a laid-out page), the
//   share of the wall time the page was busy with them, and each batch's
//   latency from the agent's output (the agent notes the wall time of each
//   batch) to its arrival in the page: growing, it is a backlog.
//
// "Painted" is the end of the frame: a timer set from the next animation
// frame's callback runs once that frame has been rendered.
//
//   scripts/test-session.sh node web/bench/conversation.mjs [--runs N] [--seconds S]
//
// KELM_PROGRAM, KELM_SEED and KELM_FAKE_CLAUDE name the programs (the release
// build under make bench; the dev build of this worktree otherwise).

import { mkdirSync, readFileSync } from 'node:fs';
import { loadavg } from 'node:os';
import { join } from 'node:path';

import { historyEvents, LAST_TEXT } from '../tests/window/support/conversation-history.mjs';
import { numberArgument } from './bench-support.mjs';
import { programPath } from '../tests/window/support/programs.mjs';
import { Sandbox } from '../tests/window/support/sandbox.mjs';
import { waitForApp } from '../tests/window/support/window-check.mjs';

const SESSION = 's-1700000000-1';
const EVENTS = 10_000;
const BATCH = 10;
const BATCH_MS = 50;
const OPEN_GOAL_MS = 150;
const runs = numberArgument('--runs', 5);
const seconds = numberArgument('--seconds', 20);
const batches = (seconds * 1000) / BATCH_MS;

// ---- page functions (they run in the page and see only their arguments) ----

/** Opens the session from home `rounds` times; the ms from each click to the last item painted. */
async function openTimes(id, lastText, rounds) {
  const frame = () => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
  const until = (probe) =>
    new Promise((resolve) => {
      if (probe()) return resolve();
      const observer = new MutationObserver(() => {
        if (!probe()) return;
        observer.disconnect();
        resolve();
      });
      observer.observe(document.body, { childList: true, subtree: true, characterData: true });
    });
  const lastShown = () => {
    const rows = document.querySelectorAll('.stream .feed-row');
    return rows.length > 0 && rows[rows.length - 1].textContent.includes(lastText);
  };
  const row = `.home .srow[data-session-id="${id}"]`;
  const times = [];
  for (let i = 0; i < rounds; i += 1) {
    if (document.querySelector('.back-btn') !== null) {
      document.activeElement?.blur?.();
      window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', code: 'Escape', bubbles: true, cancelable: true }));
    }
    await until(() => document.querySelector(row) !== null);
    await frame();
    const start = performance.now();
    document.querySelector(row).click();
    await until(lastShown);
    await frame();
    times.push(performance.now() - start);
    // The whole history, read behind the shown stream, arrives before the next round.
    await new Promise((resolve) => setTimeout(resolve, 600));
  }
  return times;
}

async function historyLoads(id, limit, rounds) {
  const times = [];
  for (let i = 0; i < rounds; i += 1) {
    const args = limit === null ? { sessionKey: id } : { sessionKey: id, limit };
    const start = performance.now();
    await window.webkit.messageHandlers.kelm.postMessage({ cmd: 'session_events', args });
    times.push(performance.now() - start);
  }
  return times;
}

/**
 * Wraps the backend's event entries: every delivery (one deliver call, or one
 * deliverBatch call, which is how the backend sends) holding the session's
 * live stream events is timed from its start until the page has handled it:
 * the store, the render it causes (React renders a store change in a
 * microtask of the same task) and a layout, so a delivery's time excludes
 * the time it waited. Each live event counts as arrived at its delivery's start.
 */
function watchDeliveries(id) {
  const ipc = window.__kelmIpc;
  const watch = { arrivals: [], costs: [] };
  const liveIn = (message) => {
    const text = typeof message === 'string' ? message : JSON.stringify(message);
    return text.includes('"kelm://stream-event"') && text.includes(`"${id}`) && text.includes('live-');
  };
  const timed = (live, hand) => {
    const start = performance.now();
    hand();
    if (live === 0) return;
    for (let i = 0; i < live; i += 1) watch.arrivals.push(start);
    void Promise.resolve()
      .then(() => undefined)
      .then(() => undefined)
      .then(() => {
        void document.body.getBoundingClientRect();
        watch.costs.push(performance.now() - start);
      });
  };
  window.__kelmIpc = {
    deliver(message) {
      timed(liveIn(message) ? 1 : 0, () => ipc.deliver(message));
    },
    deliverBatch(list) {
      const messages = typeof list === 'string' ? JSON.parse(list) : list;
      const live = Array.isArray(messages) ? messages.filter(liveIn).length : 0;
      timed(live, () => ipc.deliverBatch(list));
    },
  };
  window.__kelmWatch = watch;
}

function watchedFigures(batch) {
  const watch = window.__kelmWatch;
  const { arrivals, costs } = watch;
  const busyMs = costs.reduce((sum, cost) => sum + cost, 0);
  const wall = arrivals.length > 1 ? arrivals.at(-1) - arrivals[0] : 0;
  // The wall time (epoch ms) each batch's first event reached the page.
  const batchArrivals = [];
  for (let index = 0; index * batch < arrivals.length; index += 1) {
    batchArrivals.push(performance.timeOrigin + arrivals[index * batch]);
  }
  const rows = [...document.querySelectorAll('.stream .feed-row')];
  return {
    received: arrivals.length,
    costs,
    busyShare: wall > 0 ? busyMs / wall : 0,
    batchArrivals,
    lastRow: rows.at(-1)?.getAttribute('data-feed-id') ?? '',
  };
}

// ---- the agent's script: an init, then the batches, then a result ----

function liveScript(emittedLog) {
  const line = (value) => `out ${JSON.stringify(value)}`;
  const lines = ['read'];
  lines.push(line({ type: 'system', subtype: 'init', session_id: 'c-history', model: 'fake-model', tools: [], permissionMode: 'default', slash_commands: [] }));
  for (let b = 0; b < batches; b += 1) {
    // The wall time each batch leaves the agent, beside the page's arrival times.
    lines.push(`shell date +%s%N >> '${emittedLog}'`);
    for (let i = b * BATCH; i < (b + 1) * BATCH; i += 1) {
      // A tool call, then its result, which changes the call's item.
      const content =
        i % 2 === 0
          ? [{ type: 'tool_use', id: `live-${i}`, name: 'Bash', input: { command: `make live-${i}` } }]
          : [{ type: 'tool_result', tool_use_id: `live-${i - 1}`, content: `live-${i} ok` }];
      const type = i % 2 === 0 ? 'assistant' : 'user';
      lines.push(line({ type, session_id: 'c-history', message: { role: type, model: 'fake-model', content } }));
    }
    lines.push(`sleep ${BATCH_MS}`);
  }
  lines.push(line({ type: 'result', subtype: 'success', is_error: false, session_id: 'c-history', result: 'done', usage: { input_tokens: 1, output_tokens: 1 } }));
  lines.push('read');
  return lines;
}

// ---- the run ----

const stats = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const at = (share) => sorted[Math.min(sorted.length - 1, Math.floor(sorted.length * share))];
  return { min: sorted[0], median: at(0.5), p99: at(0.99), max: sorted.at(-1) };
};
const ms = (value) => (value === undefined ? '—' : value.toFixed(1)).padStart(8);
const median = (values) => stats(values).median;

const sandbox = Sandbox.create();
let missed = 0;
try {
  const workdir = join(sandbox.home, 'projects', 'history');
  mkdirSync(workdir, { recursive: true });
  await sandbox.signIn();
  await sandbox.seed({
    sessions: [
      { id: SESSION, title: 'Длинная история', kind: 'Adhoc', tab: 'sessions', phase: 'exec', status_word: 'paused', claude_session_id: 'c-history', workdir },
    ],
    events: historyEvents(SESSION, EVENTS),
  });
  const emittedLog = join(sandbox.root, 'emitted-ns');
  sandbox.agentScript(liveScript(emittedLog));

  const firstOpens = [];
  let kelm = null;
  for (let run = 0; run < runs; run += 1) {
    if (kelm !== null) await sandbox.stop(kelm);
    kelm = await sandbox.launch();
    await waitForApp(kelm, { timeout: 60_000 });
    await kelm.waitForSelector(`.home .srow[data-session-id="${SESSION}"]`, { timeout: 60_000 });
    // The operator's first click comes a moment after the start.
    await new Promise((resolve) => setTimeout(resolve, 1500));
    firstOpens.push(...(await kelm.runAsync(openTimes, SESSION, LAST_TEXT, 1)));
  }
  const reopens = await kelm.runAsync(openTimes, SESSION, LAST_TEXT, runs);
  const newestLoads = await kelm.runAsync(historyLoads, SESSION, 500, 3);
  const wholeLoads = await kelm.runAsync(historyLoads, SESSION, null, 3);

  // The session is open (the last reopen); its agent starts with a message.
  await kelm.run(watchDeliveries, SESSION);
  await kelm.invoke('resume_session', { id: SESSION, input: 'поехали' });
  const sent = batches * BATCH;
  const deadline = Date.now() + (seconds + 30) * 1000;
  while (Date.now() < deadline) {
    const received = await kelm.run(() => window.__kelmWatch.arrivals.length);
    if (received >= sent) break;
    await new Promise((resolve) => setTimeout(resolve, 500));
  }
  // The reveal's last steps and the footer.
  await new Promise((resolve) => setTimeout(resolve, 3000));
  const live = await kelm.run(watchedFigures, BATCH);
  const emitted = readFileSync(emittedLog, 'utf8').trim().split('\n').map((ns) => Number(ns) / 1e6);
  // How long each batch took from the agent to the page: growing, it is a backlog.
  const latency = live.batchArrivals.map((arrived, index) => arrived - emitted[index]).filter(Number.isFinite);

  console.log(`conversation in the real window: ${EVENTS} stored events, ${programPath('kelm')}`);
  console.log(`load average: ${loadavg().map((l) => l.toFixed(1)).join(' ')}`);
  console.log(`${'case (ms)'.padEnd(78)}      min   median      max   goal`);
  const row = (name, samples, goal) => {
    const { min, median: mid, max } = stats(samples);
    const over = goal !== undefined && mid > goal;
    if (over) missed += 1;
    console.log(`${name.padEnd(78)} ${ms(min)} ${ms(mid)} ${ms(max)}${goal === undefined ? '' : `  < ${goal}`}${over ? '  MISSED' : ''}`);
  };
  row(`first open after a fresh start, click to the last item painted, ${runs} starts`, firstOpens, OPEN_GOAL_MS);
  row(`reopen from home, click to the last item painted, ${runs} times`, reopens, OPEN_GOAL_MS);
  row('  backend: session_events of the newest 500 through the bridge, 3x', newestLoads);
  row(`  backend: session_events of the whole history (${EVENTS}) through the bridge, 3x`, wholeLoads);

  const costs = stats(live.costs);
  const perSecond = 1000 / BATCH_MS;
  const early = median(latency.slice(0, perSecond));
  const late = median(latency.slice(-perSecond));
  const grows = late - early > 100;
  if (grows || live.received < sent) missed += 1;
  console.log(`live agent at ${(BATCH * 1000) / BATCH_MS} events/s in batches of ${BATCH} for ${seconds} s into the open session:`);
  console.log(`  events received: ${live.received} of ${sent}; last row shown: ${live.lastRow}`);
  console.log(`  per delivery, handled to a laid-out page (ms): median ${costs.median?.toFixed(2)}, p99 ${costs.p99?.toFixed(2)}, max ${costs.max?.toFixed(2)}`);
  console.log(`  the page's busy share of the wall time: ${(live.busyShare * 100).toFixed(1)} %`);
  console.log(
    `  batch latency from the agent's output to the page (ms, median): first second ${early?.toFixed(1)}, last second ${late?.toFixed(1)}, max ${stats(latency).max?.toFixed(1)}: ${grows ? 'GROWS' : 'no backlog growing'}`,
  );
} finally {
  await sandbox.dispose();
}
// A missed goal is reported, not failed: the figures depend on the machine's load.
if (missed > 0) console.log(`${missed} case(s) above their goal`);
