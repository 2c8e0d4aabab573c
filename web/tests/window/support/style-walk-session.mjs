// The second window of the walk over every screen: the session screen with
// an item of every kind, decided and pending gate and question cards, the
// split diff, header stats, the task list, the sleep brief, the empty state
// and the composer's menus; a live agent with a background process and a
// pending request; then the login gate after signing out.
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

import { recorded, startRecording } from './class-recorder.mjs';
import { liveEntry, openSession, sessionRow, workdirFor } from './session-screen.mjs';
import { dispatchFile } from './page-events.mjs';
import { quiet, walker } from './style-walk.mjs';
import { eventually } from './wait.mjs';
import { createSandbox, waitForApp } from './window-check.mjs';

const FULL = 's-1700000010-1';
const HOT = 's-1700000009-1';
const EMPTY = 's-1700000008-1';
const LIVE = 's-1700000007-1';

// A 1×1 PNG.
const PNG = 'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==';

const MARKDOWN = [
  '# Итог', '## Шаги', '### Детали', '#### Заметка', '', '- пункт', '1. раз', '',
  '`make test` и **жирно**', '', '```', 'npm run build', '```', '', '> цитата', '',
  '[страница](https://example.test/page)', '', '| a | b |', '|---|---|', '| 1 | 2 |',
].join('\n');

const agent = (content, usage) => ({
  kind: 'assistant',
  session_id: 'c-1',
  message: { role: 'assistant', model: 'claude-haiku-4-5-20251001', content, ...(usage ? { usage } : {}) },
});
const user = (content) => ({ kind: 'user', session_id: null, message: { role: 'user', content } });
const result = (id, content) => ({ kind: 'user', session_id: 'c-1', message: { role: 'user', content: [{ type: 'tool_result', tool_use_id: id, content }] } });

const FULL_EVENTS = [
  user([{ type: 'text', text: 'Поправь ответ' }, { type: 'image', source: { type: 'base64', media_type: 'image/png', data: PNG } }]),
  agent([{ type: 'thinking', thinking: 'Сначала найду, где считается ответ, потом поправлю и прогоню тесты.' }]),
  agent([{ type: 'text', text: MARKDOWN }]),
  agent([{ type: 'tool_use', id: 'tu-plan', name: 'TodoWrite', input: { todos: [
    { content: 'Найти ответ', status: 'completed' }, { content: 'Поправить', status: 'in_progress' }, { content: 'Тесты', status: 'pending' },
  ] } }]),
  agent([{ type: 'tool_use', id: 'tu-exit', name: 'ExitPlanMode', input: { plan: '# План\n- найти\n- поправить' } }]),
  agent([{ type: 'tool_use', id: 'tu-edit', name: 'Edit', input: { file_path: '/w/a.ts', old_string: 'const a = 41;\nlog(a);\n', new_string: 'const a = 42;\n' } }],
    { input_tokens: 100_000, cache_read_input_tokens: 50_000 }),
  result('tu-edit', 'ok'),
  agent([{ type: 'tool_use', id: 'tu-bash', name: 'Bash', input: { command: 'make test' } }]),
  result('tu-bash', 'all passed'),
  { kind: 'gate', tool_use_id: 'tu-g1', tool: 'Bash', cmd: 'rm -rf build', input: { command: 'rm -rf build' } },
  { kind: 'gate-resolved', tool_use_id: 'tu-g1', decision: 'deny', message: 'не сейчас' },
  { kind: 'gate', tool_use_id: 'tu-g2', tool: 'Bash', cmd: 'make', input: { command: 'make' } },
  { kind: 'gate-resolved', tool_use_id: 'tu-g2', decision: 'approve' },
  { kind: 'gate', tool_use_id: 'tu-q0', tool: 'AskUserQuestion', input: { questions: [{ question: 'Порт?', options: [{ label: '8080' }] }] } },
  { kind: 'gate-resolved', tool_use_id: 'tu-q0', decision: 'approve', message: 'Порт?: 8080' },
  { kind: 'wave', text: 'Волна 2' },
  { kind: 'done-mark', text: 'web готово' },
].map((event) => ({ session_key: FULL, event }));

const seed = (sandbox) => ({
  sessions: [
    sessionRow(FULL, 'Вся лента', { kind: 'Issue', key: 'DRAVO-7', status_word: 'completed', repos: ['web', 'core'], autonomy: 'all', workdir: workdirFor(sandbox, 'full'), created_at: 1700000010 }),
    sessionRow(HOT, 'Горячий контекст', { created_at: 1700000009, repos: ['web', 'core'], workdir: workdirFor(sandbox, 'hot') }),
    sessionRow(EMPTY, 'Пустая', { created_at: 1700000008, status_word: 'draft' }),
    sessionRow(LIVE, 'Фоновая сборка', { claude_session_id: 'c-bg', workdir: workdirFor(sandbox, 'bg'), created_at: 1700000007, autonomy: 'off' }),
  ],
  events: [
    ...FULL_EVENTS,
    { session_key: `${FULL}:web`, event: agent([{ type: 'text', text: 'web: готово' }]) },
    { session_key: HOT, event: agent([{ type: 'text', text: 'много' }], { input_tokens: 190_000 }) },
    // The agent's own background call: its process is told apart from the others.
    { session_key: LIVE, event: agent([{ type: 'tool_use', id: 'tu-bg', name: 'Bash', input: { command: 'sleep 300', run_in_background: true } }]) },
  ],
  gates: [
    { session_key: FULL, tool_use_id: 'tu-pending', tool_name: 'Bash', input: { command: 'git push' } },
    {
      session_key: FULL,
      tool_use_id: 'tu-question',
      tool_name: 'AskUserQuestion',
      input: {
        questions: [
          { question: 'Какую базу взять?', header: 'База', multiSelect: false, options: [{ label: 'Postgres', description: 'сервер' }, { label: 'SQLite' }] },
          { question: 'Что ещё?', header: 'Ещё', multiSelect: true, options: [{ label: 'Логи' }, { label: 'Метрики' }] },
        ],
      },
    },
  ],
});

/** Walks the session screens and the live agent, then signs out; resolves with what the page rendered. */
export async function walkSession(t) {
  const sandbox = createSandbox(t);
  const description = seed(sandbox);
  // The composer's menus close while a gate waits: they are walked in a session without one.
  const full = description.sessions[1].workdir;
  mkdirSync(join(full, 'src'), { recursive: true });
  writeFileSync(join(full, 'README.md'), '# web\n');
  writeFileSync(join(full, 'src', 'main.ts'), 'export {};\n');
  // The agent's own background call and a process of its own beside it.
  writeFileSync(join(description.sessions[3].workdir, 'fake-claude.script'), 'shell exec sleep 300\nshell exec sleep 301\nagent\n');
  await sandbox.seed(description);
  // A small token budget, so one turn of the live agent brings the meter near its end.
  sandbox.env.KELM_CREDIT_BUDGET_TOKENS = '1000';
  await sandbox.signIn();
  const kelm = await sandbox.launch();
  await startRecording(kelm);
  await waitForApp(kelm);
  await kelm.waitForSelector('.home .srow');
  const { step, failures } = walker('session', kelm);

  await step('the live agent starts a background process and asks', async () => {
    await kelm.invoke('resume_session', { id: LIVE, input: '/tool rm -rf build' });
    await kelm.waitForSelector('.toast.warn .t-act', { timeout: 30_000 });
  });

  await step('the live agent’s activity on the board, while it waits', async () => {
    await kelm.press('Shift+V');
    await kelm.waitForSelector('.insp .seg');
    await kelm.run(() => document.querySelector('.insp .seg button:nth-child(2)').click());
    await kelm.waitForSelector('.bcard .bact', { timeout: 5_000 });
    await kelm.run(() => document.querySelector('.insp .seg button:nth-child(1)').click());
    await kelm.press('Shift+V');
  });

  await step('every kind of item, the split diff, the cards', async () => {
    await openSession(kelm, 'Вся лента');
    await kelm.waitForSelector('.stream .qc-q');
    await kelm.waitForSelector('.stream .done-mark, .stream .wave-row');
    await kelm.run(() => document.activeElement?.blur?.());
    await kelm.press('k');
    await kelm.waitForSelector('.feed-row.sel');
    await kelm.click('.tool .diff-head .seg button:nth-child(2)');
    await kelm.waitForSelector('.diff-split');
    await kelm.run(() => {
      for (const head of document.querySelectorAll('.tool-head')) head.click();
      document.querySelector('.think')?.click();
      document.querySelector('.qc-opt input')?.click();
    });
    await kelm.waitForSelector('.qc-opt.on');
    await kelm.run(() => document.activeElement?.blur?.());
    await kelm.press('Control+b');
    await kelm.waitForSelector('.bg-panel .bg-empty');
    await kelm.press('Escape');
  });

  await step('a hot context', async () => {
    await openSession(kelm, 'Горячий контекст');
    await kelm.waitForSelector('.ctx-meter.hot');
  });

  await step('the composer: slash menu, mentions, images, a refused file, a drag over it', async () => {
    await kelm.click('[data-composer]');
    await kelm.type('/');
    await kelm.waitForSelector('.slash-menu .sm-hint');
    await kelm.press('Backspace');
    await kelm.type('@web ');
    await kelm.waitForSelector('.composer-box .scope-chip');
    await kelm.type('смотри @');
    await kelm.waitForSelector('.mention-pop .pi-item');
    await kelm.press('Escape');
    await kelm.run(dispatchFile, 'dragover', '.composer-box', PNG, 'shot.png', 'image/png');
    await kelm.waitForSelector('.composer-box.drag-over');
    await kelm.run(dispatchFile, 'drop', '.composer-box', PNG, 'shot.png', 'image/png');
    await kelm.waitForSelector('.composer-image .x');
    await kelm.run(dispatchFile, 'drop', '.composer-box', PNG, 'old.bmp', 'image/bmp');
    await kelm.waitForSelector('.composer-err');
  });

  await step('an empty session', async () => {
    await openSession(kelm, 'Пустая');
    await kelm.waitForSelector('.empty');
  });

  await step('the live agent: its badge, its panel and its answer', async () => {
    await openSession(kelm, 'Фоновая сборка');
    await eventually(async () => (await kelm.invoke('list_bg_processes', { sessionKey: LIVE })).length === 2, {
      message: 'two background processes',
      timeout: 20_000,
    });
    await kelm.waitForSelector('.chat-head .bg-badge', { timeout: 20_000 });
    await kelm.run(() => document.activeElement?.blur?.());
    await kelm.press('Control+b');
    await kelm.waitForSelector('.bg-panel .bg-row');
    await kelm.waitForSelector('.bg-panel .bg-dot.live');
    await kelm.waitForSelector('.bg-panel .bg-row.muted');
    await kelm.press('Escape');
    await kelm.waitForSelector('.gate .gate-actions');
    await kelm.press('a');
    await eventually(async () => (await liveEntry(kelm, LIVE))?.status_word === 'ready_for_input', {
      message: 'the agent answered',
      timeout: 30_000,
    });
    await kelm.click('[data-composer]');
    await kelm.type('как дела со сборкой');
    await kelm.press('Enter');
    await kelm.waitFor(() => [...document.querySelectorAll('.prose')].some((e) => e.textContent.includes('echo: как дела')), { timeout: 30_000 });
    await quiet(kelm);
    await kelm.waitForSelector('.stw--ready_for_input');
  });

  await step('a turn that takes its time shows the working row', async () => {
    // The fake agent answers a plain message within a millisecond; one that
    // hangs keeps the session working long enough for the row to show.
    await openSession(kelm, 'Фоновая сборка');
    await kelm.invoke('send_input', { sessionKey: LIVE, text: '/say думаю\n/hang', images: [] });
    await kelm.waitForSelector('.thinking-row', { timeout: 20_000 });
    // The hanging agent is replaced by a fresh one for the steps after this.
    await kelm.invoke('stop_session', { id: LIVE });
    await eventually(async () => (await liveEntry(kelm, LIVE))?.status_word === 'paused', { message: 'the agent stopped' });
    await kelm.invoke('resume_session', { id: LIVE, input: 'дальше' });
    await eventually(async () => (await liveEntry(kelm, LIVE))?.status_word === 'ready_for_input', {
      message: 'the agent answered again',
      timeout: 30_000,
    });
  });

  await step('the meter near the end of the budget, then rate-limited', async () => {
    await kelm.invoke('send_input', { sessionKey: LIVE, text: '/usage 900 50', images: [] });
    await kelm.waitForSelector('.sub.low', { timeout: 20_000 });
    await kelm.invoke('send_input', { sessionKey: LIVE, text: '/error usage limit reached', images: [] });
    await kelm.waitForSelector('.sub.limited', { timeout: 20_000 });
  });

  await step('signing out shows the login gate', async () => {
    await quiet(kelm);
    await kelm.click('.tb-user');
    await kelm.waitForSelector('.st-account .btn.deny');
    await kelm.click('.st-account .btn.deny');
    await kelm.waitForSelector('.login-gate');
  });

  return { record: await recorded(kelm), failures };
}
