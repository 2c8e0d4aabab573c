import { act, cleanup, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { useAppStore } from '../../store/app-store';
import { sessionRow } from '../../testing/session-rows';
import { useFakeTimerUser } from '../../testing/fake-timer-user';
import { ModalOfStore } from '../../testing/modal-of-store';
import { deferred, settle, store, useStoreHarness } from '../../testing/store-harness';
import type { TreeNode } from '../../types/records';
import { NewSessionWizard, NO_HOME_HINT } from './new-session-wizard';

const backend = useStoreHarness();
const fakeTimerUser = useFakeTimerUser();

const node = (kind: TreeNode['kind'], key: string, name: string, children: TreeNode[] = []): TreeNode => ({
  kind,
  id: `id-${key || name}`,
  key,
  name,
  free: kind === 'issue' ? true : null,
  children,
});

const TREE = [node('init', '', 'Платежи', [node('proj', 'a1b2c3d4e5f6', 'Касса'), node('proj', 'bbbbbbbbbbbb', 'Возвраты')])];

const DIRS: Record<string, string[]> = {
  '/srv/': ['/srv', '/srv/a', '/srv/b', '/srv/c', '/srv/d', '/srv/e', '/srv/f', '/srv/g'],
  '/srv/a/': ['/srv/a/x', '/srv/a/y'],
};

let user: ReturnType<typeof fakeTimerUser>;

async function openWizard(defaultWorkdir = '') {
  useAppStore.setState({ defaultWorkdir, modal: { kind: 'create' } });
  render(<ModalOfStore kind="create" render={() => <NewSessionWizard />} />);
  await act(settle);
}

/** Lets the pauses of completion and lookup pass and their answers arrive. */
async function wait(ms: number) {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
    await settle();
  });
}

const field = (name: string) => screen.getByRole('textbox', { name });
const optionTexts = (list: string) =>
  [...screen.getByRole('listbox', { name: list }).querySelectorAll('[role="option"]')].map(
    (option) => option.textContent,
  );
const createCalls = () => backend().callsOf('create_draft').map((call) => call.args);
const hint = () => document.querySelector('.cv-foot-hint')?.textContent;

beforeEach(() => {
  user = fakeTimerUser();
  backend().answer('plugin:path|resolve_directory', '/home/op');
  backend().answer('linear_tree', TREE);
  backend().handle('list_dirs', (args) => DIRS[String(args.prefix)] ?? []);
  backend().handle('create_draft', (args) =>
    sessionRow({ id: 's-1', title: String(args.title), key: String(args.key), workdir: String(args.workdir) }),
  );
});

afterEach(cleanup);

describe('opening', () => {
  it.each([
    ['/srv/x', '/srv/x/'],
    ['/srv/x/', '/srv/x/'],
    ['/', '/'],
  ])('starts in the default folder %j as %j', async (stored, shown) => {
    await openWizard(stored);
    expect(field('Папка')).toHaveProperty('value', shown);
    expect(document.activeElement).toBe(field('Папка'));
    expect(backend().callsOf('plugin:path|resolve_directory')).toEqual([]);
  });

  it('without a default folder starts in the home folder, else in "~/"', async () => {
    await openWizard();
    expect(field('Папка')).toHaveProperty('value', '/home/op/');
    expect(backend().callsOf('plugin:path|resolve_directory')[0]?.args).toEqual({ directory: 'home' });
    cleanup();
    backend().fail('plugin:path|resolve_directory', 'unknown path: home folder');
    await openWizard();
    expect(field('Папка')).toHaveProperty('value', '~/');
  });

  it('asks for the Linear tree once, whatever the type', async () => {
    await openWizard('/srv');
    expect(backend().callsOf('linear_tree')).toHaveLength(1);
  });
});

describe('folder step', () => {
  it('completes 120 ms after the last change, six sub-folders without the folder itself', async () => {
    await openWizard('/srv');
    await wait(119);
    expect(backend().callsOf('list_dirs')).toEqual([]);
    await wait(1);
    expect(backend().callsOf('list_dirs').map((c) => c.args)).toEqual([{ prefix: '/srv/' }]);
    expect(optionTexts('Папки')).toEqual(['a/srv/a', 'b/srv/b', 'c/srv/c', 'd/srv/d', 'e/srv/e', 'f/srv/f']);
    expect(screen.getAllByRole('option')[0]?.getAttribute('aria-selected')).toBe('true');
  });

  it('Tab completes the selected folder with "/" and goes one level deeper; arrows stop at the ends', async () => {
    await openWizard('/srv');
    await wait(120);
    await user.keyboard('{ArrowUp}{ArrowDown}{ArrowDown}{ArrowUp}');
    expect(document.querySelector('.cv-row.active')?.textContent).toBe('b/srv/b');
    await user.keyboard('{ArrowUp}{ArrowUp}{Tab}');
    expect(field('Папка')).toHaveProperty('value', '/srv/a/');
    expect(document.activeElement).toBe(field('Папка'));
    await wait(120);
    expect(optionTexts('Папки')).toEqual(['x/srv/a/x', 'y/srv/a/y']);
  });

  it('a mouse press on a row chooses it and keeps the focus in the field', async () => {
    await openWizard('/srv');
    await wait(120);
    await user.click(screen.getByText('/srv/c'));
    expect(field('Папка')).toHaveProperty('value', '/srv/c/');
    expect(document.activeElement).toBe(field('Папка'));
  });

  it('shows the end of the tree when nothing completes, and a failed list_dirs empties the list', async () => {
    await openWizard('/srv');
    await wait(120);
    backend().fail('list_dirs', 'denied');
    await user.type(field('Папка'), 'a');
    await wait(120);
    expect(screen.getByRole('listbox', { name: 'Папки' }).textContent).toBe('конец дерева · ↩ дальше');
  });

  it('drops a completion answered after a newer change', async () => {
    await openWizard('/srv');
    const late = deferred<string[]>();
    backend().handle('list_dirs', (args) => (args.prefix === '/srv/' ? late.promise : ['/srv/ab']));
    await wait(120);
    await user.type(field('Папка'), 'a');
    await wait(120);
    late.resolve(DIRS['/srv/'] as string[]);
    await wait(0);
    expect(optionTexts('Папки')).toEqual(['ab/srv/ab']);
  });
});

describe('type and name steps', () => {
  it('Enter goes to the type step, 3 chooses RESEARCH and stays, Enter goes on to the name', async () => {
    await openWizard('/srv');
    await user.keyboard('{Enter}');
    const grid = screen.getByRole('radiogroup', { name: 'Тип сессии' });
    expect(document.activeElement).toBe(grid);
    await user.keyboard('3');
    expect(screen.getByRole('radio', { checked: true }).textContent).toBe('3RESEARCHсвободное исследование');
    expect(screen.getByRole('radiogroup')).toBe(grid);
    await user.keyboard('{ArrowRight}{ArrowRight}{ArrowLeft}');
    expect(screen.getByRole('radio', { checked: true }).textContent).toContain('RESEARCH');
    await user.keyboard('{Enter}');
    expect(document.activeElement).toBe(field('Имя сессии'));
    expect(screen.getByText('к выбору цели', { exact: false })).toBeTruthy();
  });

  it('a regular session is created from the name step: kind Adhoc, no key, the folder name as title', async () => {
    await openWizard('/srv/kelm');
    await user.keyboard('{Enter}{Enter}');
    expect(screen.getByText('создать', { exact: false })).toBeTruthy();
    await user.keyboard('{Enter}');
    await wait(0);
    expect(createCalls()).toEqual([
      { title: 'kelm', kind: 'Adhoc', key: '', repos: [], workdir: '/srv/kelm', sessionType: 'regular' },
    ]);
    expect(store().modal).toBeNull();
    expect(store().view).toEqual({ kind: 'session', id: 's-1' });
    expect(store().rows[0]?.id).toBe('s-1');
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it('Backspace in an empty field or on the grid steps back; in a filled field it only deletes', async () => {
    await openWizard('/srv');
    await user.keyboard('{Enter}2{Enter}{Enter}');
    expect(document.activeElement).toBe(field('Цель Linear'));
    await user.keyboard('ab{Backspace}');
    expect(field('Цель Linear')).toHaveProperty('value', 'a');
    await user.keyboard('{Backspace}{Backspace}');
    expect(document.activeElement).toBe(field('Имя сессии'));
    await user.keyboard('{Backspace}');
    expect(document.activeElement).toBe(screen.getByRole('radiogroup'));
    await user.keyboard('{Backspace}');
    expect(document.activeElement).toBe(field('Папка'));
    await user.keyboard('{Backspace}');
    expect(field('Папка')).toHaveProperty('value', '/srv');
  });

  it('crumbs show the steps reached and jump to a step', async () => {
    await openWizard('/srv/kelm');
    await user.keyboard('{Enter}{Enter}');
    await user.type(field('Имя сессии'), 'Вход');
    const crumbs = () =>
      [...document.querySelectorAll('.cv-crumb')].map((crumb) => [crumb.textContent, crumb.className]);
    expect(crumbs()).toEqual([
      ['kelm', 'cv-crumb on'],
      ['REGULAR', 'cv-crumb on'],
      ['Вход', 'cv-crumb on cur'],
    ]);
    expect([...document.querySelectorAll('.cv-crumb-dots > span')].map((dot) => dot.className)).toEqual([
      'done',
      'done',
      'on',
    ]);
    await user.click(screen.getByRole('button', { name: 'REGULAR' }));
    expect(document.activeElement).toBe(screen.getByRole('radiogroup'));
    expect(crumbs()[1]).toEqual(['REGULAR', 'cv-crumb on cur']);
  });
});

describe('target step', () => {
  async function toTarget(typeKey: string) {
    await openWizard('/srv/kelm');
    await user.keyboard(`{Enter}${typeKey}{Enter}{Enter}`);
    await wait(0);
  }

  it('looks up a typed issue number 250 ms later and puts the issue first', async () => {
    backend().handle('linear_lookup_issue', (args) => ({ ...node('issue', String(args.key), 'Чек'), free: false }));
    await toTarget('2');
    await user.keyboard('590');
    expect(screen.getByText('ищу 590 в Linear…')).toBeTruthy();
    await wait(249);
    expect(backend().callsOf('linear_lookup_issue')).toEqual([]);
    await wait(1);
    expect(backend().callsOf('linear_lookup_issue').map((c) => c.args)).toEqual([{ key: '590' }]);
    expect(optionTexts('Цели')).toEqual(['ЧекLinearзанятаIssue590']);
    expect(screen.queryByText('ищу 590 в Linear…')).toBeNull();
  });

  it.each([
    ['dravo-590', 'DRAVO-590'],
    ['AB-12', 'AB-12'],
  ])('%j is looked up as %j', async (typed, key) => {
    await toTarget('2');
    await user.keyboard(typed);
    await wait(250);
    expect(backend().callsOf('linear_lookup_issue').map((c) => c.args)).toEqual([{ key }]);
  });

  it('a word only filters the tree', async () => {
    await toTarget('2');
    await user.keyboard('касс');
    await wait(300);
    expect(backend().callsOf('linear_lookup_issue')).toEqual([]);
    expect(optionTexts('Цели')).toEqual(['КассаПлатежиProjecta1b2c3d4e5f6']);
  });

  it('drops a lookup answered after a newer key', async () => {
    const late = deferred<TreeNode | null>();
    backend().handle('linear_lookup_issue', (args) =>
      args.key === '59' ? late.promise : node('issue', 'DRAVO-590', 'Новый'),
    );
    await toTarget('2');
    await user.keyboard('59');
    await wait(250);
    await user.keyboard('0');
    await wait(250);
    late.resolve(node('issue', 'DRAVO-59', 'Старый'));
    await wait(0);
    expect(optionTexts('Цели')).toEqual(['НовыйLinearсвободнаIssueDRAVO-590']);
  });

  it('a task without a match says it needs a target, and Enter does nothing', async () => {
    await toTarget('2');
    await user.keyboard('нет такого');
    await wait(0);
    expect(screen.getByText('ничего не найдено · нужна цель')).toBeTruthy();
    expect(hint()).toBe('TASK требует цель Linear');
    expect(document.querySelector('.cv-create')?.className).toBe('cv-create off');
    await user.keyboard('{Enter}');
    await user.click(screen.getByRole('button', { name: 'Create' }));
    await wait(0);
    expect(createCalls()).toEqual([]);
  });

  it('a hunt offers "no target" first, and Enter on it creates at once', async () => {
    await toTarget('4');
    expect(optionTexts('Цели')[0]).toBe('Без цели — создать сразу↩');
    await user.keyboard('{Enter}');
    await wait(0);
    expect(createCalls()).toEqual([
      { title: 'kelm', kind: 'Adhoc', key: '', repos: [], workdir: '/srv/kelm', sessionType: 'hunt' },
    ]);
  });

  it('a research session keeps "no target" when nothing matches, and Enter creates with it', async () => {
    await toTarget('3');
    await user.keyboard('zzz');
    await wait(0);
    expect(optionTexts('Цели')).toEqual(['Без цели — создать сразу↩']);
    expect(screen.queryByText('ничего не найдено', { exact: false })).toBeNull();
    await user.keyboard('{Enter}');
    await wait(0);
    expect(createCalls()).toMatchObject([{ kind: 'Adhoc', key: '', sessionType: 'research' }]);
  });

  it('a project row names the session after the project unless a name was typed', async () => {
    await toTarget('2');
    await user.keyboard('{ArrowDown}{ArrowDown}{ArrowDown}{ArrowUp}{Enter}');
    await wait(0);
    expect(createCalls()).toEqual([
      { title: 'Касса', kind: 'Project', key: 'a1b2c3d4e5f6', repos: [], workdir: '/srv/kelm', sessionType: 'task' },
    ]);
    cleanup();
    store().setModal(null);
    await openWizard('/srv/kelm');
    await user.keyboard('{Enter}2{Enter}');
    await user.type(field('Имя сессии'), 'Мой заголовок{Enter}');
    await user.click(screen.getByText('Возвраты'));
    await wait(0);
    expect(createCalls()[1]).toMatchObject({ title: 'Мой заголовок', kind: 'Project', key: 'bbbbbbbbbbbb' });
  });

  it('a failed tree shows the load error; the lookup still works and research needs no target', async () => {
    backend().fail('linear_tree', 'linear: не задан API-ключ (KELM_LINEAR_API_KEY)');
    backend().answer('linear_lookup_issue', node('issue', 'DRAVO-7', 'Чек'));
    await toTarget('3');
    expect(screen.getByText('Linear не подключён — цель можно не выбирать (linear: не задан API-ключ (KELM_LINEAR_API_KEY))')).toBeTruthy();
    expect(screen.queryByText('дерево Linear загружается…')).toBeNull();
    await user.keyboard('7');
    await wait(250);
    expect(optionTexts('Цели')).toEqual(['Без цели — создать сразу↩', 'ЧекLinearсвободнаIssueDRAVO-7']);
  });

  it('says the tree is loading until it arrives', async () => {
    const tree = deferred<TreeNode[]>();
    backend().handle('linear_tree', () => tree.promise);
    await toTarget('2');
    expect(screen.getByText('дерево Linear загружается…')).toBeTruthy();
    expect(screen.queryByText('ничего не найдено', { exact: false })).toBeNull();
    tree.resolve(TREE);
    await wait(0);
    expect(screen.queryByText('дерево Linear загружается…')).toBeNull();
  });
});

describe('create', () => {
  it('a failed create_draft leaves the wizard open with its inputs, and it can be tried again', async () => {
    backend().fail('create_draft', 'database is locked');
    await openWizard('/srv/kelm');
    await user.keyboard('{Enter}{Enter}');
    await user.type(field('Имя сессии'), 'Вход{Enter}');
    await wait(0);
    expect(screen.getByRole('dialog', { name: 'Новая сессия' })).toBeTruthy();
    expect(field('Имя сессии')).toHaveProperty('value', 'Вход');
    backend().handle('create_draft', () => sessionRow({ id: 's-2' }));
    await user.keyboard('{Enter}');
    await wait(0);
    expect(createCalls()).toHaveLength(2);
    expect(store().view).toEqual({ kind: 'session', id: 's-2' });
  });

  it('one confirmation makes one session: Enter and clicks while create_draft runs do nothing', async () => {
    const answer = deferred<unknown>();
    backend().handle('create_draft', () => answer.promise);
    await openWizard('/srv/kelm');
    await user.keyboard('{Enter}{Enter}{Enter}');
    await user.keyboard('{Enter}{Enter}');
    await user.click(screen.getByRole('button', { name: 'Create' }));
    expect(document.querySelector('.cv-create')?.className).toBe('cv-create off');
    answer.resolve(sessionRow({ id: 's-3' }));
    await wait(0);
    expect(createCalls()).toHaveLength(1);
    expect(store().rows.map((row) => row.id)).toEqual(['s-3']);
  });

  it.each([
    ['~/', '/home/op', 'op'],
    ['~/dev/kelm/', '/home/op/dev/kelm', 'kelm'],
  ])('the folder %j is stored as %j', async (folder, workdir, title) => {
    await openWizard(folder);
    await user.keyboard('{Enter}{Enter}{Enter}');
    await wait(0);
    expect(createCalls()).toMatchObject([{ workdir, title }]);
  });

  it('the fallback "~/" without a home folder creates nothing and says why', async () => {
    backend().fail('plugin:path|resolve_directory', 'unknown path: home folder');
    await openWizard();
    await user.keyboard('{Enter}{Enter}{Enter}');
    await wait(0);
    expect(createCalls()).toEqual([]);
    expect(hint()).toBe(NO_HOME_HINT);
    expect(screen.getByRole('dialog')).toBeTruthy();
  });

  it('the backdrop and the esc cap close the wizard; a press inside does not', async () => {
    await openWizard('/srv');
    await user.click(screen.getByRole('dialog'));
    expect(store().modal).toEqual({ kind: 'create' });
    await user.click(screen.getByRole('button', { name: 'esc' }));
    expect(store().modal).toBeNull();
    cleanup();
    await openWizard('/srv');
    await user.click(document.querySelector('.overlay') as Element);
    expect(store().modal).toBeNull();
  });
});
