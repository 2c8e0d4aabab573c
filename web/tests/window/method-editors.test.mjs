// The review views of the method dialog in the real window. A Plan draft
// printed by the fake agent is edited (a blocker list typed with its
// separators, an issue added, a kind the agent made up kept) and Apply sends
// the edited draft to the agent, whose apply report is then listed; the
// Triage decisions reach their Apply message; a hunt report shows its tree
// of findings and seeds a Plan dialog with its outline of fixes.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import webdriver from 'selenium-webdriver';

import { eventually } from './support/wait.mjs';
import { methodWindow, openMethod, scriptOut as out } from './support/method-window.mjs';
import { agentMessages } from './support/session-screen.mjs';

const { By } = webdriver;

const DRAFT = {
  method: 'plan',
  title: 'Вход по паролю',
  initiative: { key: 'INI-1', name: 'Доступ', isNew: true },
  projects: [
    {
      key: 'P1',
      name: 'Авторизация',
      isNew: true,
      start: '2027-01-10',
      target: '2027-01-10',
      issues: [{ title: 'Форма входа', kind: 'spike', ac: ['вводит пароль'], due: '2027-01-12' }],
    },
  ],
};

const REPORT = {
  summary: 'записано',
  ops: [
    { key: 'P1', title: 'Авторизация', id: 'PRJ-1', status: 'created' },
    { key: 'I1.2', title: '', status: 'failed', error: 'нет прав' },
  ],
};

/** A script step printing one stream-json line; the script unescapes backslashes. */

const assistantSays = (text) => out({ type: 'assistant', session_id: 'sess-m', message: { role: 'assistant', content: [{ type: 'text', text }] } });

const result = out({ type: 'result', subtype: 'success', is_error: false, session_id: 'sess-m' });

/** The fake agent: answers the start with a fenced block, then Apply with another. */
const script = (tag, payload, applyReport = REPORT) => [
  'read',
  out({ type: 'system', subtype: 'init', session_id: 'sess-m' }),
  assistantSays(`Готово.\n\`\`\`${tag}\n${JSON.stringify(payload)}\n\`\`\``),
  result,
  'read',
  assistantSays(`\`\`\`kelm-apply-report\n${JSON.stringify(applyReport)}\n\`\`\``),
  result,
  'hang',
];

/** The JSON inside the fence of an Apply message. */
function fenced(message, tag) {
  const match = new RegExp(`\`\`\`${tag}\n([\\s\\S]*)\n\`\`\`$`).exec(message);
  return match ? JSON.parse(match[1]) : null;
}

const clickButton = (kelm, text) =>
  kelm.driver.findElement(By.xpath(`//div[contains(@class, "lm3")]//button[contains(., "${text}")]`)).click();

async function applyMessage(sandbox, start) {
  await eventually(() => agentMessages(sandbox).some((text) => text.startsWith(start)), {
    message: `the fake agent read "${start}"`,
  });
  return agentMessages(sandbox).find((text) => text.startsWith(start));
}

test('an edit in the draft editor reaches the Apply message', async (t) => {
  const { sandbox, kelm } = await methodWindow(t, script('kelm-draft', DRAFT));

  await t.test('the agent draft opens in the editor', async () => {
    await openMethod(kelm, 'Linear-метод: Plan');
    await kelm.waitForSelector('.lm3 .lm3-setup textarea');
    await kelm.type('вход по паролю');
    await kelm.press('Control+Enter');
    await kelm.waitForSelector('.lm3 .lm3-cols .lm3-issue');
    assert.equal(await kelm.text('.lm3-tree .pv-node .pv-h'), 'ДоступINI-1new initiative');
    assert.equal(await kelm.run(() => document.querySelector('.lm3-issue select').value), 'spike');
    assert.deepEqual(await kelm.computedStyle('.lm3-issue select', ['background-color', 'color']), {
      'background-color': 'rgba(0, 0, 0, 0.28)',
      color: 'rgb(243, 243, 246)',
    });
    assert.deepEqual(
      await kelm.run(() => [...document.querySelectorAll('.lm3-day')].map((day) => day.textContent)),
      ['2027-01-10startАвторизацияtargetАвторизация', '2027-01-12dueФорма входа'],
    );
    assert.deepEqual(await kelm.computedStyle('.lm3-ti.start', ['border-left-color']), {
      'border-left-color': 'rgb(95, 208, 138)',
    });
  });

  await t.test('a blocker list keeps its separators while typed', async () => {
    await kelm.click('.lm3-issue .tw');
    const blockers = '.lm3-idet .lm3-row .lm3-in';
    await kelm.click(blockers);
    await kelm.type('A-1, , B-2, ');
    assert.equal(await kelm.run((css) => document.querySelector(css).value, blockers), 'A-1, , B-2, ');
    await kelm.click('.lm3-add');
    await kelm.waitFor(() => document.querySelectorAll('.lm3-issue').length === 2);
    assert.equal(await kelm.run((css) => document.querySelector(css).value, blockers), 'A-1, B-2');
  });

  await t.test('Apply sends the edited draft and the report is listed', async () => {
    await clickButton(kelm, 'Apply в Linear');
    const sent = fenced(await applyMessage(sandbox, 'Apply — оператор подтвердил черновик'), 'kelm-draft');
    const [project] = sent.projects;
    assert.deepEqual(project.issues[0], {
      key: 'I1.1',
      title: 'Форма входа',
      kind: 'spike',
      ac: ['вводит пароль'],
      blockedBy: ['A-1', 'B-2'],
      due: '2027-01-12',
      isNew: true,
    });
    assert.deepEqual(project.issues[1], { key: 'I1.2', title: '', kind: 'feature', ac: [], blockedBy: [], isNew: true });

    await kelm.waitForSelector('.lm3-op');
    assert.deepEqual(
      await kelm.run(() =>
        [...document.querySelectorAll('.lm3-op')].map((op) => [op.className, ...[...op.children].map((c) => c.textContent)]),
      ),
      [
        ['lm3-op created', 'created', 'Авторизация', 'PRJ-1'],
        ['lm3-op failed', 'failed', 'I1.2', 'нет прав'],
      ],
    );
    assert.equal(await kelm.text('.lm3-sum'), 'записано');
    assert.deepEqual(await kelm.computedStyle('.lm3-op.failed .lm3-opst', ['color', 'text-transform']), {
      color: 'rgb(255, 107, 107)',
      'text-transform': 'uppercase',
    });
  });
});

const QUEUE = {
  rows: [
    { id: 'DRAVO-11', title: 'Падает вход', product: 'kelm', kind: 'bug', priority: 1, project: 'Вход', reason: 'ломает всех', severity: 'high' },
    { id: 'DRAVO-12', title: 'Опечатка', priority: 4, severity: 'low' },
    { id: 'DRAVO-13', title: 'Странное', priority: 9 },
  ],
};

test('the triage decisions reach the Apply message', async (t) => {
  const { sandbox, kelm } = await methodWindow(t, script('kelm-triage', QUEUE));
  await openMethod(kelm, 'Linear-метод: Triage');
  await kelm.waitForSelector('.lm3-tq .lm3-dec');

  await t.test('the queue is shown row by row', async () => {
    const rows = await kelm.run(() =>
      [...document.querySelectorAll('.lm3-tr')].map((row) => [row.className, ...[...row.children].map((cell) => cell.textContent)]),
    );
    assert.deepEqual(rows, [
      ['lm3-tr head', '', 'Title', 'product', 'kind', 'priority', 'проект', 'все'],
      ['lm3-tr sev-high', '', 'Падает вход DRAVO-11', 'kelm', 'bug', 'urgent', 'Вход', 'accept'],
      ['lm3-tr sev-low', '', 'Опечатка DRAVO-12', '—', '—', 'low', '—', 'accept'],
      ['lm3-tr sev-med', '', 'Странное DRAVO-13', '—', '—', '9', '—', 'accept'],
    ]);
    const tracks = await kelm.run(() => getComputedStyle(document.querySelector('.lm3-tr.sev-high')).gridTemplateColumns.split(' '));
    assert.deepEqual([tracks[0], ...tracks.slice(2)], ['14px', '92px', '72px', '70px', '150px', '84px']);
  });

  await t.test('"все" and a row button change the decisions that Apply sends', async () => {
    await kelm.click('.lm3-mini');
    await kelm.waitFor(() => [...document.querySelectorAll('.lm3-dec')].every((b) => b.textContent === 'decline'));
    assert.equal(await kelm.count('.lm3-tr.off'), 3);
    await kelm.click('.lm3-mini');
    await kelm.waitFor(() => [...document.querySelectorAll('.lm3-dec')].every((b) => b.textContent === 'accept'));
    await kelm.click('.lm3-tr.sev-low .lm3-dec');
    await kelm.waitFor(() => document.querySelector('.lm3-tr.sev-low.off') !== null);
    assert.deepEqual(await kelm.computedStyle('.lm3-tr.sev-low', ['opacity']), { opacity: '0.45' });

    await clickButton(kelm, 'Применить решения');
    const sent = fenced(await applyMessage(sandbox, 'Apply — оператор разобрал очередь.'), 'json');
    assert.deepEqual(sent.accepted.map((row) => row.id), ['DRAVO-11', 'DRAVO-13']);
    assert.deepEqual(sent.declined, ['DRAVO-12']);
    await kelm.waitForSelector('.lm3-op');
  });
});

const HUNT = {
  target: 'утечка памяти',
  rootCause: 'кэш не чистится',
  summary: 'две находки',
  findings: [
    {
      title: 'Leak',
      severity: 'high',
      desc: 'память растёт',
      recommendation: 'Close it',
      repro: 'open\n  close',
      children: [{ title: 'Вложенная', severity: 'low', desc: 'глубже' }],
    },
    { title: 'Только заголовок' },
  ],
};

/** A real click on the header of the n-th finding shown (from 1). */
const clickFinding = (kelm, n) =>
  kelm.driver.findElement(By.xpath(`(//div[contains(@class, "lm3-find")])[${n}]/div[contains(@class, "lm3-fh")]`)).click();

test('a hunt report shows its findings and seeds a Plan dialog', async (t) => {
  const { kelm } = await methodWindow(t, script('kelm-hunt-report', HUNT));
  await openMethod(kelm, 'Linear-метод: Hunt → fixes');
  await kelm.waitForSelector('.lm3 .lm3-setup textarea');
  await kelm.type('всё течёт');
  await kelm.press('Control+Enter');
  await kelm.waitForSelector('.lm3-find');

  await t.test('the tree of findings', async () => {
    assert.equal(await kelm.text('.lm3-root'), 'Root causeкэш не чистится');
    const finds = () =>
      kelm.run(() =>
        [...document.querySelectorAll('.lm3-find')].map((find) => [
          find.querySelector('.lm3-fh').textContent,
          getComputedStyle(find).marginLeft,
          getComputedStyle(find.querySelector('.tw')).visibility,
        ]),
      );
    assert.deepEqual(await finds(), [
      ['highLeakF1', '0px', 'visible'],
      ['lowВложеннаяF1', '18px', 'visible'],
      ['medТолько заголовокF2', '0px', 'hidden'],
    ]);
    assert.deepEqual(
      await kelm.run(() => [...document.querySelectorAll('.lm3-frow')].map((row) => row.textContent)),
      ['сутьпамять растёт', 'репроopen\n  close', 'фиксClose it'],
    );
    assert.deepEqual(await kelm.computedStyle('.lm3-frow .lm3-mono', ['white-space']), { 'white-space': 'pre-wrap' });
    await clickFinding(kelm, 2);
    await kelm.waitFor(() => document.querySelectorAll('.lm3-frow').length === 4);
    await clickFinding(kelm, 3);
    assert.equal(await kelm.count('.lm3-frow'), 4, 'a finding with only a title does not open');
    assert.equal(await kelm.text('.lm3-sum'), 'две находки');
  });

  await t.test('"Спланировать фиксы" opens a Plan dialog with the outline', async () => {
    await clickButton(kelm, 'Спланировать фиксы');
    await kelm.waitFor(() => document.querySelector('.lm-tag')?.textContent === 'Linear-метод · Plan');
    assert.equal(
      await kelm.run(() => document.querySelector('.lm3-setup textarea').value),
      [
        'Спланируй фиксы по находкам hunt (цель охоты: утечка памяти).',
        'Root cause: кэш не чистится',
        'Находки (issue на каждую значимую):',
        '- [high] Leak — фикс: Close it',
        '  суть: память растёт',
        '  - [low] Вложенная',
        '    суть: глубже',
        '- [med] Только заголовок',
      ].join('\n'),
    );
  });
});
