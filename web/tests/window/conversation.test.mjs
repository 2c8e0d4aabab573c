// The conversation stream in the real window: a stored history of 10,000
// events opens at once on its newest items, an Edit shows its diff, links in
// the agent's Markdown open outside and never navigate the page, raw HTML
// stays text, and the gate and question cards of a live fake agent hand each
// decision to the agent.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { historyEvents, LAST_TEXT } from './support/conversation-history.mjs';
import { controlResponses, sessionRow, workdirFor } from './support/session-screen.mjs';
import { eventually } from './support/wait.mjs';
import { createSandbox, waitForApp } from './support/window-check.mjs';

const HISTORY = 's-1700000002-1';
const LIVE = 's-1700000001-1';
const HISTORY_EVENTS = 10_000;

/** A stored row whose times are the ones its id was made at, so the list keeps their order. */
const session = (id, title, fields) => {
  const at = Number(id.split('-')[1]);
  return sessionRow(id, title, { created_at: at, last_activity: at, ...fields });
};

/** Opens a session from the home list by a click on its row. */
async function openFromHome(kelm, id, title) {
  for (let i = 0; i < 3 && (await kelm.count('.back-btn')) > 0; i += 1) await kelm.press('Escape');
  await kelm.waitForSelector(`.srow[data-session-id="${id}"]`);
  await kelm.click(`.srow[data-session-id="${id}"] .c-title`);
  await kelm.waitFor((t) => document.querySelector('.ch-title')?.textContent === t, { args: [title] });
}

/** The last feed row, whether it shows, and how many rows the page holds. */
function lastRowState(lastText) {
  const rows = [...document.querySelectorAll('.stream .feed-row')];
  const last = rows.at(-1);
  const box = document.querySelector('.stream')?.getBoundingClientRect();
  const rect = last?.getBoundingClientRect();
  return {
    rows: rows.length,
    lastText: last?.textContent.includes(lastText) ?? false,
    inView: rect !== undefined && box !== undefined && rect.bottom <= box.bottom + 1 && rect.top >= box.top - 1,
  };
}

const cardOf = (kelm) =>
  kelm.run(() => {
    const gates = [...document.querySelectorAll('.stream .gate')];
    const last = gates.at(-1);
    return last ? { className: last.className, text: last.textContent } : null;
  });

test('the conversation stream in the window', async (t) => {
  const sandbox = createSandbox(t);
  const workdir = workdirFor(sandbox, 'live');
  await sandbox.seed({
    sessions: [
      session(HISTORY, 'Длинная история', { claude_session_id: 'c-history' }),
      session(LIVE, 'Живой агент', { claude_session_id: 'c-live', workdir }),
    ],
    events: historyEvents(HISTORY, HISTORY_EVENTS),
  });
  await sandbox.signIn();
  const kelm = await sandbox.launch();
  await waitForApp(kelm);

  await t.test('a history of 10,000 events opens at once on its newest items', async () => {
    await openFromHome(kelm, HISTORY, 'Длинная история');
    await kelm.waitFor((text) => [...document.querySelectorAll('.stream .feed-row')].at(-1)?.textContent.includes(text), {
      args: [LAST_TEXT],
      message: 'the last stored item in the stream',
    });
    const state = await kelm.run(lastRowState, LAST_TEXT);
    assert.equal(state.lastText, true);
    assert.equal(state.inView, true, 'the last item is scrolled into view');
    assert.ok(state.rows > 0 && state.rows <= 200, `a window of rows, not the whole history (${state.rows})`);
    assert.equal(await kelm.count('.stream .feed-row .fade-in'), 0, 'history shows without the entry animation');
  });

  await t.test('older items come in as the operator scrolls up', async () => {
    const before = await kelm.run(() => document.querySelector('.stream .feed-row')?.getAttribute('data-feed-id'));
    await kelm.run(() => {
      document.querySelector('.stream').scrollTop = 0;
    });
    await kelm.waitFor(
      (first) => document.querySelector('.stream .feed-row')?.getAttribute('data-feed-id') !== first,
      { args: [before], message: 'older rows above the first one' },
    );
    const top = await kelm.run(() => document.querySelector('.stream').scrollTop);
    assert.ok(top > 0, 'the view keeps its place while rows come in above');
  });

  await t.test('an Edit tool call shows its diff', async () => {
    await kelm.waitForSelector('.feed-row[data-feed-id="tu-edit"] .tool-body.pad0 .diff');
    const text = await kelm.text('.feed-row[data-feed-id="tu-edit"] .diff');
    assert.match(text, /const a = 2;/);
  });

  await t.test('links open outside or nowhere, and never navigate the page', async () => {
    const page = await kelm.run(() => location.href);
    const row = await kelm.run(
      () => [...document.querySelectorAll('.feed-row')].find((r) => r.textContent.includes('Смотри'))?.getAttribute('data-feed-id'),
    );
    assert.ok(row, 'the row with the links');
    const link = (n) => `.feed-row[data-feed-id="${row}"] .prose.md a:nth-of-type(${n})`;
    for (let n = 1; n <= 5; n += 1) await kelm.click(link(n));
    await eventually(() => sandbox.opened().length >= 2, { message: 'the two links reach xdg-open' });
    // A dropped link would have had time to reach it, too.
    await new Promise((resolve) => setTimeout(resolve, 300));
    assert.deepEqual(sandbox.opened(), ['https://example.test/page', 'linear://dravo/project/0123456789ab']);
    assert.equal(await kelm.run(() => location.href), page);
    assert.equal(await kelm.run(() => window.__clicked ?? null), null);
    assert.equal(await kelm.count('.ch-title'), 1, 'the session screen is still shown');
  });

  await t.test('raw HTML in the agent text is shown as text', async () => {
    const shown = await kelm.run(() => {
      const prose = [...document.querySelectorAll('.prose.md')].find((p) => p.textContent.includes('Сырое'));
      return {
        text: prose?.textContent ?? '',
        elements: prose?.querySelectorAll('script, img').length ?? -1,
        xss: window.__xss ?? null,
      };
    });
    assert.equal(shown.elements, 0);
    assert.ok(shown.text.includes('<script>window.__xss = 1</script>'), shown.text);
    assert.ok(shown.text.includes('<img src="missing.png" onerror="window.__xss = 2">'), shown.text);
    assert.equal(shown.xss, null);
  });

  await t.test('a permission card of the live agent, approved and then denied', async () => {
    await openFromHome(kelm, LIVE, 'Живой агент');
    await kelm.invoke('resume_session', { id: LIVE, input: '/tool touch approved.txt' });
    await kelm.waitFor(() => document.querySelector('.stream .gate .btn.approve') !== null, {
      timeout: 30_000,
      message: 'the permission card',
    });
    assert.match((await cardOf(kelm)).text, /Запрос разрешения.*Bash/);
    assert.match(await kelm.text('.stream .gate .gate-cmd'), /touch approved\.txt/);
    await kelm.click('.stream .gate .btn.approve');
    await eventually(() => controlResponses(sandbox).length === 1, { message: 'the agent reads the approval', timeout: 15_000 });
    assert.match(JSON.stringify(controlResponses(sandbox)[0]), /"behavior":"allow"/);
    await kelm.waitFor(() => document.querySelector('.stream .gate.resolved-approve') !== null);
    assert.match((await cardOf(kelm)).text, /^Approved.*Bash$/);

    await eventually(async () => JSON.stringify(await kelm.invoke('session_events', { sessionKey: LIVE })).includes('ran: touch approved.txt'), {
      timeout: 15_000,
      message: 'the tool result after the approval',
    });
    await kelm.waitFor(() => document.querySelector('.stream .tool .spin') === null, { message: 'the tool call done' });
    await kelm.invoke('send_input', { sessionKey: LIVE, text: '/tool rm -f denied.txt', images: [] });
    await kelm.waitFor(() => document.querySelector('.stream .gate .btn.deny') !== null, {
      timeout: 30_000,
      message: 'the second permission card',
    });
    await kelm.click('.stream .gate .btn.deny');
    await eventually(() => controlResponses(sandbox).length === 2, { message: 'the agent reads the denial', timeout: 15_000 });
    assert.match(JSON.stringify(controlResponses(sandbox)[1]), /"behavior":"deny"/);
    await kelm.waitFor(() => document.querySelector('.stream .gate.resolved-deny') !== null);
  });

  await t.test('a question card answered with a digit and A', async () => {
    const questions = { questions: [{ question: 'Какой порт?', header: 'Порт', options: [{ label: '8080' }, { label: '9090' }] }] };
    await kelm.invoke('send_input', {
      sessionKey: LIVE,
      text: `/tool_json AskUserQuestion ${JSON.stringify(questions)}`,
      images: [],
    });
    await kelm.waitFor(() => document.querySelector('.stream .qc-q') !== null, { timeout: 30_000, message: 'the question card' });
    assert.match((await cardOf(kelm)).text, /Агент спрашивает/);
    await kelm.run(() => document.activeElement?.blur?.());
    await kelm.press('2');
    await kelm.waitFor(() => document.querySelector('.qc-opt.on')?.textContent.includes('9090') ?? false);
    await kelm.press('a');
    await eventually(() => controlResponses(sandbox).length === 3, { message: 'the agent reads the answer', timeout: 15_000 });
    const answer = JSON.stringify(controlResponses(sandbox)[2]);
    assert.match(answer, /"behavior":"allow"/);
    assert.match(answer, /"answers":\{"Какой порт\?":"9090"\}/);
    await kelm.waitFor(() => document.querySelector('.stream .gate.resolved-approve .qc-note') !== null);
    assert.match(await kelm.text('.stream .gate.resolved-approve .qc-note'), /Какой порт\?: 9090/);
  });
});
