// The first window of the walk over every screen: the home screen with its
// views, filters, board and inspector, the palette, the shortcuts, a
// confirmation and a toast, the wizard, settings, the handoff picker and the
// Linear method dialog through every stage a fake agent prints.
import { mkdirSync, utimesSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

import { recorded, startRecording } from './class-recorder.mjs';
import { serveLinear } from './linear-graphql.mjs';
import { agentLines } from './method-window.mjs';
import { clickText, drag, fromPalette, out, pause, quiet, walker } from './style-walk.mjs';
import { createSandbox, waitForApp } from './window-check.mjs';

const NOW = Math.floor(Date.now() / 1000);

const SESSIONS = [
  {
    id: 's-100-1', title: 'Починить вход', key: 'DRAVO-101', kind: 'Issue', repos: ['selvo', 'pellion'], status_word: 'paused',
    labels: ['bug', 'auth'], initiative: 'Вход', project_name: 'Kelm', linear_state: 'In Progress', priority: 1, autonomy: 'all',
  },
  {
    id: 's-100-2', title: 'Отчёт по сборке', key: 'DRAVO-102', kind: 'Issue', repos: ['orrin'], status_word: 'completed',
    labels: ['infra'], project_name: 'CI', priority: 3, autonomy: 'safe', session_type: 'hunt',
  },
  { id: 's-100-3', title: 'Черновик экрана', repos: ['mirrel'], status_word: 'draft', tab: 'drafts', kind: 'Initiative' },
  { id: 's-100-4', title: 'Очередь задач', repos: ['fennic', 'selvo', 'orrin', 'pellion'], status_word: 'queued', session_type: 'research', priority: 2 },
  { id: 's-100-5', title: 'Проект кассы', kind: 'Project', status_word: 'paused', priority: 4 },
  { id: 's-100-6', title: 'Свободная', status_word: 'paused', session_type: 'regular' },
].map((session, i) => ({ tab: 'sessions', created_at: NOW - 86_400 * (i + 2), last_activity: NOW - 60 * (i + 1), ...session }));

const { init, says, block, result } = agentLines('sess-lm');

const DRAFT = {
  title: 'Журнал входов',
  initiative: { key: 'INI-7', name: 'Аудит', isNew: true },
  projects: [
    {
      key: 'P1', name: 'Журнал', isNew: true, start: '2027-02-01', target: '2027-02-05',
      issues: [{ title: 'Схема', kind: 'chore', ac: ['таблица есть'], due: '2027-02-02' }, { title: 'Запись' }],
    },
  ],
};
const QUEUE = {
  rows: [
    { id: 'DRAVO-11', title: 'Падает вход', product: 'kelm', kind: 'bug', priority: 1, reason: 'ломает всех', severity: 'high' },
    { id: 'DRAVO-12', title: 'Опечатка', priority: 2, severity: 'med' },
    { id: 'DRAVO-13', title: 'Странное', priority: 3, severity: 'low' },
    { id: 'DRAVO-14', title: 'Потом', priority: 4 },
  ],
};
const HUNT = {
  target: 'утечка памяти', rootCause: 'кэш не чистится', summary: 'три находки',
  findings: [
    { title: 'Leak', severity: 'high', desc: 'память растёт', repro: 'open', children: [{ title: 'Глубже', severity: 'low', desc: 'ещё' }] },
    { title: 'Средняя', severity: 'med', desc: 'иногда' },
  ],
};
// Around today, so the chart marks the day.
const day = (offset) => new Date(Date.now() + offset * 86_400_000).toISOString().slice(0, 10);
const SCHEDULE = {
  title: 'Q1',
  projects: [
    { key: 'A', name: 'Альфа', start: day(-1), target: day(2) },
    { key: 'B', name: 'Бета', start: day(3), target: day(6), blockedBy: ['A'], issues: [{ key: 'B.1', title: 'Срок', due: day(5) }] },
    { key: 'C', name: 'Без дат' },
  ],
};
const REPORT = {
  summary: 'частично',
  ops: [
    { key: 'A', title: 'Альфа', id: 'PRJ-1', status: 'created' },
    { key: 'B', title: 'Бета', id: 'PRJ-2', status: 'updated' },
    { key: 'C', title: 'Без дат', status: 'skipped' },
    { key: 'D', title: 'Дельта', status: 'failed', error: 'rate limit' },
  ],
};

// One method session plays every stage: each operator message brings the next report.
const METHOD_AGENT = [
  'read',
  init,
  says('читаю репозиторий и Linear'),
  out({
    type: 'control_request', request_id: 'req-1',
    request: { subtype: 'can_use_tool', tool_name: 'Bash', input: { command: 'gh issue list' }, tool_use_id: 'toolu_lm1' },
  }),
  'await_response req-1',
  block('kelm-draft', DRAFT), result, 'read',
  block('kelm-triage', QUEUE), result, 'read',
  block('kelm-hunt-report', HUNT), result, 'read',
  block('kelm-schedule', SCHEDULE), result, 'read',
  // The applying stage shows a moment.
  'sleep 1000',
  block('kelm-apply-report', REPORT), result,
  'exit 0',
];

// A Schedule run alone: its chart stays on screen, read-only, while Apply runs.
const SCHEDULE_AGENT = [
  'read',
  init,
  block('kelm-schedule', SCHEDULE), result, 'read',
  'sleep 1500',
  block('kelm-apply-report', REPORT), result,
  'hang',
];

function writeNote(projects) {
  const folder = join(projects, 'kelm-app', '.handoff');
  mkdirSync(folder, { recursive: true });
  const path = join(folder, 'DRAVO-7.md');
  writeFileSync(path, '# Handoff DRAVO-7\n\n- сессия: Работа над входом\n- статус: paused · фаза exec\n- репо: kelm-app\n');
  const when = NOW - 3600;
  utimesSync(path, when, when);
}

const stageIs = (kelm, stage) =>
  kelm.waitFor((s) => document.querySelector('.lm3')?.dataset.stage === s, { args: [stage], timeout: 20_000, message: `stage ${stage}` });

/** Walks the home screen, the shell's overlays and the dialogs; resolves with what the page rendered. */
export async function walkHome(t) {
  const sandbox = createSandbox(t);
  const projects = join(sandbox.home, 'projects');
  mkdirSync(join(projects, 'kelm-app', '.git'), { recursive: true });
  mkdirSync(join(projects, 'kelm-web'), { recursive: true });
  writeNote(projects);
  sandbox.env.KELM_PROJECTS_DIR = projects;
  const linear = await sandbox.standIn();
  serveLinear(linear, {
    initiatives: [{ name: 'Платежи', projects: [{ name: 'Касса', slugId: 'a1b2c3d4e5f6' }] }],
    issues: [{ identifier: 'DRAVO-590', title: 'Чек', project: 'Касса', initiative: 'Платежи', labels: ['bug'], priority: 2, stateName: 'Todo', stateType: 'unstarted' }],
  });
  sandbox.env.LINEAR_BASE_URL = linear.url('/graphql');
  sandbox.env.KELM_LINEAR_API_KEY = 'lin_api_window_check';
  // Each method session runs in the folder of its repository, with that folder's script.
  writeFileSync(join(projects, 'fake-claude.script'), `${METHOD_AGENT.join('\n')}\n`);
  mkdirSync(join(projects, 'sched'), { recursive: true });
  writeFileSync(join(projects, 'sched', 'fake-claude.script'), `${SCHEDULE_AGENT.join('\n')}\n`);
  await sandbox.seed({ sessions: SESSIONS });
  await sandbox.signIn();
  const kelm = await sandbox.launch();
  await startRecording(kelm);
  await waitForApp(kelm);
  await kelm.waitForSelector('.home .srow');
  const { step, failures } = walker('home', kelm);

  await step('the cursor, a rename, the empty archive', async () => {
    await kelm.press('j', 'j');
    await kelm.press('Shift+R');
    await kelm.waitForSelector('.row-rename');
    await kelm.press('Escape');
    await kelm.press('2');
    await kelm.waitForSelector('.home-empty');
    await kelm.press('1');
  });

  await step('a filter, a view, its changed marker and its menu', async () => {
    await kelm.press('f');
    await kelm.waitForSelector('.modal .m-search input');
    await kelm.type('selvo');
    await kelm.waitFor(() => document.querySelector('.modal .m-item')?.textContent === 'Repo › selvo');
    await kelm.press('Enter');
    await kelm.waitForSelector('.fchip');
    await kelm.press('Alt+v');
    await kelm.waitForSelector('.modal .ve-input');
    await kelm.type('Selvo');
    await kelm.press('Enter');
    await kelm.waitFor(() => document.querySelectorAll('.tabs .tab[role="tab"]').length === 3);
    await kelm.press('f');
    await kelm.waitForSelector('.modal .m-search input');
    await kelm.type('bug');
    await kelm.waitFor(() => document.querySelector('.modal .m-item')?.textContent === 'Label › bug');
    await kelm.press('Enter');
    await kelm.waitForSelector('.fc-mod');
    await kelm.press('v');
    await kelm.waitForSelector('.vmenu');
    await kelm.press('Escape');
    await kelm.press('1');
  });

  await step('the inspector: columns, grouping, the board', async () => {
    await kelm.press('Shift+V');
    await kelm.waitForSelector('.insp .colrow');
    await drag(kelm, '.lhead .lcell:nth-child(3) .rsz', 40);
    await drag(kelm, '.insp .colrow[data-column="title"] .col-w', 30);
    await drag(kelm, '.insp .colrow:nth-child(4) .grip', 0, 45);
    // Every hidden column shown: the list says so, and the row shows every cell.
    await kelm.run(() => document.querySelector('.insp .colrow .col-hide')?.click());
    await kelm.waitForSelector('.col-add');
    for (let i = 0; i < 20 && (await kelm.count('.col-add')) > 0; i += 1) await kelm.run(() => document.querySelector('.col-add').click());
    await kelm.waitForSelector('.col-empty');
    await kelm.waitForSelector('.srow .prio');
    await clickText(kelm, '.insp .insp-sec:nth-child(2) .gseg button', 'Приоритет');
    await kelm.waitForSelector('.grp-h');
    await kelm.run(() => document.querySelector('.insp .seg button:nth-child(2)').click());
    await kelm.waitForSelector('.bcard');
    await kelm.run(() => document.querySelector('.proprow:not(.off)')?.click());
    for (let i = 0; i < 20 && (await kelm.count('.proprow.off')) > 0; i += 1) await kelm.run(() => document.querySelector('.proprow.off').click());
    await kelm.waitForSelector('.bcard .labels .lbl');
    await kelm.press('j');
    await clickText(kelm, '.insp .insp-sec:nth-child(2) .gseg button', 'Нет');
    await kelm.run(() => document.querySelector('.insp .seg button:nth-child(1)').click());
    await kelm.press('Shift+V');
  });

  await step('the palette, the shortcuts, a confirmation and a toast', async () => {
    await kelm.press('Control+k');
    await kelm.waitForSelector('.modal .m-item.on');
    await kelm.press('Escape');
    await kelm.press('?');
    await kelm.waitForSelector('.sc-overlay .sc-item');
    await kelm.type('пал');
    await kelm.press('Escape');
    await quiet(kelm);
    await kelm.press('G');
    await kelm.press('x');
    await kelm.waitForSelector('.modal.confirm');
    await kelm.press('Escape');
    await quiet(kelm);
    await kelm.press('Control+Alt+a');
    await kelm.waitForSelector('.toast .t-close');
  });

  await step('the wizard: folders, types, a name and a Linear target', async () => {
    await quiet(kelm);
    await kelm.press('c');
    await kelm.waitForSelector('.cv-stepper .cv-row');
    await kelm.type('projects/kel');
    await kelm.waitFor(() => document.querySelector('.cv-row.active .cv-row-name')?.textContent === 'kelm-app');
    await kelm.press('Tab');
    await kelm.press('Enter');
    await kelm.waitFor(() => document.activeElement?.classList.contains('cv-typegrid'));
    await kelm.press('2', 'Enter');
    await kelm.waitFor(() => document.activeElement?.getAttribute('aria-label') === 'Имя сессии');
    await kelm.press('Enter');
    await kelm.waitFor(() => document.activeElement?.getAttribute('aria-label') === 'Цель Linear');
    await kelm.waitForSelector('.cv-row .k-proj');
    await kelm.type('590');
    await kelm.waitFor(() => document.querySelector('.cv-row.active .cv-row-key')?.textContent === 'DRAVO-590');
    await kelm.type('zzzz');
    await kelm.waitForSelector('.cv-empty');
    await quiet(kelm);
  });

  await step('settings with folder completion, the handoff picker', async () => {
    await kelm.click('.tb-user');
    await kelm.waitForSelector('.modal-host[data-modal-kind="settings"] input');
    await kelm.run(() => document.querySelector('.modal-host input').focus());
    await kelm.press('Control+a');
    await kelm.type(`${projects}/kel`);
    await kelm.waitForSelector('.pi-drop .pi-item');
    await quiet(kelm);
    await fromPalette(kelm, 'Resume из handoff');
    await kelm.waitForSelector('.ho-row');
    await quiet(kelm);
  });

  await step('the method dialog through set-up, drafting, its gate and the draft', async () => {
    await fromPalette(kelm, 'Linear-метод: Plan');
    await kelm.waitForSelector('.lm3 .lm3-setup textarea');
    await kelm.type('журнал входов');
    await kelm.press('Control+Enter');
    await kelm.waitForSelector('.lm3 .gate .btn.approve', { timeout: 30_000 });
    await kelm.click('.lm3 .gate .btn.approve');
    await stageIs(kelm, 'draft');
    await kelm.click('.lm3-issue .lm3-ih .tw');
    await kelm.waitForSelector('.lm3-idet .lm3-row');
  });

  const methodKey = async () => (await kelm.invoke('snapshot_now')).sessions.find((s) => s.key.startsWith('lm-'))?.key;
  const next = async () => kelm.invoke('send_input', { sessionKey: await methodKey(), text: 'дальше', images: [] });

  await step('triage, hunt and schedule stages', async () => {
    await next();
    await stageIs(kelm, 'triage');
    await kelm.click('.lm3-tr.sev-med .lm3-dec');
    await kelm.waitForSelector('.lm3-tr.off');
    await next();
    await stageIs(kelm, 'hunt');
    await kelm.run(() => document.querySelectorAll('.lm3-find .lm3-fh')[1]?.click());
    await next();
    await stageIs(kelm, 'schedule');
    await kelm.waitForSelector('.gnt-bar');
    await drag(kelm, '.gnt-bar', 60);
    await pause(200);
  });

  await step('the apply report', async () => {
    await clickText(kelm, '.lm3 .lm-foot button', 'Применить расписание');
    await stageIs(kelm, 'report');
    await kelm.waitForSelector('.lm3-op.failed');
    // The agent has ended: back in the review, the dialog says Apply cannot run.
    await clickText(kelm, '.lm3 .lm-foot button', 'Назад к черновику');
    await kelm.waitForSelector('.lm3 .lm3-err', { timeout: 20_000 });
  });

  await step('a schedule applied alone', async () => {
    await fromPalette(kelm, 'Linear-метод: Schedule');
    await kelm.waitForSelector('.lm3 .lm3-setup textarea');
    await kelm.type('Q1');
    await kelm.run(() => document.querySelector('.lm3-setup input.lm3-in').focus());
    await kelm.type('sched');
    await kelm.click('.lm3 .lm-foot .btn.primary');
    await stageIs(kelm, 'schedule');
    await clickText(kelm, '.lm3 .lm-foot button', 'Применить расписание');
    await kelm.waitForSelector('.gnt-bar.ro');
    await stageIs(kelm, 'report');
  });

  return { record: await recorded(kelm), failures };
}
