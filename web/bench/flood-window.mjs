// Page delivery under a flood, in the real window (make bench): five fake
// agents each print 50,000 assistant lines as fast as they can, into the
// program signed in on its home screen. Reports, from one run:
//
// - the stream events the page received against those stored in core.db
//   over the same time (every one, once, in seq order, is the goal);
// - how far the page trails the store: for each moment the page noted its
//   newest seq, the time since the store first held that seq (the store is
//   polled every POLL_MS, so the figure is good to about that much), and at
//   the end the time from the last stored row to its arrival in the page;
// - a page round trip during the flood: a command posted from the page every
//   100 ms until its answer arrived (core_version, which does no work);
// - the memory (PSS) of kelm and of the web process, idle before the flood
//   and at their peak during it.
//
// With --delivery-only the stream events stop at the bench's counter instead
// of going on to the page's own listeners (the store and its feeds), which
// measures the way to the page alone; everything else reaches the page.
//
//   scripts/test-session.sh node web/bench/flood-window.mjs [--agents N] [--lines N] [--delivery-only]
//
// KELM_PROGRAM, KELM_SEED and KELM_FAKE_CLAUDE name the programs (the release
// build under make bench; the dev build of this worktree otherwise).

import { execFile } from 'node:child_process';
import { mkdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { promisify } from 'node:util';

import { minMedianMax, numberArgument } from './bench-support.mjs';
import { programPath } from '../tests/window/support/programs.mjs';
import { descendants, processName } from '../tests/window/support/processes.mjs';
import { Sandbox } from '../tests/window/support/sandbox.mjs';
import { waitForApp } from '../tests/window/support/window-check.mjs';

const execFileAsync = promisify(execFile);
const AGENTS = numberArgument('--agents', 5);
const LINES = numberArgument('--lines', 50_000);
const POLL_MS = 50;
const DELIVERY_ONLY = process.argv.includes('--delivery-only');
const PROBE = process.argv.includes('--probe');

const ASSISTANT_LINE = JSON.stringify({
  type: 'assistant',
  session_id: 'flood',
  message: { role: 'assistant', content: [{ type: 'text', text: 'строка потока: flood line of the bench' }] },
});

// ---- page functions ----

function installCounter(deliveryOnly) {
  const counter = { received: 0, outOfOrder: 0, lastSeq: 0, marks: [], trips: [], tripsRunning: false, costs: [], snapshotCosts: [], sizes: [] };
  window.__flood = counter;
  const page = window.__kelmIpc;
  // True for a stream event, which it counts.
  const take = (message) => {
    const m = typeof message === 'string' ? JSON.parse(message) : message;
    if (m.event !== 'kelm://stream-event') return false;
    counter.received += 1;
    if (m.payload.seq <= counter.lastSeq) counter.outOfOrder += 1;
    counter.lastSeq = m.payload.seq;
    return true;
  };
  window.__kelmIpc = {
    deliver(m) {
      if (!take(m) || !deliveryOnly) page.deliver(m);
    },
    deliverBatch(list) {
      // The page's time for a batch runs from here (the parse of its text
      // included, done here once for the page) to the end of the render it
      // causes: React renders a store change in a microtask of the same task.
      const start = performance.now();
      const messages = typeof list === 'string' ? JSON.parse(list) : list;
      const others = messages.filter((m) => !take(m));
      if (others.length < messages.length) counter.sizes.push(messages.length - others.length);
      page.deliverBatch(deliveryOnly ? others : messages);
      const costs = others.some((m) => m.event === 'kelm://snapshot') ? counter.snapshotCosts : counter.costs;
      void Promise.resolve()
        .then(() => undefined)
        .then(() => undefined)
        .then(() => costs.push(performance.now() - start));
      counter.marks.push([Date.now(), counter.lastSeq]);
    },
  };
  return true;
}

function startRoundTrips() {
  const counter = window.__flood;
  counter.tripsRunning = true;
  const once = async () => {
    if (!counter.tripsRunning) return;
    const start = performance.now();
    await window.webkit.messageHandlers.kelm.postMessage({ cmd: 'core_version', args: {} });
    counter.trips.push(performance.now() - start);
    setTimeout(once, 100);
  };
  void once();
  return true;
}

/**
 * A task posted again and again through a message channel: the gaps between
 * its runs beyond a few ms are time the page's main thread was busy with
 * something else, whatever it was (deliveries, renders, layout, paint, GC).
 */
function startBusyProbe() {
  const counter = window.__flood;
  counter.gaps = [];
  const channel = new MessageChannel();
  let last = performance.now();
  channel.port1.onmessage = () => {
    const now = performance.now();
    if (now - last > 4) counter.gaps.push(now - last);
    last = now;
    if (counter.tripsRunning) channel.port2.postMessage(0);
  };
  channel.port2.postMessage(0);
  return true;
}

function floodState() {
  const c = window.__flood;
  return { received: c.received, outOfOrder: c.outOfOrder, lastSeq: c.lastSeq };
}

function takeResults() {
  const c = window.__flood;
  c.tripsRunning = false;
  return { received: c.received, outOfOrder: c.outOfOrder, lastSeq: c.lastSeq, marks: c.marks, trips: c.trips, costs: c.costs, snapshotCosts: c.snapshotCosts, gaps: c.gaps ?? [], sizes: c.sizes };
}

// ---- the machine's side ----

async function storeFigures(dataDir, baseline) {
  const { stdout } = await execFileAsync('sqlite3', [
    join(dataDir, 'core.db'),
    `SELECT COALESCE(MAX(seq), 0), COUNT(*) FROM stream_events WHERE seq > ${baseline} AND run_id = 'desktop'`,
  ]);
  const [max, count] = stdout.trim().split('|').map(Number);
  return { max, count };
}

function pssKib(pid) {
  try {
    const text = readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
    return Number(/^Pss:\s+(\d+)/m.exec(text)?.[1] ?? 0);
  } catch {
    return 0;
  }
}

// PSS in MiB of the program and of its web process (the largest WebKitWebProcess).
function memory(driverPid) {
  let kelm = 0;
  let web = 0;
  for (const pid of descendants(driverPid)) {
    const name = processName(pid);
    if (name === 'kelm') kelm = Math.max(kelm, pssKib(pid));
    if (name.startsWith('WebKitWebProces')) web = Math.max(web, pssKib(pid));
  }
  return { kelm: kelm / 1024, web: web / 1024 };
}

const ms = (values) => minMedianMax(values).map((v) => v.toFixed(1).padStart(8)).join(' ');

const sandbox = Sandbox.create();
let failed = false;
try {
  await sandbox.signIn();
  const sessions = [];
  for (let i = 0; i < AGENTS; i += 1) {
    const workdir = join(sandbox.home, 'projects', `flood-${i}`);
    mkdirSync(workdir, { recursive: true });
    sessions.push({
      id: `s-1700000000-${1000 + i}`,
      title: `Поток ${i}`,
      kind: 'Issue',
      key: `DRAVO-${100 + i}`,
      repos: [`flood-${i}`],
      autonomy: 'all',
      model: 'sonnet',
      phase: 'exec',
      status_word: 'completed',
      prev_status_word: 'executing',
      status_text: 'готово',
      claude_session_id: `c-${i}`,
      tab: 'sessions',
      created_at: 1700000000 + i,
      last_activity: 1700000500 + i,
      labels: [],
      project_name: '',
      initiative: '',
      linear_state: 'In Progress',
      priority: 2,
      workdir,
      session_type: 'regular',
    });
  }
  await sandbox.seed({ sessions });
  sandbox.agentScript([`flood ${LINES} ${ASSISTANT_LINE}`, 'exit 0']);
  const kelm = await sandbox.launch();
  await waitForApp(kelm, { timeout: 60_000 });
  await kelm.waitForSelector('.home .srow', { timeout: 60_000 });
  // Settle: the start-up's background work ends.
  await new Promise((resolve) => setTimeout(resolve, 2000));
  const driverPid = sandbox.instances[0].driverProcess.pid;
  const idle = memory(driverPid);
  const baseline = (await storeFigures(sandbox.dataDir, 0)).max;
  await kelm.run(installCounter, DELIVERY_ONLY);
  await kelm.run(startRoundTrips);
  if (PROBE) await kelm.run(startBusyProbe);

  const storeMarks = [];
  const peak = { ...idle };
  const started = Date.now();
  for (const session of sessions) await kelm.invoke('resume_session', { id: session.id, input: 'поехали' });
  const expected = AGENTS * LINES;
  let store = { max: 0, count: 0 };
  let lastGrowth = Date.now();
  let storeDoneAt = null;
  for (;;) {
    await new Promise((resolve) => setTimeout(resolve, POLL_MS));
    const now = Date.now();
    const next = await storeFigures(sandbox.dataDir, baseline);
    if (next.max > store.max) {
      storeMarks.push([now, next.max]);
      lastGrowth = now;
    }
    store = next;
    const m = memory(driverPid);
    peak.kelm = Math.max(peak.kelm, m.kelm);
    peak.web = Math.max(peak.web, m.web);
    if (store.count >= expected && storeDoneAt === null) storeDoneAt = lastGrowth;
    const page = await kelm.run(floodState);
    if (store.count >= expected && page.received >= store.count && now - lastGrowth > 1000) break;
    if (now - lastGrowth > 20_000 || now - started > 10 * 60_000) {
      console.log(`stopped waiting: store ${store.count}, page ${page.received}`);
      break;
    }
  }
  const results = await kelm.run(takeResults);
  const final = await storeFigures(sandbox.dataDir, baseline);

  // The trail: each page mark against the first store poll that held its seq.
  const trails = [];
  let s = 0;
  for (const [at, seq] of results.marks) {
    while (s < storeMarks.length && storeMarks[s][1] < seq) s += 1;
    if (s < storeMarks.length) trails.push(Math.max(0, at - storeMarks[s][0]));
  }
  const lastMark = results.marks.at(-1);
  const storeSeconds = ((storeDoneAt ?? Date.now()) - started) / 1000;

  console.log(`page delivery under a flood: ${AGENTS} agents x ${LINES} lines, ${programPath('kelm')}` +
    (DELIVERY_ONLY ? ', stream events not handed to the page\'s listeners' : ''));
  console.log(`stored stream events: ${final.count} (${(final.count / storeSeconds).toFixed(0)} events/s over ${storeSeconds.toFixed(1)} s)`);
  console.log(`received by the page: ${results.received}, out of order or twice: ${results.outOfOrder}, missing: ${final.count - results.received}`);
  console.log(`${'(ms)'.padEnd(70)}      min   median      max`);
  console.log(`${`page behind the store, ${trails.length} marks (store polled every ${POLL_MS} ms)`.padEnd(70)} ${ms(trails)}`);
  if (lastMark && storeMarks.length > 0) {
    console.log(`last stored row to its arrival in the page: ${Math.max(0, lastMark[0] - storeMarks.at(-1)[0])} ms`);
  }
  console.log(`${`stream events per batch, ${results.sizes.length} batches`.padEnd(70)} ${minMedianMax(results.sizes).map((v) => String(v).padStart(8)).join(' ')}`);
  console.log(`${`page time per batch without a snapshot, ${results.costs.length} batches`.padEnd(70)} ${ms(results.costs)}`);
  console.log(`${`page time per batch with a snapshot, ${results.snapshotCosts.length} batches`.padEnd(70)} ${ms(results.snapshotCosts)}`);
  const busy = [...results.costs, ...results.snapshotCosts].reduce((sum, cost) => sum + cost, 0);
  console.log(`page busy with the batches: ${(busy / 1000).toFixed(1)} s in all`);
  if (PROBE) {
    const blocked = results.gaps.reduce((sum, gap) => sum + gap, 0);
  console.log(`${`main thread blocked over 4 ms at a time, ${results.gaps.length} times, ${(blocked / 1000).toFixed(1)} s in all`.padEnd(70)} ${ms(results.gaps)}`);
  }
  console.log(`${`page round trip during the flood, ${results.trips.length} trips`.padEnd(70)} ${ms(results.trips)}`);
  console.log(`memory (PSS, MiB): kelm idle ${idle.kelm.toFixed(0)}, peak ${peak.kelm.toFixed(0)} (x${(peak.kelm / idle.kelm).toFixed(2)}); ` +
    `web process idle ${idle.web.toFixed(0)}, peak ${peak.web.toFixed(0)} (x${(peak.web / idle.web).toFixed(2)})`);
  failed = results.received !== final.count || results.outOfOrder !== 0;
} finally {
  await sandbox.dispose();
}
process.exitCode = failed ? 1 : 0;
