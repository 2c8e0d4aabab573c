// The home screen in the real window, on a seeded registry: the status board,
// groupings, a filter tried, saved as a view and deleted, the cursor and view
// keys, archiving, deleting a session with its events, renaming in place, and
// a restart that keeps the view and its display.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { eventually } from './support/wait.mjs';
import { createSandbox, waitForApp } from './support/window-check.mjs';

const NOW = Math.floor(Date.now() / 1000);

// Every status word the registry keeps across a start, archived rows, several
// repositories and the Linear metadata of issue sessions; the newest first.
const SESSIONS = [
  {
    id: 's-100-1', title: 'Починить вход', key: 'DRAVO-101', kind: 'Issue', repos: ['selvo', 'pellion'],
    status_word: 'paused', labels: ['bug', 'auth'], initiative: 'Вход', project_name: 'Kelm',
    linear_state: 'In Progress', priority: 1,
  },
  {
    id: 's-100-2', title: 'Отчёт по сборке', key: 'DRAVO-102', kind: 'Issue', repos: ['orrin'],
    status_word: 'completed', labels: ['infra'], initiative: 'Сборка', project_name: 'CI', linear_state: 'Done',
    priority: 3,
  },
  { id: 's-100-3', title: 'Черновик экрана', repos: ['mirrel'], status_word: 'draft', tab: 'drafts', priority: 0 },
  {
    id: 's-100-4', title: 'Очередь задач', repos: ['fennic', 'selvo', 'orrin', 'pellion'], status_word: 'queued',
    labels: ['perf'], priority: 2, session_type: 'research',
  },
  {
    id: 's-100-5', title: 'Старая задача', key: 'DRAVO-90', kind: 'Issue', repos: ['selvo'], status_word: 'archived',
    tab: 'archived', labels: ['bug'],
  },
  {
    id: 's-100-6', title: 'Поиск причины', repos: ['pellion'], status_word: 'paused', session_type: 'hunt',
    priority: 4, initiative: 'Вход',
  },
].map((session, i) => ({
  tab: 'sessions',
  created_at: NOW - 86_400 * (i + 2),
  last_activity: NOW - 60 * (i + 1),
  ...session,
}));

const userSays = (text) => ({ kind: 'user', session_id: null, message: { role: 'user', content: [{ type: 'text', text }] } });
const seed = {
  sessions: SESSIONS,
  events: [
    { session_key: 's-100-2', event: userSays('собери') },
    { session_key: 's-100-2:orrin', event: { kind: 'result', session_id: 'c', subtype: 'success', is_error: false, raw: {} } },
  ],
};

// The page's view of the home screen.
function homeState() {
  const texts = (selector, root = document) => [...root.querySelectorAll(selector)].map((e) => e.textContent);
  const rows = [...document.querySelectorAll('.srow, .bcard')];
  return {
    tabs: texts('.tabs .tab[role="tab"]'),
    active: document.querySelector('.tabs .tab.on')?.textContent ?? null,
    rows: rows.map((row) => row.getAttribute('data-session-id')),
    cursor: rows.findIndex((row) => row.classList.contains('cursor')),
    groups: texts('.grp-h .grp-cap'),
    columns: texts('.bcol-h .grp-cap'),
    chips: texts('.fchip'),
    heads: texts('.lhead .hl'),
  };
}

const state = (kelm) => kelm.run(homeState);
const until = (kelm, probe, message) => kelm.waitFor(probe, { message });

async function launchHome(sandbox) {
  const kelm = await sandbox.launch();
  await waitForApp(kelm);
  // The seed has sessions: until the stored list has come, the empty state
  // can show for a moment on a busy machine.
  await kelm.waitForSelector('.home .srow, .home .bcard');
  return kelm;
}

test('the home screen on a seeded registry', async (t) => {
  const sandbox = createSandbox(t);
  await sandbox.signIn();
  await sandbox.seed(seed);
  let kelm = await launchHome(sandbox);

  await t.test('tabs count by view, the table lists the sessions outside the archive', async () => {
    const home = await state(kelm);
    assert.deepEqual(home.tabs, ['All sessions 5', 'Archived 1']);
    assert.deepEqual(home.rows, ['s-100-1', 's-100-2', 's-100-3', 's-100-4', 's-100-6']);
    const heads = ['Статус', 'Активность', 'Заголовок', 'Цель', 'Репозитории', 'Модель', 'Автономия', 'Обновлено'];
    assert.deepEqual(home.heads, heads);
    assert.equal(await kelm.text('.footer .conn'), `connected @ ${await kelm.invoke('plugin:app|version')}`);
    const cells = await kelm.run(() => {
      const row = document.querySelector('[data-session-id="s-100-4"]');
      return {
        repos: [...row.querySelectorAll('.repo-chip')].map((c) => c.textContent),
        more: row.querySelector('.s-dim')?.textContent,
        type: row.querySelector('.type-pill')?.textContent,
      };
    });
    assert.deepEqual(cells, { repos: ['fennic', 'selvo', 'orrin'], more: '+1', type: 'research' });
    assert.deepEqual(await kelm.computedStyle('.srow', ['height']), { height: '46px' });
  });

  await t.test('j, k, G, g g, Tab and the digits move as the key table says', async () => {
    const cursor = async () => (await state(kelm)).cursor;
    await kelm.press('j');
    await kelm.press('j');
    assert.equal(await cursor(), 2);
    await kelm.press('k');
    assert.equal(await cursor(), 1);
    await kelm.press('Shift+G');
    assert.equal(await cursor(), 4);
    await kelm.press('j');
    assert.equal(await cursor(), 4);
    await kelm.press('g', 'g');
    assert.equal(await cursor(), 0);
    await kelm.press('Tab');
    assert.equal((await state(kelm)).active, 'Archived 1');
    await kelm.press('Tab');
    assert.equal((await state(kelm)).active, 'All sessions 5');
    assert.equal(await kelm.run(() => document.activeElement === document.body), true);
    await kelm.press('2');
    assert.equal((await state(kelm)).active, 'Archived 1');
    await kelm.press('9');
    assert.equal((await state(kelm)).active, 'Archived 1');
    await kelm.press('1');
    assert.equal((await state(kelm)).active, 'All sessions 5');
  });

  await t.test('a board without grouping shows the nine status columns', async () => {
    await kelm.press('Shift+V');
    await kelm.waitForSelector('.insp');
    await kelm.click('.insp .seg button:nth-child(2)');
    await until(kelm, () => document.querySelectorAll('.bcol').length === 9, 'nine board columns');
    const home = await state(kelm);
    const words = ['согласование', 'ждёт ввода', 'исполнение', 'план', 'в очереди', 'черновик', 'пауза', 'готово', 'архив'];
    assert.deepEqual(home.columns, words);
    const counts = await kelm.run(() => [...document.querySelectorAll('.bcol')].map((c) => c.querySelector('.grp-n').textContent));
    assert.deepEqual(counts, ['0', '0', '0', '0', '1', '1', '2', '1', '0']);
    assert.equal(await kelm.count('.empty-col'), 5);
    assert.deepEqual(await kelm.computedStyle('.bcol', ['width', 'border-top-left-radius']), {
      width: '296px',
      'border-top-left-radius': '13px',
    });
  });

  await t.test('grouped by priority and by project, with the groups that occur', async () => {
    await kelm.click('.insp .seg button:nth-child(1)');
    // The first choice row is the grouping; the order has a "Приоритет" too.
    const groupBy = async (label) => {
      const buttons = await kelm.driver.findElements({ css: '.insp .insp-sec:nth-child(2) .gseg button' });
      for (const button of buttons) if ((await button.getText()) === label) await button.click();
    };
    await groupBy('Приоритет');
    await until(kelm, () => document.querySelectorAll('.grp-h').length > 0, 'priority groups');
    assert.deepEqual((await state(kelm)).groups, ['Urgent', 'High', 'Medium', 'Low', 'Без приоритета']);
    assert.deepEqual(await kelm.computedStyle('.grp-h .grp-dot', ['border-top-left-radius']), { 'border-top-left-radius': '3px' });
    await groupBy('Проект');
    await until(kelm, () => document.querySelector('.grp-h .grp-cap')?.textContent !== 'Urgent', 'project groups');
    assert.deepEqual((await state(kelm)).groups, ['Kelm', 'CI', 'Без проекта (standalone)']);
    await groupBy('Нет');
    await kelm.press('Shift+V');
  });

  await t.test('a filter clause tried, saved as a view, then deleted', async () => {
    await kelm.press('f');
    await kelm.waitForSelector('.modal .m-search input');
    await kelm.type('selvo');
    await until(kelm, () => document.querySelector('.modal .m-item')?.textContent === 'Repo › selvo', 'the value item');
    await kelm.press('Enter');
    await until(kelm, () => document.querySelector('.modal') === null, 'the picker closing');
    let home = await state(kelm);
    assert.deepEqual(home.chips, ['Repois any ofselvo']);
    assert.deepEqual(home.rows, ['s-100-1', 's-100-4']);
    assert.deepEqual(home.tabs, ['All sessions 5', 'Archived 1']);

    await kelm.press('Alt+v');
    await kelm.waitForSelector('.modal .ve-input');
    await kelm.type('Selvo');
    await kelm.press('Enter');
    await until(kelm, () => document.querySelectorAll('.tabs .tab[role="tab"]').length === 3, 'the new tab');
    home = await state(kelm);
    assert.deepEqual(home.tabs, ['All sessions 5', 'Selvo 2', 'Archived 1']);
    assert.equal(home.active, 'Selvo 2');
    const [view] = await kelm.invoke('list_views');
    assert.equal(view.name, 'Selvo');
    assert.equal(view.filters, '[{"prop":"repo","op":"in","values":["selvo"]}]');

    await kelm.press('v');
    await kelm.waitForSelector('.vmenu');
    await kelm.press('d');
    await kelm.waitForSelector('.modal');
    await kelm.press('a');
    await until(kelm, () => document.querySelectorAll('.tabs .tab[role="tab"]').length === 2, 'the view gone');
    assert.equal((await state(kelm)).active, 'All sessions 5');
    assert.deepEqual(await kelm.invoke('list_views'), []);
  });

  await t.test('E archives the row under the cursor, and it leaves the tab', async () => {
    await kelm.press('g', 'g');
    await kelm.press('j');
    await kelm.press('e');
    await until(kelm, () => !document.querySelector('[data-session-id="s-100-2"]'), 'the row leaving');
    assert.deepEqual((await state(kelm)).tabs, ['All sessions 4', 'Archived 2']);
    const stored = (await kelm.invoke('list_sessions')).find((row) => row.id === 's-100-2');
    assert.equal(stored.tab, 'archived');
  });

  await t.test('X with the confirmation deletes the session, its row and its events', async () => {
    await kelm.press('2');
    await until(kelm, () => document.querySelector('.tabs .tab.on')?.textContent === 'Archived 2', 'the archive');
    const index = (await state(kelm)).rows.indexOf('s-100-2');
    await kelm.press('g', 'g');
    for (let i = 0; i < index; i += 1) await kelm.press('j');
    assert.ok((await kelm.invoke('session_events', { sessionKey: 's-100-2' })).length > 0);
    await kelm.press('x');
    await kelm.waitForSelector('.modal');
    await kelm.press('a');
    await until(kelm, () => !document.querySelector('[data-session-id="s-100-2"]'), 'the row gone');
    assert.equal((await kelm.invoke('list_sessions')).some((row) => row.id === 's-100-2'), false);
    assert.deepEqual(await kelm.invoke('session_events', { sessionKey: 's-100-2' }), []);
    await kelm.press('1');
  });

  await t.test('Shift+R renames the row in place; Escape in another rename keeps the title', async () => {
    await kelm.press('g', 'g');
    await kelm.press('Shift+R');
    await kelm.waitForSelector('.srow .row-rename');
    assert.equal(await kelm.run(() => document.activeElement?.className), 'row-rename');
    await kelm.type('Вход через SSO');
    await kelm.press('Enter');
    await until(kelm, () => !document.querySelector('.row-rename'), 'the rename box closing');
    assert.equal(await kelm.text('[data-session-id="s-100-1"] .c-title'), 'Вход через SSO');
    const storedTitle = async () => (await kelm.invoke('list_sessions')).find((r) => r.id === 's-100-1')?.title;
    await eventually(async () => (await storedTitle()) === 'Вход через SSO', { message: 'the new title in the registry' });

    await kelm.press('Shift+R');
    await kelm.waitForSelector('.srow .row-rename');
    await kelm.type('не то');
    await kelm.press('Escape');
    await until(kelm, () => !document.querySelector('.row-rename'), 'the rename box closing');
    assert.equal(await kelm.text('[data-session-id="s-100-1"] .c-title'), 'Вход через SSO');
    assert.equal(await storedTitle(), 'Вход через SSO');
  });

  await t.test('the header handle resizes past 520 and never under the minimum; the scrub stops at 520', async () => {
    const { Origin } = (await import('selenium-webdriver')).default;
    const drag = async (selector, dx) => {
      const element = await kelm.element(selector);
      const actions = kelm.driver.actions().move({ origin: element }).press();
      await actions.move({ origin: Origin.POINTER, x: dx, y: 0 }).release().perform();
    };
    const titleWidth = () => kelm.run(() => document.querySelectorAll('.lhead .lcell')[2].getBoundingClientRect().width);
    assert.equal(await titleWidth(), 420);
    await drag('.lhead .lcell:nth-child(3) .rsz', 400);
    assert.equal(await titleWidth(), 820);
    assert.equal(await kelm.run(() => document.querySelector('.srow .lcell:nth-child(3)').getBoundingClientRect().width), 820);

    // From 820, the least move of the scrub lands on its cap.
    await kelm.press('Shift+V');
    await kelm.waitForSelector('.insp .colrow');
    await drag('.insp .colrow[data-column="title"] .col-w', 5);
    assert.equal(await kelm.text('.insp .colrow[data-column="title"] .col-w .wv'), '520');
    assert.equal(await titleWidth(), 520);
    await kelm.press('Shift+V');

    await drag('.lhead .lcell:nth-child(3) .rsz', -800);
    assert.equal(await titleWidth(), 160);
    const stored = await eventually(async () => {
      const text = await kelm.invoke('get_view_display', { viewId: 'all' });
      return text && JSON.parse(text).cols.find((c) => c.id === 'title').w === 160 ? JSON.parse(text) : null;
    }, { message: 'the width saved for "All sessions"' });
    assert.equal(stored.mode, 'list');
  });

  await t.test('a restart keeps the active view and its display', async () => {
    await kelm.press('f');
    await kelm.waitForSelector('.modal .m-search input');
    await kelm.type('bug');
    await until(kelm, () => document.querySelector('.modal .m-item')?.textContent === 'Label › bug', 'the value item');
    await kelm.press('Enter');
    await kelm.press('Alt+v');
    await kelm.waitForSelector('.modal .ve-input');
    await kelm.type('Баги');
    await kelm.press('Enter');
    await until(kelm, () => document.querySelector('.tabs .tab.on')?.textContent === 'Баги 1', 'the saved view');
    // A board grouped by label, with the priority shown: saved 400 ms later.
    // A toast may stand over the panel: these clicks go through the page.
    await kelm.press('Shift+V');
    await kelm.run(() => document.querySelector('.insp .seg button:nth-child(2)').click());
    const clickText = (selector, text) =>
      kelm.run((css, label) => [...document.querySelectorAll(css)].find((e) => e.textContent === label).click(), selector, text);
    await clickText('.insp .insp-sec:nth-child(2) .gseg button', 'Лейбл');
    await clickText('.proprow', 'Приоритет');
    const [view] = await kelm.invoke('list_views');
    const stored = await eventually(async () => {
      const text = await kelm.invoke('get_view_display', { viewId: view.id });
      return text && JSON.parse(text).group === 'label' ? JSON.parse(text) : null;
    }, { message: 'the display saved' });
    assert.equal(stored.mode, 'board');
    assert.equal(stored.cols.find((c) => c.id === 'priority').on, true);

    await sandbox.stop(kelm);
    kelm = await launchHome(sandbox);
    await until(kelm, () => document.querySelector('.tabs .tab.on')?.textContent === 'Баги 1', 'the view after the restart');
    await until(kelm, () => document.querySelectorAll('.bcol').length === 1, 'the board by label');
    assert.deepEqual((await state(kelm)).columns, ['bug']);
    assert.equal(await kelm.count('.bcard .prio.urgent'), 1);
  });
});

