// The fixture itself in the real window: stored state seeded before start is
// what the program reads, the fake agent on PATH takes a live message and
// answers, Linear calls and page fetches reach loopback stand-ins, links go
// to the recording opener, keys with modifiers and clicks reach the page, and
// the global shortcut works on the instance's own display.
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';

import { eventually } from './support/wait.mjs';
import { createSandbox } from './support/window-check.mjs';

const EVENTS = 10_000;

function storedHistory(sessionKey) {
  const text = (words) => ({ content: [{ type: 'text', text: words }] });
  return Array.from({ length: EVENTS }, (_, i) => ({
    session_key: sessionKey,
    event:
      i % 2 === 0
        ? { kind: 'assistant', session_id: 'c-1', message: text(`ответ ${i}`) }
        : { kind: 'user', session_id: null, message: text(`вопрос ${i}`) },
  }));
}

// Records what the backend delivers, in front of the page's own receiver.
function recordDeliveries() {
  window.__seen = [];
  const page = window.__kelmIpc;
  const seen = (m) => window.__seen.push(typeof m === 'string' ? JSON.parse(m) : m);
  window.__kelmIpc = {
    deliver(m) {
      seen(m);
      if (page) page.deliver(m);
    },
    deliverBatch(list) {
      (typeof list === 'string' ? JSON.parse(list) : list).forEach(seen);
      if (page) page.deliverBatch(list);
    },
  };
  return true;
}

test('the fixture in the window', async (t) => {
  const sandbox = createSandbox(t);
  const workdir = join(sandbox.home, 'projects', 'web');
  mkdirSync(workdir, { recursive: true });
  const session = {
    id: 's-1700000000-1234',
    title: 'Починить вход',
    kind: 'Issue',
    key: 'DRAVO-7',
    repos: ['web'],
    autonomy: 'all',
    model: 'sonnet',
    phase: 'exec',
    status_word: 'completed',
    prev_status_word: 'executing',
    status_text: 'готово',
    claude_session_id: 'c-1',
    tab: 'sessions',
    created_at: 1700000000,
    last_activity: 1700000500,
    labels: ['bug', 'ui'],
    project_name: 'Auth',
    initiative: 'Q1',
    linear_state: 'In Progress',
    priority: 2,
    workdir,
    session_type: 'regular',
  };
  const view = { id: 'v-mine', name: 'Мои', description: '', filters: '[]', position: 0 };
  const draft = { id: 's-1700000001-1', title: 'Черновик', created_at: 1700000001 };
  draft.last_activity = draft.created_at;
  const started = performance.now();
  const report = await sandbox.seed({
    sessions: [session, draft],
    views: [view],
    view_display: [{ view_id: 'v-mine', config: { mode: 'board' } }],
    events: storedHistory(session.id),
    // On the draft, so the gate event its replay stores leaves the history alone.
    gates: [
      { session_key: draft.id, tool_use_id: 'tu-seeded', tool_name: 'Bash', input: { command: 'rm -rf build' } },
    ],
    questions: [{ request_id: 'q-seeded', repo: draft.id, prompt: 'Вопрос: продолжать?', seq: 1 }],
  });
  const took = Math.round(performance.now() - started);
  t.diagnostic(`seeding 2 sessions and ${EVENTS} events took ${took} ms`);
  assert.deepEqual([report.events, report.first_seq, report.last_seq], [EVENTS, 1, EVENTS]);

  const linear = await sandbox.standIn();
  linear.answer('POST /graphql', { json: { errors: [{ message: 'stand-in refuses' }] } });
  sandbox.env.LINEAR_BASE_URL = linear.url('/graphql');
  sandbox.env.KELM_LINEAR_API_KEY = 'lin_api_test';

  const kelm = await sandbox.launch();
  await kelm.run(recordDeliveries);

  await t.test('seeded rows and events are what the program reads', async () => {
    const sessions = await kelm.invoke('list_sessions');
    assert.deepEqual(sessions[0], session);
    assert.equal(sessions[1].status_word, 'draft');
    assert.deepEqual(await kelm.invoke('list_views'), [view]);
    assert.equal(await kelm.invoke('get_view_display', { viewId: 'v-mine' }), '{"mode":"board"}');
    const events = await kelm.invoke('session_events', { sessionKey: session.id });
    assert.equal(events.length, EVENTS);
    assert.equal(events.at(-1).event.message.content[0].text, `вопрос ${EVENTS - 1}`);
    const snapshot = await kelm.invoke('snapshot_now');
    assert.deepEqual(snapshot.pending.map((p) => p.request_id).sort(), ['q-seeded', 'tu-seeded']);
  });

  await t.test('Linear calls go to the stand-in with the key', async () => {
    await assert.rejects(kelm.invoke('linear_lookup_issue', { key: 'DRAVO-7' }), /stand-in refuses/);
    const calls = linear.requestsTo('POST /graphql');
    assert.ok(calls.length > 0);
    const keys = calls.map((c) => c.headers.authorization);
    assert.ok(keys.every((key) => key === 'lin_api_test'), JSON.stringify(keys));
  });

  await t.test('a page fetch passes the stand-in CORS preflight', async () => {
    const account = await sandbox.standIn();
    account.answer('POST /api/oauth/token', (request) => ({
      json: { access_token: `for-${request.body.code}` },
    }));
    const answer = await kelm.runAsync(async (url) => {
      const init = { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: '{"code":"c1"}' };
      return (await fetch(url, init)).json();
    }, account.url('/api/oauth/token'));
    assert.deepEqual(answer, { access_token: 'for-c1' });
    assert.deepEqual(
      account.requests.map((r) => [r.method, r.preflight, r.origin]),
      [
        ['OPTIONS', true, 'kelm://localhost'],
        ['POST', false, 'kelm://localhost'],
      ],
    );
  });

  await t.test('the fake agent on PATH takes a live message and answers', async () => {
    await kelm.invoke('resume_session', { id: session.id, input: 'привет, агент' });
    const received = await eventually(
      () => sandbox.agentStdin().find((line) => JSON.stringify(line).includes('привет, агент')),
      { message: 'the message on the agent stdin' },
    );
    assert.equal(received.type, 'user');
    await kelm.waitFor(
      (text) =>
        window.__seen.some((m) => m.event === 'kelm://stream-event' && JSON.stringify(m.payload).includes(text)),
      { args: ['echo: привет, агент'], message: "the agent's answer in the page" },
    );
  });

  await t.test('links go to the recording opener', async () => {
    await kelm.invoke('open_external', { url: 'https://linear.app/dravo/issue/DRAVO-7' });
    await eventually(() => sandbox.opened().includes('https://linear.app/dravo/issue/DRAVO-7'), {
      message: 'the link at the opener',
    });
  });

  await t.test('keys with modifiers, typing and clicks reach the page', async () => {
    await kelm.run(() => {
      document.getElementById('probe')?.remove();
      const probe = document.createElement('div');
      probe.id = 'probe';
      probe.innerHTML = '<input id="field"><button id="button">нажми</button>';
      document.body.append(probe);
      window.__keys = [];
      window.__clicks = 0;
      window.addEventListener('keydown', (e) => {
        if (!['Control', 'Alt', 'Shift', 'Meta'].includes(e.key)) {
          window.__keys.push([e.key, e.code, e.ctrlKey, e.altKey, e.shiftKey, e.metaKey]);
        }
      });
      document.getElementById('button').addEventListener('click', () => window.__clicks++);
      return true;
    });
    await kelm.click('#field');
    await kelm.press('Control+Alt+a', 'Shift+F', 'Meta+k', 'Escape', '?');
    await kelm.type('ёж');
    await kelm.click('#button');
    assert.deepEqual(await kelm.run(() => window.__keys), [
      ['a', 'KeyA', true, true, false, false],
      ['F', 'KeyF', false, false, true, false],
      ['k', 'KeyK', false, false, false, true],
      ['Escape', 'Escape', false, false, false, false],
      // A typed character comes without the Shift that would make it.
      ['?', 'Slash', false, false, false, false],
      ['ё', 'Unidentified', false, false, false, false],
      ['ж', 'Unidentified', false, false, false, false],
    ]);
    // Control+Alt types nothing; Shift and (in WebKitGTK) Meta chords do.
    assert.equal(await kelm.run(() => document.getElementById('field').value), 'Fk?ёж');
    assert.equal(await kelm.run(() => window.__clicks), 1);
  });

  await t.test('the global shortcut works on the instance display', async () => {
    await kelm.xdotool('key', 'super+u');
    await kelm.waitFor(() => window.__seen.some((m) => m.event === 'kelm://jump-waiting'), {
      message: 'kelm://jump-waiting in the page',
    });
  });
});
