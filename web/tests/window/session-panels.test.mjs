// What the session screen shows around its feed, in the real window: the
// diff of an Edit call in its unified and split layouts, the header's model
// chip and context meter, the todo side list, the sleep card, and the
// background-process panel of a live agent, whose kill keys act only when
// they are meant for it.
import assert from 'node:assert/strict';
import { existsSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';

import { composerText, liveEntry, openSession, sessionRow, workdirFor } from './support/session-screen.mjs';
import { eventually } from './support/wait.mjs';
import { createSandbox, launchKelm, waitForApp } from './support/window-check.mjs';

const SESSION = 's-1700000000-1';

const OLD = ['import { a } from "./a";', 'const answer = 41;', 'log(answer);', 'done();'].join('\n');
const NEW = ['import { a } from "./a";', 'const answer = 42;', 'done();'].join('\n');

const assistant = (content, usage) => ({
  kind: 'assistant',
  session_id: 'c-1',
  message: { role: 'assistant', model: 'claude-haiku-4-5-20251001', content, ...(usage ? { usage } : {}) },
});

const seed = {
  sessions: [
    {
      id: SESSION,
      title: 'Поправить ответ',
      kind: 'Issue',
      key: 'DRAVO-7',
      tab: 'sessions',
      status_word: 'completed',
      created_at: 1700000000,
      last_activity: 1700000000,
    },
  ],
  events: [
    {
      session_key: SESSION,
      event: assistant([
        {
          type: 'tool_use',
          id: 'tu-plan',
          name: 'TodoWrite',
          input: {
            todos: [
              { content: 'Найти ответ', status: 'completed' },
              { content: 'Поправить ответ (web)', status: 'in_progress' },
              { content: 'Прогнать тесты', status: 'pending' },
            ],
          },
        },
      ]),
    },
    {
      session_key: SESSION,
      event: assistant(
        [
          {
            type: 'tool_use',
            id: 'tu-edit',
            name: 'Edit',
            input: { file_path: '/w/answer.ts', old_string: OLD, new_string: NEW },
          },
        ],
        // 150,000 of haiku's 200,000: 75 %, warm.
        { input_tokens: 100_000, cache_read_input_tokens: 50_000 },
      ),
    },
    {
      session_key: SESSION,
      event: {
        kind: 'user',
        session_id: 'c-1',
        message: { role: 'user', content: [{ type: 'tool_result', tool_use_id: 'tu-edit', content: 'ok' }] },
      },
    },
  ],
};

// The page's view of one diff column (or the unified body).
function diffColumn(selector) {
  const column = document.querySelector(selector);
  if (column === null) return null;
  return [...column.children].map((line) =>
    line.classList.contains('hunk')
      ? `@${line.textContent}`
      : `${line.className}|${line.querySelector('.gut')?.textContent}|${line.querySelector('.tx')?.textContent}|${[
          ...line.querySelectorAll('.w-add, .w-del'),
        ]
          .map((mark) => mark.textContent)
          .join(',')}`,
  );
}

test('the panels of the session screen', async (t) => {
  const kelm = await launchKelm(t, { signedIn: true, seed });
  await kelm.waitForSelector('.srow');
  await kelm.press('Enter');
  await kelm.waitForSelector('.chat-head');

  await t.test('the Edit diff, unified first', async () => {
    await kelm.waitForSelector('.tool .diff-head');
    assert.equal(await kelm.text('.tool .diff-counters'), '+1/\u22122');
    assert.deepEqual(
      await kelm.run(() =>
        [...document.querySelectorAll('.tool .diff-head .seg button')].map((b) => `${b.textContent}:${b.className}`),
      ),
      ['Unified:on', 'Split:'],
    );
    assert.deepEqual(await kelm.run(diffColumn, '.tool .diff'), [
      '@@@ -1,4 +1,3 @@',
      'ln|1|import { a } from "./a";|',
      'ln del|\u2212|const answer = 41;|41;',
      'ln del|\u2212|log(answer);|',
      'ln add|+|const answer = 42;|42;',
      'ln|4|done();|',
    ]);
    assert.deepEqual(await kelm.computedStyle('.tool .diff .ln.add', ['background-color', 'color']), {
      'background-color': 'rgba(95, 208, 138, 0.1)',
      color: 'rgb(191, 234, 203)',
    });
    assert.deepEqual(await kelm.computedStyle('.tool .diff .w-del', ['background-color', 'border-top-left-radius']), {
      'background-color': 'rgba(229, 72, 72, 0.26)',
      'border-top-left-radius': '2px',
    });
    assert.deepEqual(await kelm.computedStyle('.tool .diff .gut', ['width', 'text-align', '-webkit-user-select']), {
      width: '44px',
      'text-align': 'right',
      '-webkit-user-select': 'none',
    });
  });

  await t.test('split: two equal columns, not padded to line up', async () => {
    await kelm.click('.tool .diff-head .seg button:nth-child(2)');
    await kelm.waitForSelector('.tool .diff.diff-split');
    assert.deepEqual(await kelm.run(diffColumn, '.tool .diff-split > .side-l'), [
      '@@@ -1,4 +1,3 @@',
      'ln|1|import { a } from "./a";|',
      'ln del|\u2212|const answer = 41;|41;',
      'ln del|\u2212|log(answer);|',
      'ln|4|done();|',
    ]);
    assert.deepEqual(await kelm.run(diffColumn, '.tool .diff-split > :nth-child(2)'), [
      '@ ',
      'ln|1|import { a } from "./a";|',
      'ln add|+|const answer = 42;|42;',
      'ln|3|done();|',
    ]);
    const widths = await kelm.run(() =>
      [...document.querySelectorAll('.tool .diff-split > *')].map((column) => Math.round(column.getBoundingClientRect().width)),
    );
    assert.equal(widths.length, 2);
    assert.ok(Math.abs(widths[0] - widths[1]) <= 1, `columns ${widths}`);
    const hairline = await kelm.computedStyle('.tool .diff-split > .side-l', ['border-right-style']);
    assert.equal(hairline['border-right-style'], 'solid');

    await kelm.click('.tool .diff-head .seg button:nth-child(1)');
    await kelm.waitFor(() => document.querySelector('.tool .diff')?.className === 'diff');
  });

  await t.test('the header shows the model and a warm context meter', async () => {
    assert.equal(await kelm.text('.chat-head .model-chip'), 'Haiku 4.5');
    assert.equal(await kelm.attribute('.chat-head .model-chip', 'title'), 'claude-haiku-4-5-20251001');
    assert.equal(await kelm.attribute('.chat-head .ctx-meter', 'class'), 'ctx-meter warm');
    assert.equal(await kelm.text('.chat-head .ctx-num'), '150k/200k');
    assert.equal(await kelm.text('.chat-head .ctx-pct'), '75%');
    const tooltip = await kelm.attribute('.chat-head .ctx-meter', 'title');
    assert.match(tooltip, /^Контекст: 150\s000 \/ 200\s000 токенов \(75%\)$/);
    assert.deepEqual(await kelm.computedStyle('.chat-head .ctx-pct', ['color']), { color: 'rgb(245, 185, 77)' });
    assert.deepEqual(await kelm.computedStyle('.chat-head .ctx-bar', ['width', 'height']), { width: '54px', height: '5px' });
  });

  await t.test('the todo side list floats at the top right', async () => {
    assert.equal(await kelm.text('.todo-side .ts-head'), 'Задачи 1/3');
    assert.deepEqual(
      await kelm.run(() =>
        [...document.querySelectorAll('.todo-side .todo')].map((row) => `${row.className}|${row.textContent}`),
      ),
      ['todo done|Найти ответ', 'todo run|Поправить ответweb', 'todo|Прогнать тесты'],
    );
    assert.deepEqual(await kelm.computedStyle('.todo-side', ['position', 'width', 'right']), {
      position: 'absolute',
      width: '240px',
      right: '18px',
    });
  });

  await t.test('the sleep card under the feed', async () => {
    assert.equal(await kelm.text('.brief.v2 .b-row'), 'спит1/3 задач готовов работе: Поправить ответ');
    assert.equal(await kelm.text('.brief.v2 .btn.primary'), ' Продолжить A');
    assert.deepEqual(await kelm.computedStyle('.brief.v2', ['border-top-left-radius', 'padding-top', 'padding-left']), {
      'border-top-left-radius': '15px',
      'padding-top': '13px',
      'padding-left': '15px',
    });
    assert.deepEqual(await kelm.computedStyle('.brief .b-chip', ['color', 'background-color']), {
      color: 'rgb(245, 185, 77)',
      'background-color': 'rgba(245, 185, 77, 0.13)',
    });
    // One of three done: the fill is a third of the bar.
    const share = await kelm.run(() => {
      const bar = document.querySelector('.brief .b-bar');
      return bar.firstElementChild.getBoundingClientRect().width / bar.getBoundingClientRect().width;
    });
    assert.ok(Math.abs(share - 0.33) < 0.02, `fill share ${share}`);
  });
});

test('the background-process panel of a live agent', async (t) => {
  const sandbox = createSandbox(t);
  const id = 's-1700000005-1';
  const workdir = workdirFor(sandbox, 'bg');
  // The agent starts a long sleep beside itself, as a background Bash call would.
  writeFileSync(join(workdir, 'fake-claude.script'), 'shell exec sleep 300\nagent\n');
  await sandbox.seed({ sessions: [sessionRow(id, 'Фоновая сборка', { claude_session_id: 'c-bg', workdir })] });
  await sandbox.signIn();
  const kelm = await sandbox.launch();
  await waitForApp(kelm);
  await kelm.invoke('resume_session', { id, input: 'начни' });
  await eventually(async () => (await liveEntry(kelm, id))?.status_word === 'ready_for_input', {
    message: 'the agent waits for input',
    timeout: 30_000,
  });
  const processes = () => kelm.invoke('list_bg_processes', { sessionKey: id });
  await eventually(async () => (await processes()).length === 1, { message: 'the agent has one background process' });
  await openSession(kelm, 'Фоновая сборка');
  await kelm.waitForSelector('.chat-head .bg-badge');
  await kelm.run(() => document.activeElement?.blur?.());
  await kelm.press('Control+b');
  await kelm.waitForSelector('.bg-panel .bg-row');
  const panelRows = () =>
    kelm.run(() =>
      [...document.querySelectorAll('.bg-panel .bg-row')].map(
        (row) => `${row.className}|${row.querySelector('.bg-cmd')?.textContent}`,
      ),
    );
  // No stored tool use started it, so it has no label and is not a background call: muted.
  assert.deepEqual(await panelRows(), ['bg-row on muted|sleep 300']);
  assert.match(await kelm.text('.bg-panel .bg-meta'), /^pid \d+ · \d+s$/);
  assert.deepEqual(await kelm.computedStyle('.bg-panel', ['position', 'width', 'top', 'right', 'animation-name']), {
    position: 'absolute',
    width: '340px',
    top: '64px',
    right: '18px',
    'animation-name': 'mdin',
  });

  await t.test('keys typed into the composer stay the composer’s', async () => {
    await kelm.click('[data-composer]');
    await kelm.type('x');
    assert.equal(await composerText(kelm), 'x');
    await kelm.press('Backspace');
    assert.equal(await composerText(kelm), '');
    await kelm.press('Delete');
    assert.equal(await kelm.count('.bg-panel .bg-row'), 1);
    assert.equal((await processes()).length, 1);
  });

  await t.test('nor do they act behind the palette', async () => {
    await kelm.press('Control+k');
    await kelm.waitForSelector('.modal .m-search input');
    await kelm.run(() => document.activeElement?.blur?.());
    await kelm.press('x');
    // Escape is the shell's: it closes the palette, not the panel.
    await kelm.press('Escape');
    await kelm.waitFor(() => document.querySelector('.modal') === null);
    assert.equal(await kelm.count('.bg-panel .bg-row'), 1);
    assert.equal((await processes()).length, 1);
  });

  await t.test('x outside the fields kills the selected process', async () => {
    const [{ pid }] = await processes();
    await kelm.run(() => document.activeElement?.blur?.());
    await kelm.press('x');
    // The fake agent never reaps its children, so the killed one stays a zombie.
    const stat = `/proc/${pid}/stat`;
    const dead = () => !existsSync(stat) || readFileSync(stat, 'utf8').split(') ')[1]?.startsWith('Z');
    await eventually(dead, { message: `process ${pid} is killed` });
    await kelm.press('Escape');
    await kelm.waitFor(() => document.querySelector('.bg-panel') === null);
  });
});
