// The new-session wizard in the real window: a TASK session in a repository
// folder of the sandbox, reached through folder completion, with a Linear
// issue looked up on a fake GraphQL server, lands in registry.db with the
// fields of a new draft and the issue's metadata; pressing Enter again while
// create_draft runs makes no second session; and a folder typed with "~" is
// stored written out with the home folder.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';

import { serveLinear } from './support/linear-graphql.mjs';
import { createSandbox, waitForApp } from './support/window-check.mjs';

const ISSUE = {
  identifier: 'DRAVO-590',
  title: 'Чек не печатается',
  project: 'Касса',
  initiative: 'Платежи',
  labels: ['bug', 'pos'],
  priority: 2,
  stateName: 'Todo',
  stateType: 'unstarted',
};

/** The registry's rows as sqlite3 reads them from the program's data folder. */
function registryRows(sandbox) {
  const out = execFileSync('sqlite3', ['-json', join(sandbox.dataDir, 'registry.db'), 'SELECT * FROM sessions ORDER BY created_at'], {
    encoding: 'utf8',
  });
  return out.trim() === '' ? [] : JSON.parse(out);
}

const fieldValue = (kelm, label) =>
  kelm.run((name) => document.querySelector(`.cv-stepper input[aria-label="${name}"]`)?.value ?? null, label);

/** C on the home screen, from wherever the window is. */
async function openWizard(kelm) {
  if ((await kelm.count('.back-btn')) > 0) {
    await kelm.click('.back-btn');
    await kelm.waitFor(() => !document.querySelector('.back-btn'));
  }
  await kelm.press('c');
  await kelm.waitForSelector('.modal-host[data-modal-kind="create"] .cv-stepper');
  await kelm.waitFor(() => document.activeElement?.getAttribute('aria-label') === 'Папка' && document.activeElement.value !== '');
}

test('the wizard creates sessions in the real window', async (t) => {
  const sandbox = createSandbox(t);
  const repo = join(sandbox.home, 'projects', 'kelm-app');
  mkdirSync(join(repo, '.git'), { recursive: true });
  mkdirSync(join(sandbox.home, 'projects', 'other'), { recursive: true });

  const linear = await sandbox.standIn();
  // The lookup is the first issue query; the metadata refresh of create_draft
  // comes after it and is held back until Enter has been pressed again and
  // create clicked, so the wizard is still creating then. (A fixed delay ran
  // out before the click on a loaded machine.)
  let issueQueries = 0;
  let releaseRefresh;
  const refreshHeld = new Promise((resolve) => {
    releaseRefresh = resolve;
  });
  serveLinear(linear, {
    initiatives: [{ name: 'Платежи', projects: [{ name: 'Касса', slugId: 'a1b2c3d4e5f6' }] }],
    issues: [ISSUE],
    hold: (query) => (query.includes('issue(id: $id)') && ++issueQueries > 1 ? refreshHeld : null),
  });
  sandbox.env.LINEAR_BASE_URL = linear.url('/graphql');
  sandbox.env.KELM_LINEAR_API_KEY = 'lin_api_window_check';
  await sandbox.signIn();
  const kelm = await sandbox.launch();
  await waitForApp(kelm);

  await t.test('a TASK session with a looked-up issue, stored once with its fields', async () => {
    await openWizard(kelm);
    assert.equal(await fieldValue(kelm, 'Папка'), `${sandbox.home}/`, 'the home folder without a default');

    await kelm.type('projects/kel');
    await kelm.waitFor(() => document.querySelector('.cv-row.dir.active .cv-row-name')?.textContent === 'kelm-app');
    await kelm.press('Tab');
    assert.equal(await fieldValue(kelm, 'Папка'), `${repo}/`);
    await kelm.press('Enter');
    await kelm.waitFor(() => document.activeElement?.classList.contains('cv-typegrid'));
    await kelm.press('2', 'Enter');
    await kelm.waitFor(() => document.activeElement?.getAttribute('aria-label') === 'Имя сессии');
    await kelm.press('Enter');
    await kelm.waitFor(() => document.activeElement?.getAttribute('aria-label') === 'Цель Linear');
    assert.equal(await kelm.text('.cv-foot-hint'), 'TASK требует цель Linear');

    await kelm.type('590');
    await kelm.waitFor(() => document.querySelector('.cv-row.active .cv-row-meta')?.textContent === 'Linear');
    assert.equal(await kelm.text('.cv-row.active .cv-row-name'), ISSUE.title);
    assert.equal(await kelm.text('.cv-row.active .cv-row-key'), 'DRAVO-590');
    const lookups = linear.requestsTo('POST /graphql').filter((r) => r.body?.variables?.id === 'DRAVO-590');
    assert.equal(lookups.length, 1, 'one lookup of the typed number, as DRAVO-590');

    // Enter chooses the issue and creates; the second Enter and the click
    // come while create_draft waits for Linear.
    try {
      await kelm.press('Enter', 'Enter');
      await kelm.click('.cv-create');
    } finally {
      releaseRefresh();
    }
    await kelm.waitForSelector('.back-btn', { timeout: 15_000 });
    assert.equal(await kelm.count('.modal-host'), 0, 'the wizard closed');

    const rows = registryRows(sandbox).filter((row) => row.key === 'DRAVO-590');
    assert.equal(rows.length, 1, 'one confirmation, one session');
    const [row] = rows;
    assert.match(row.id, /^s-\d+-\d+$/);
    const now = Math.floor(Date.now() / 1000);
    // The session screen that opens starts a plan's agent at once
    // (start_plan_session): the row may already have left the draft state.
    const started = row.status_word === 'planning';
    assert.ok(Math.abs(row.created_at - now) < 120);
    if (started) assert.ok(row.last_activity >= row.created_at);
    else assert.equal(row.last_activity, row.created_at);
    assert.deepEqual(
      {
        title: row.title,
        kind: row.kind,
        key: row.key,
        autonomy: row.autonomy,
        model: row.model,
        phase: row.phase,
        status_word: row.status_word,
        status_text: row.status_text,
        tab: row.tab,
        workdir: row.workdir,
        session_type: row.session_type,
        project_name: row.project_name,
        initiative: row.initiative,
        linear_state: row.linear_state,
        priority: row.priority,
      },
      {
        title: ISSUE.title,
        kind: 'Issue',
        key: 'DRAVO-590',
        autonomy: 'safe',
        model: 'opus',
        phase: 'plan',
        status_word: started ? 'planning' : 'draft',
        status_text: started ? 'plan · ресерч' : 'черновик плана',
        tab: 'drafts',
        workdir: repo,
        session_type: 'task',
        project_name: 'Касса',
        initiative: 'Платежи',
        linear_state: 'Todo',
        priority: 2,
      },
    );
    const record = (await kelm.invoke('list_sessions')).find((r) => r.id === row.id);
    assert.deepEqual([record.repos, record.labels], [[], ['bug', 'pos']]);
    assert.equal(await kelm.run(() => document.querySelector('.back-btn') !== null), true, 'the new session is open');
  });

  await t.test('a folder typed with "~" is stored written out with the home folder', async () => {
    await openWizard(kelm);
    await kelm.press('Control+a');
    await kelm.type('~/projects/other/');
    await kelm.press('Enter');
    await kelm.waitFor(() => document.activeElement?.classList.contains('cv-typegrid'));
    // REGULAR, the first type: no target step, Enter on the name creates.
    await kelm.press('Enter');
    await kelm.waitFor(() => document.activeElement?.getAttribute('aria-label') === 'Имя сессии');
    await kelm.press('Enter');
    await kelm.waitForSelector('.back-btn');

    const row = registryRows(sandbox).find((r) => r.session_type === 'regular');
    assert.ok(row, 'the regular session is stored');
    assert.deepEqual(
      [row.workdir, row.title, row.kind, row.key, row.tab, row.phase, row.status_word],
      [join(sandbox.home, 'projects', 'other'), 'other', 'Adhoc', '', 'sessions', 'exec', 'executing'],
    );
  });
});
