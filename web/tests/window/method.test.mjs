// The Linear method dialog in the real window, with a fake agent that plays a
// Plan session: from the palette through the start, the drafting log and a
// gate of the method session answered in the dialog, to the review, an edit,
// Apply (the exact message the agent reads), Escape kept out while applying,
// the apply report, a second Apply after a failure, and the end of the
// session when the dialog closes.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import webdriver from 'selenium-webdriver';

import { eventually } from './support/wait.mjs';
import { agentLines, clickDialogButton, methodWindow, openMethod, scriptOut as out } from './support/method-window.mjs';
import { agentMessages } from './support/session-screen.mjs';

const { By } = webdriver;

const DRAFT = {
  title: 'Журнал входов',
  initiative: { key: 'INI-7', name: 'Аудит', isNew: true },
  projects: [
    {
      key: 'P1',
      name: 'Журнал',
      isNew: true,
      start: '2027-02-01',
      target: '2027-02-05',
      issues: [{ title: 'Схема', kind: 'chore', ac: ['таблица есть'], due: '2027-02-02' }, { title: 'Запись' }],
    },
  ],
};

const FIRST_REPORT = {
  summary: 'частично',
  ops: [
    { key: 'INI-7', title: 'Аудит', id: 'INI-7', status: 'created' },
    { key: 'P1', title: 'Журнал', id: 'PRJ-3', status: 'created' },
    { key: 'I1.1', title: 'Схема', id: 'DRAVO-21', status: 'created' },
    { key: 'I1.2', title: 'Запись событий', status: 'failed', error: 'rate limit' },
  ],
};
const SECOND_REPORT = { summary: 'дописано', ops: [{ key: 'I1.2', title: 'Запись событий', id: 'DRAVO-22', status: 'created' }] };

const { says, result, block } = agentLines('sess-lm');

const AGENT = [
  'read',
  out({ type: 'system', subtype: 'init', session_id: 'sess-lm' }),
  says('читаю репозиторий и Linear'),
  out({
    type: 'control_request',
    request_id: 'req-1',
    request: { subtype: 'can_use_tool', tool_name: 'Bash', input: { command: 'gh issue list' }, tool_use_id: 'toolu_lm1' },
  }),
  'await_response req-1',
  block('kelm-draft', DRAFT),
  result,
  'read',
  // Long enough for the checks of the applying stage.
  'sleep 4000',
  block('kelm-apply-report', FIRST_REPORT),
  result,
  'read',
  block('kelm-apply-report', SECOND_REPORT),
  result,
  'hang',
];

const APPLY_SENTENCE =
  'Apply — оператор подтвердил черновик (мог отредактировать). Применяй РОВНО этот финальный draft через Linear MCP, ничего сверх, затем выведи kelm-apply-report:';

/** The draft as Apply sends it, keys in the record's order. */
const sentDraft = (created = []) => {
  const isNew = (key) => !created.includes(key);
  return {
    method: 'plan',
    title: 'Журнал входов',
    initiative: { key: 'INI-7', name: 'Аудит', isNew: isNew('INI-7') },
    projects: [
      {
        key: 'P1',
        name: 'Журнал',
        isNew: isNew('P1'),
        start: '2027-02-01',
        target: '2027-02-05',
        issues: [
          { key: 'I1.1', title: 'Схема', kind: 'chore', ac: ['таблица есть'], blockedBy: [], due: '2027-02-02', isNew: isNew('I1.1') },
          { key: 'I1.2', title: 'Запись событий', kind: 'feature', ac: [], blockedBy: [], isNew: true },
        ],
      },
    ],
  };
};
const applyText = (draft) => `${APPLY_SENTENCE}\n\`\`\`kelm-draft\n${JSON.stringify(draft, null, 2)}\n\`\`\``;

const stage = (kelm) => kelm.attribute('.lm3', 'data-stage');
const clickButton = clickDialogButton;

test('a Plan run in the method dialog', async (t) => {
  const { sandbox, kelm } = await methodWindow(t, AGENT);

  await t.test('opens from the palette in set-up and starts on Ctrl+Enter', async () => {
    await kelm.press('Control+k');
    await kelm.waitForSelector('.modal .m-search input');
    await kelm.driver
      .findElement(By.xpath('//div[contains(@class, "m-item")][.//span[@class="m-t" and text()="Linear-метод: Plan"]]'))
      .click();
    await kelm.waitForSelector('.lm3 .lm3-setup textarea');
    assert.equal(await kelm.text('.lm3 .lm-tag'), 'Linear-метод · Plan');
    assert.equal(await stage(kelm), 'setup');
    assert.equal(await kelm.run(() => document.activeElement?.tagName), 'TEXTAREA');
    assert.equal(await kelm.run(() => document.querySelector('.lm3 .btn.primary').disabled), true);
    assert.deepEqual(await kelm.computedStyle('.modal.lm3', ['width']), { width: '1060px' });
    await kelm.type('журнал входов');
    await kelm.press('Control+Enter');
    await kelm.waitFor(() => document.querySelector('.lm3')?.dataset.stage === 'drafting');
    assert.equal(await kelm.text('.lm3 .lm3-status'), ' headless claude · ресерч и черновик');
  });

  await t.test('shows the agent’s log and its gate, answered in the dialog', async () => {
    await kelm.waitFor(() => document.querySelector('.lm3-log')?.textContent === 'читаю репозиторий и Linear');
    assert.deepEqual(await kelm.computedStyle('.lm3-log', ['white-space', 'max-height']), {
      'white-space': 'pre-wrap',
      'max-height': '300px',
    });
    await kelm.waitForSelector('.lm3 .lm3-gates .gate');
    assert.match(await kelm.text('.lm3 .gate .gate-cmd'), /gh issue list/);
    assert.equal(await kelm.count('.toast.warn'), 0, 'the pending toast leaves the dialog’s own request alone');
    await kelm.click('.lm3 .gate .btn.approve');
    await kelm.waitFor(() => document.querySelector('.lm3')?.dataset.stage === 'draft');
    assert.equal(await kelm.count('.lm3 .gate'), 0);
  });

  await t.test('Apply sends the edited draft, exactly', async () => {
    assert.equal(await kelm.text('.lm3 .lm-title'), 'Журнал входов');
    assert.equal(
      await kelm.text('.lm3 .lm-foot .note'),
      '4 объектов будет создано в Linear. Ничего не записано, пока не нажмёшь Apply.',
    );
    const second = (await kelm.driver.findElements(By.css('.lm3-issue input[placeholder="заголовок issue"]')))[1];
    await second.click();
    await kelm.type(' событий');
    await clickButton(kelm, 'Apply в Linear');
    await kelm.waitFor(() => document.querySelector('.lm3')?.dataset.stage === 'applying');
    await eventually(() => agentMessages(sandbox).length === 2, { message: 'the agent read the Apply message' });
    assert.equal(agentMessages(sandbox)[1], applyText(sentDraft()));
  });

  await t.test('Escape while applying keeps the dialog and says why', async () => {
    await kelm.press('Escape');
    await kelm.waitFor(() => [...document.querySelectorAll('.toast .t-tt')].some((e) => e.textContent === 'Apply в процессе'));
    const body = await kelm.run(
      () =>
        [...document.querySelectorAll('.toast')].find((e) => e.textContent.includes('Apply в процессе'))?.querySelector('.t-bd')
          ?.textContent,
    );
    assert.equal(body, 'дождись отчёта — записи в Linear уже идут');
    await kelm.press('Control+k');
    assert.equal(await stage(kelm), 'applying');
    assert.equal(await kelm.attribute('.modal-host', 'data-modal-kind'), 'linear');
    assert.equal(await kelm.run(() => document.querySelector('.lm3 .btn.primary').textContent), ' Применяю…');
  });

  await t.test('the report, and a second Apply sends what was created as existing', async () => {
    await kelm.waitFor(() => document.querySelector('.lm3')?.dataset.stage === 'report', { timeout: 20000 });
    assert.equal(await kelm.text('.lm3 .lm-foot .note'), '3 создано · 1 упало');
    await clickButton(kelm, 'Назад к черновику');
    await kelm.waitFor(() => document.querySelector('.lm3')?.dataset.stage === 'draft');
    assert.equal(
      await kelm.text('.lm3 .lm-foot .note'),
      '1 объектов будет создано в Linear. Ничего не записано, пока не нажмёшь Apply.',
    );
    await clickButton(kelm, 'Apply в Linear');
    await eventually(() => agentMessages(sandbox).length === 3, { message: 'the agent read the second Apply' });
    assert.equal(agentMessages(sandbox)[2], applyText(sentDraft(['INI-7', 'P1', 'I1.1'])));
    await kelm.waitFor(() => document.querySelector('.lm3-sum')?.textContent === 'дописано');
  });

  await t.test('closing the dialog ends the method session', async () => {
    const methodKeys = async () =>
      ((await kelm.invoke('snapshot_now', {}))?.sessions ?? []).map((s) => s.key).filter((key) => key.startsWith('lm-'));
    assert.equal((await methodKeys()).length, 1);
    await clickButton(kelm, 'Готово');
    await kelm.waitFor(() => !document.querySelector('.modal-host'));
    await eventually(async () => (await methodKeys()).length === 0, { message: 'the method session is gone' });
  });
});

test('a method session that ends during the review cannot be applied', async (t) => {
  const schedule = { title: 'Q1', projects: [{ key: 'A', name: 'Альфа', start: '2027-02-01', target: '2027-02-03' }] };
  const { sandbox, kelm } = await methodWindow(t, [
    'read',
    out({ type: 'system', subtype: 'init', session_id: 'sess-lm' }),
    block('kelm-schedule', schedule),
    result,
    'exit 0',
  ]);
  await openMethod(kelm, 'Linear-метод: Schedule');
  await kelm.waitForSelector('.lm3 .lm3-setup textarea');
  await kelm.type('Q1');
  await kelm.press('Control+Enter');
  await kelm.waitFor(
    () => document.querySelector('.lm3 .lm3-err')?.textContent === 'сессия завершилась — Apply невозможен, запусти заново',
  );
  assert.equal(await stage(kelm), 'schedule');
  assert.equal(await kelm.count('.lm3 .gnt-bar'), 1);
  assert.equal(await kelm.run(() => document.querySelector('.lm3 .btn.primary').disabled), true);
  assert.deepEqual(await kelm.computedStyle('.lm3 .lm3-err', ['color', 'background-color']), {
    color: 'rgb(255, 107, 107)',
    'background-color': 'rgba(229, 72, 72, 0.14)',
  });
  assert.equal(agentMessages(sandbox).length, 1, 'nothing but the start reached the agent');
});
