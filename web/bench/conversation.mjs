// The conversation's speed in the real window, on a session whose history
// holds 10,000 stored events, signed in:
//
// - the session opened from home (a click on its row) until the frame that
//   shows the last history item has been painted: first the cold open, which
//   loads the history over the bridge, then reopens, where the store still
//   holds it and loads it afresh behind the shown stream;
// - beside the cold open, the backend's share of it: session_events of the
//   10,000 events through the bridge;
// - a live agent streaming 200 events a second into that open session, for
//   five seconds' worth of events: the main thread's time per event (delivery
//   through the bridge until the layout), the rate the page kept up with, and
//   how many delivered items are not shown yet at the end: the stream must
//   not fall behind.
//
// "Painted" is the end of the frame: a timer set from the next animation
// frame's callback runs once that frame has been rendered.
//
//   scripts/test-session.sh node web/bench/conversation.mjs [--rounds N]
//
// KELM_PROGRAM, KELM_SEED and KELM_FAKE_CLAUDE name the programs (the release
// build under make bench; the dev build of this worktree otherwise).

import { loadavg } from 'node:os';

import { historyEvents, LAST_TEXT } from '../tests/window/support/conversation-history.mjs';
import { programPath } from '../tests/window/support/programs.mjs';
import { Sandbox } from '../tests/window/support/sandbox.mjs';
import { waitForApp } from '../tests/window/support/window-check.mjs';

const SESSION = 's-1700000000-1';
const EVENTS = 10_000;
const STREAM_RATE = 200;
const STREAM_SECONDS = 5;
const roundsArg = process.argv.indexOf('--rounds');
const rounds = roundsArg > 0 ? Number(process.argv[roundsArg + 1]) : 10;

// ---- page functions (they run in the page and see only their arguments) ----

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
  const times = [];
  for (let i = 0; i < rounds; i += 1) {
    await until(() => document.querySelector(`.home .srow[data-session-id="${id}"]`) !== null);
    await frame();
    const row = document.querySelector(`.home .srow[data-session-id="${id}"]`);
    const start = performance.now();
    row.click();
    await until(lastShown);
    await frame();
    times.push(performance.now() - start);
    // Let the history loaded behind the shown stream arrive, then go home.
    await new Promise((resolve) => setTimeout(resolve, 400));
    document.activeElement?.blur?.();
    window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', code: 'Escape', bubbles: true, cancelable: true }));
  }
  return times;
}

async function historyLoads(id, rounds) {
  const times = [];
  for (let i = 0; i < rounds; i += 1) {
    const start = performance.now();
    await window.webkit.messageHandlers.kelm.postMessage({ cmd: 'session_events', args: { sessionKey: id } });
    times.push(performance.now() - start);
  }
  return times;
}

async function streamCosts(id, firstSeq, rate, seconds) {
  const period = 1000 / rate;
  const costs = [];
  const started = performance.now();
  let sent = 0;
  while (sent < rate * seconds) {
    const due = Math.floor((performance.now() - started) / period);
    for (; sent < due && sent < rate * seconds; sent += 1) {
      const record = {
        seq: firstSeq + sent,
        session_key: id,
        event: {
          kind: 'assistant',
          session_id: 'c-live',
          message: { role: 'assistant', content: [{ type: 'tool_use', id: `live-${sent}`, name: 'Bash', input: { command: `make live-${sent}` } }] },
        },
      };
      const start = performance.now();
      window.__kelmIpc.deliver(JSON.stringify({ event: 'kelm://stream-event', payload: record }));
      for (let i = 0; i < 3; i += 1) await Promise.resolve();
      void document.body.getBoundingClientRect();
      costs.push(performance.now() - start);
    }
    await new Promise((resolve) => setTimeout(resolve, period));
  }
  await new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
  const rows = [...document.querySelectorAll('.stream .feed-row')];
  const lastShown = Number(rows.at(-1)?.getAttribute('data-feed-id')?.replace('live-', '') ?? -1);
  const wall = (performance.now() - started) / 1000;
  return { costs, behind: sent - 1 - lastShown, rows: rows.length, rate: sent / wall };
}

// ---- the run ----

const stats = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  return [sorted[0], sorted[Math.floor(sorted.length / 2)], sorted.at(-1)];
};
const format = (ms) => ms.toFixed(1).padStart(8);

const sandbox = Sandbox.create();
let missed = 0;
try {
  await sandbox.signIn();
  const seeded = await sandbox.seed({
    sessions: [{ id: SESSION, title: 'Длинная история', tab: 'sessions', phase: 'exec', status_word: 'paused', claude_session_id: 'c-history' }],
    events: historyEvents(SESSION, EVENTS),
  });
  const kelm = await sandbox.launch();
  await waitForApp(kelm, { timeout: 60_000 });
  await kelm.waitForSelector('.home .srow', { timeout: 60_000 });
  await new Promise((resolve) => setTimeout(resolve, 1500));
  const opens = await kelm.runAsync(openTimes, SESSION, LAST_TEXT, rounds + 1);
  const loads = await kelm.runAsync(historyLoads, SESSION, 3);
  // Back on the session screen for the live stream (the last round went home).
  await kelm.click(`.srow[data-session-id="${SESSION}"] .c-title`);
  await kelm.waitForSelector('.stream .feed-row');
  const live = await kelm.runAsync(streamCosts, SESSION, seeded.last_seq + 1, STREAM_RATE, STREAM_SECONDS);

  console.log(`conversation in the real window: ${EVENTS} stored events, ${programPath('kelm')}`);
  console.log(`load average: ${loadavg().map((l) => l.toFixed(1)).join(' ')}`);
  console.log(`${'case (ms)'.padEnd(80)}      min   median      max   goal`);
  const cases = [
    ['the first open from home, history loaded, to the last item painted', [opens[0]], 150],
    ['  of which the backend: session_events of the history through the bridge, 3x', loads, 150],
    [`a reopen from home to the last item painted, ${rounds} times`, opens.slice(1), 150],
    [`a live event at ${STREAM_RATE}/s into the open stream: main thread, ${live.costs.length} events`, live.costs, 5],
  ];
  for (const [name, samples, goal] of cases) {
    const [min, median, max] = stats(samples);
    const over = median > goal;
    if (over) missed += 1;
    console.log(`${name.padEnd(80)} ${format(min)} ${format(median)} ${format(max)}  < ${goal}${over ? '  MISSED' : ''}`);
  }
  console.log(`streamed at ${live.rate.toFixed(0)} events/s (asked ${STREAM_RATE}/s); delivered but not yet shown at the end: ${live.behind} items; rows in the page: ${live.rows}`);
} finally {
  await sandbox.dispose();
}
// A missed goal is reported, not failed: the figures depend on the machine's load.
if (missed > 0) console.log(`${missed} case(s) above their goal (median)`);
