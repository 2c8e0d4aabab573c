// The app shell in the real window, signed in: the palette and the shortcuts
// overlay on their keys, Escape's order, the pending request toast of a live
// fake agent, the autonomy cycle, the delete confirmation's keys, the drag
// regions of the title bar, and every palette entry.
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';

import webdriver from 'selenium-webdriver';

import { eventually } from './support/wait.mjs';
import { createSandbox, waitForApp } from './support/window-check.mjs';

const session = (id, title, fields = {}) => ({
  id,
  title,
  kind: 'Issue',
  tab: 'sessions',
  status_word: 'completed',
  created_at: 1700000000,
  last_activity: 1700000000,
  ...fields,
});

const { By } = webdriver;

const modalKind = (kelm) => kelm.attribute('.modal-host', 'data-modal-kind');
const toastTitles = (kelm) => kelm.run(() => [...document.querySelectorAll('.toast .t-tt')].map((e) => e.textContent));

async function closeEverything(kelm) {
  await kelm.run(() => document.activeElement?.blur?.());
  for (let i = 0; i < 3; i += 1) await kelm.press('Escape');
  await kelm.waitFor(() => !document.querySelector('.modal-host, .sc-overlay, .back-btn'));
}

test('the app shell in the window', async (t) => {
  const sandbox = createSandbox(t);
  const workdir = join(sandbox.home, 'projects', 'web');
  mkdirSync(workdir, { recursive: true });
  const rows = [
    session('s-1700000000-1', 'Починить вход', { key: 'DRAVO-7', autonomy: 'off' }),
    // The live agent's session: neither the first row (cycled) nor the last (deleted).
    session('s-1695000000-1', 'Агент спросит', {
      autonomy: 'off',
      phase: 'exec',
      workdir,
      claude_session_id: 'c-1',
      created_at: 1695000000,
      last_activity: 1695000000,
    }),
    session('s-1690000000-1', 'Релиз', { key: 'DRAVO-9', autonomy: 'all', created_at: 1690000000, last_activity: 1690000000 }),
    session('s-1680000000-1', 'Черновик заметок', { autonomy: 'safe', created_at: 1680000000, last_activity: 1680000000 }),
  ];
  await sandbox.seed({ sessions: rows });
  await sandbox.signIn();
  const kelm = await sandbox.launch();
  await waitForApp(kelm);
  await kelm.waitForSelector('.app-shell .srow');
  const titles = () => kelm.run(() => [...document.querySelectorAll('.srow .c-title')].map((e) => e.textContent));
  const firstTitle = (await titles())[0];

  await t.test('Ctrl+K opens and closes the palette', async () => {
    await kelm.press('Control+k');
    await kelm.waitForSelector('.modal .m-search input');
    assert.equal(await kelm.run(() => document.activeElement?.placeholder), 'Команда…');
    assert.equal(await kelm.count('.m-item'), 10);
    await kelm.press('Control+k');
    await kelm.waitFor(() => !document.querySelector('.modal-host'));
  });

  await t.test('? toggles the shortcuts overlay', async () => {
    await kelm.press('?');
    await kelm.waitForSelector('.sc-overlay .sc-panel');
    // The search field has the focus: a second ? is typed into it.
    await kelm.press('?');
    assert.equal(await kelm.run(() => document.querySelector('.sc-search input').value), '?');
    assert.equal(await kelm.count('.sc-item'), 0);
    await kelm.run(() => document.activeElement.blur());
    await kelm.press('?');
    await kelm.waitFor(() => !document.querySelector('.sc-overlay'));
  });

  await t.test('Escape closes the overlay, then the modal, then leaves the session', async () => {
    await kelm.press('Enter');
    await kelm.waitForSelector('.back-btn');
    // The session screen's composer takes the focus; a ? there is typed.
    await kelm.waitFor(() => document.activeElement?.matches('[data-composer]'));
    await kelm.run(() => document.activeElement.blur());
    await kelm.press('?');
    await kelm.waitForSelector('.sc-overlay');
    await kelm.press('Control+k');
    await kelm.waitForSelector('.modal-host[data-modal-kind="palette"]');
    assert.equal(await kelm.count('.sc-overlay'), 1);

    await kelm.press('Escape');
    await kelm.waitFor(() => !document.querySelector('.sc-overlay'));
    assert.equal(await modalKind(kelm), 'palette');
    await kelm.press('Escape');
    await kelm.waitFor(() => !document.querySelector('.modal-host'));
    assert.equal(await kelm.count('.back-btn'), 1);
    await kelm.press('Escape');
    await kelm.waitFor(() => !document.querySelector('.back-btn'));
  });

  await t.test('Ctrl+Alt+A cycles the autonomy of the highlighted row and says so', async () => {
    const before = (await kelm.invoke('list_sessions')).find((r) => r.title === firstTitle);
    await kelm.press('Control+Alt+a');
    await kelm.waitFor((t) => [...document.querySelectorAll('.toast')].some((e) => e.textContent.includes(t)), {
      args: [`${firstTitle} → `],
    });
    assert.ok((await toastTitles(kelm)).includes('Автономия'));
    const next = { off: 'safe', safe: 'all', all: 'off' }[before.autonomy];
    await eventually(async () => (await kelm.invoke('list_sessions')).find((r) => r.id === before.id).autonomy === next, {
      message: `the registry holds ${next}`,
    });
  });

  await t.test('in the delete confirmation, Ctrl+Alt+A deletes nothing and A deletes', async () => {
    await closeEverything(kelm);
    const last = (await titles()).at(-1);
    await kelm.press('G');
    await kelm.press('x');
    await kelm.waitForSelector('.modal-host[data-modal-kind="confirm-delete"] .modal.confirm');
    assert.equal(await kelm.text('.modal.confirm .cf-main'), last);

    await kelm.press('Control+Alt+a');
    await kelm.waitFor(() => document.querySelectorAll('.toast').length > 0);
    assert.equal(await modalKind(kelm), 'confirm-delete');
    assert.ok((await kelm.invoke('list_sessions')).some((r) => r.title === last));

    await kelm.press('a');
    await kelm.waitFor(() => !document.querySelector('.modal-host'));
    await eventually(async () => !(await kelm.invoke('list_sessions')).some((r) => r.title === last), {
      message: 'the session is deleted',
    });
    assert.ok(!(await titles()).includes(last));
  });

  await t.test('a press and drag on the product name moves the window, one on a pill does not', async () => {
    await closeEverything(kelm);
    // Real X pointer input on the instance's display: the page sends the
    // press to the shell's drag handler, which moves the window with the pointer.
    const position = () => kelm.run(() => [window.screenX, window.screenY]);
    const centre = (selector) =>
      kelm.run((s) => {
        const r = document.querySelector(s).getBoundingClientRect();
        return [Math.round(window.screenX + r.x + r.width / 2), Math.round(window.screenY + r.y + r.height / 2)];
      }, selector);
    // The press reaches the shell through the page and its bridge, so on a
    // busy machine the drag may start well after the button went down: the
    // pointer keeps moving (held) until the window follows or time runs out.
    const dragFrom = async (selector, follows = async () => true) => {
      const [x, y] = await centre(selector);
      await kelm.xdotool('mousemove', String(x), String(y), 'mousedown', '1');
      const deadline = Date.now() + 10_000;
      do {
        await kelm.xdotool('mousemove', String(x + 149), String(y + 79));
        await kelm.xdotool('mousemove', String(x + 150), String(y + 80));
        await new Promise((resolve) => setTimeout(resolve, 100));
      } while (!(await follows()) && Date.now() < deadline);
      await kelm.xdotool('mouseup', '1');
    };

    const start = await position();
    await dragFrom('.titlebar .tt', async () => (await position())[0] === start[0] + 150);
    await eventually(async () => (await position())[0] === start[0] + 150, { message: 'the window follows the pointer' });
    assert.deepEqual(await position(), [start[0] + 150, start[1] + 80]);

    const moved = await position();
    const pill = '.tb-pill[title="Палитра команд"]';
    await dragFrom(pill);
    // Give a drag that should not have started the time to show.
    await new Promise((resolve) => setTimeout(resolve, 300));
    assert.deepEqual(await position(), moved);
    // The press is the pill's own: pressed and released in place, it opens the palette.
    const [x, y] = await centre(pill);
    await kelm.xdotool('mousemove', String(x), String(y), 'click', '1');
    await kelm.waitForSelector('.modal-host[data-modal-kind="palette"]');
    assert.deepEqual(await position(), moved);
  });

  await t.test('a pending gate of a live agent shows the toast, and its click opens the session', async () => {
    await closeEverything(kelm);
    const agentRow = rows[1];
    await kelm.invoke('resume_session', { id: agentRow.id, input: '/tool rm -rf build' });
    await kelm.waitForSelector('.toast.warn', { timeout: 30_000 });
    assert.equal(await kelm.text('.toast.warn .t-tt'), `Запрос разрешения · ${agentRow.title}`);
    assert.match(await kelm.text('.toast.warn .t-bd'), /rm -rf build/);
    await kelm.click('.toast.warn .t-act .btn');
    await kelm.waitForSelector('.back-btn');
    assert.equal(await kelm.count('.toast.warn'), 0);
  });

  await t.test('the palette runs each of its ten entries', async () => {
    await closeEverything(kelm);
    const run = async (title) => {
      await kelm.press('Control+k');
      await kelm.waitForSelector('.modal .m-search input');
      await kelm.driver.findElement(By.xpath(`//div[contains(@class, "m-item")][.//span[@class="m-t" and text()="${title}"]]`)).click();
    };
    const autonomies = async () => (await kelm.invoke('list_sessions')).map((r) => r.autonomy).join(' ');
    const opens = [
      ['Новая сессия', 'create'],
      ['Linear-метод: Plan', 'linear'],
      ['Linear-метод: Triage', 'linear'],
      ['Linear-метод: Hunt → fixes', 'linear'],
      ['Linear-метод: Schedule', 'linear'],
      ['Resume из handoff', 'handoff'],
      ['Настройки', 'settings'],
    ];
    for (const [title, kind] of opens) {
      await run(title);
      await kelm.waitFor((k) => document.querySelector('.modal-host')?.dataset.modalKind === k, { args: [kind] });
      await closeEverything(kelm);
    }

    await run('Handoff текущей сессии');
    await kelm.waitFor(() =>
      [...document.querySelectorAll('.toast .t-bd')].some((e) =>
        e.textContent.startsWith('открой сессию, которую сдаёшь'),
      ),
    );
    assert.equal(await kelm.count('.modal-host'), 0);

    const before = await autonomies();
    await run('Автономия: переключить режим');
    await kelm.waitFor(() => !document.querySelector('.modal-host'));
    await eventually(async () => (await autonomies()) !== before, { message: 'one row in the next mode' });

    // The live agent still waits for its answer: the jump opens its session.
    await run('Прыжок к ждущей сессии');
    await kelm.waitForSelector('.back-btn');
    assert.equal(await kelm.count('.modal-host'), 0);
  });
});
