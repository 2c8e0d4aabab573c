import { act, cleanup, render, screen, within } from '@testing-library/react';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';

import { useAppStore } from '../../store/app-store';
import { FAKE_ACCOUNT_BASE, installFakeAccountService, type FakeAccountService } from '../../testing/fake-account-service';
import { useFakeTimerUser } from '../../testing/fake-timer-user';
import { ModalOfStore } from '../../testing/modal-of-store';
import { settle, store, useStoreHarness } from '../../testing/store-harness';
import { initialAuthFields, useAuthStore } from '../auth/auth-store';
import { readSignInSettings } from '../auth/sign-in-settings';
import type { SignedInUser } from '../auth/signed-in-user';
import { loadUpdaterPlugin } from '../updater/load-updater-plugin';
import { useUpdaterStore } from '../updater/updater-store';
import { SettingsModal } from './settings-modal';

const backend = useStoreHarness();
const fakeTimerUser = useFakeTimerUser();
let user: ReturnType<typeof fakeTimerUser>;
let account: FakeAccountService;

const UPDATE = { rid: 4, currentVersion: '0.10.1', version: '0.10.2', date: '', body: '- быстрее', rawJson: {} };
const OPERATOR: SignedInUser = { id: 'u-1', email: 'op@example.test', display_name: 'Оператор' };

const DIRS: Record<string, string[]> = {
  '/srv/': ['/srv', '/srv/a', '/srv/b', '/srv/c', '/srv/d', '/srv/e', '/srv/f'],
  '/srv/c/': ['/srv/c/deep'],
};

async function openSettings(defaultWorkdir = '') {
  useAppStore.setState({ defaultWorkdir, modal: { kind: 'settings' }, version: '0.10.1' });
  render(<ModalOfStore kind="settings" render={() => <SettingsModal />} />);
  await act(settle);
}

async function wait(ms: number) {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
    await settle();
  });
}

const folderField = () => screen.getByRole('textbox');
const options = () => screen.queryAllByRole('option').map((option) => option.querySelector('.pi-path')?.textContent);
const selectedOption = () => screen.getByRole('option', { selected: true }).querySelector('.pi-path')?.textContent;
const toasts = () => store().toasts.map((toast) => `${toast.title}: ${toast.body}`);
const updaterLine = () => document.querySelector('.st-updater') as HTMLElement;

// The updater's script loads on the first check; loaded once here, a check
// then answers within the few ticks the tests wait.
beforeAll(async () => {
  await loadUpdaterPlugin();
});

beforeEach(() => {
  user = fakeTimerUser();
  account = installFakeAccountService();
  backend().handle('list_dirs', (args) => DIRS[String(args.prefix)] ?? []);
  useUpdaterStore.setState({ state: { kind: 'idle' } });
  useAuthStore.setState({
    ...initialAuthFields(),
    settings: readSignInSettings({ SIGN_IN_BASE_URL: FAKE_ACCOUNT_BASE }),
    status: 'signedIn',
    user: OPERATOR,
  });
});

afterEach(() => {
  cleanup();
  account.uninstall();
});

describe('the default folder', () => {
  it.each([
    ['/srv/work///', '/srv/work', 'дефолтная папка: /srv/work'],
    ['', '', 'дефолтная папка: $HOME'],
    ['/', '/', 'дефолтная папка: /'],
  ])('Save stores %j as %j in the store and ui.json, toasts and closes', async (typed, saved, toast) => {
    await openSettings('/old');
    expect(document.activeElement).toBe(folderField());
    await user.clear(folderField());
    if (typed !== '') await user.type(folderField(), typed);
    await user.click(screen.getByRole('button', { name: 'Save ↵' }));
    await wait(0);
    expect(store().defaultWorkdir).toBe(saved);
    expect(backend().store.get('defaultWorkdir')).toBe(saved);
    expect(toasts()).toEqual([`Настройки: ${toast}`]);
    expect(store().modal).toBeNull();
  });

  it('Enter saves; with Ctrl or Meta held it does not', async () => {
    await openSettings('/srv/x');
    await user.keyboard('{Control>}{Enter}{/Control}{Meta>}{Enter}{/Meta}');
    expect(store().modal).toEqual({ kind: 'settings' });
    await user.keyboard('{Enter}');
    expect(store().modal).toBeNull();
    expect(store().defaultWorkdir).toBe('/srv/x');
  });

  it('a failed ui.json write still changes the folder for this run', async () => {
    backend().fail('plugin:store|set', 'disk full');
    await openSettings();
    await user.type(folderField(), '/srv/y/{Enter}');
    await wait(0);
    expect(store().defaultWorkdir).toBe('/srv/y');
    expect(toasts()).toEqual(['Настройки: дефолтная папка: /srv/y']);
  });

  it('Отмена and the backdrop close without saving', async () => {
    await openSettings('/srv/x');
    await user.type(folderField(), 'changed');
    await user.click(screen.getByRole('button', { name: 'Отмена Esc' }));
    expect(store().modal).toBeNull();
    expect(store().defaultWorkdir).toBe('/srv/x');
    cleanup();
    await openSettings('/srv/x');
    await user.click(screen.getByRole('dialog'));
    expect(store().modal).toEqual({ kind: 'settings' });
    await user.click(document.querySelector('.overlay') as Element);
    expect(store().modal).toBeNull();
    expect(backend().callsOf('plugin:store|set')).toEqual([]);
  });
});

describe('the folder field', () => {
  it('completes five folders 120 ms after a change; arrows and Ctrl+n/p wrap around', async () => {
    await openSettings('/srv/');
    await wait(119);
    expect(options()).toEqual([]);
    await wait(1);
    expect(options()).toEqual(['/srv/a', '/srv/b', '/srv/c', '/srv/d', '/srv/e']);
    expect(screen.getByText('выбрать папку', { exact: false })).toBeTruthy();
    await user.keyboard('{ArrowUp}');
    expect(selectedOption()).toBe('/srv/e');
    await user.keyboard('{ArrowDown}{Control>}n{/Control}');
    expect(selectedOption()).toBe('/srv/b');
    await user.keyboard('{Control>}p{/Control}{Control>}p{/Control}');
    expect(selectedOption()).toBe('/srv/e');
  });

  it('Tab takes the selected folder with "/" and lists its sub-folders after 120 ms', async () => {
    await openSettings('/srv/');
    await wait(120);
    await user.keyboard('{ArrowDown}{ArrowDown}{Tab}');
    expect(folderField()).toHaveProperty('value', '/srv/c/');
    expect(document.activeElement).toBe(folderField());
    await wait(120);
    expect(options()).toEqual(['/srv/c/deep']);
  });

  it('hovering selects, a press chooses and keeps the focus in the field', async () => {
    await openSettings('/srv/');
    await wait(120);
    const item = screen.getAllByRole('option')[3] as HTMLElement;
    expect(item.getAttribute('title')).toBe('/srv/d');
    await user.hover(item);
    expect(selectedOption()).toBe('/srv/d');
    await user.click(item);
    expect(folderField()).toHaveProperty('value', '/srv/d/');
    expect(document.activeElement).toBe(folderField());
  });

  it('a failed list_dirs empties the list', async () => {
    await openSettings('/srv/');
    await wait(120);
    backend().fail('list_dirs', 'denied');
    await user.type(folderField(), 'a');
    await wait(120);
    expect(options()).toEqual([]);
  });
});

describe('the account', () => {
  it.each<[string, SignedInUser | null, boolean, string[]]>([
    ['name and email', OPERATOR, false, ['Аккаунт Dravo', 'Оператор', 'op@example.test']],
    ['only an email, shown once as the name', { id: 'u-2', email: 'solo@example.test', display_name: '' }, false, ['Аккаунт Dravo', 'solo@example.test']],
    ['no user', null, false, ['Аккаунт Dravo', '—']],
    ['offline from the cache', OPERATOR, true, ['Аккаунт Dravo · офлайн (локальный кэш)', 'Оператор', 'op@example.test']],
  ])('%s', async (_, signedIn, offline, lines) => {
    useAuthStore.setState({ user: signedIn, offline });
    await openSettings();
    const who = document.querySelector('.st-account-who') as HTMLElement;
    expect([...who.children].map((line) => line.textContent)).toEqual(lines);
  });

  it('"Выйти" closes the window, signs out and removes the four secrets', async () => {
    for (const key of ['dravo_access', 'dravo_refresh', 'dravo_expires_at', 'dravo_user']) {
      backend().secrets.set(`kelm:dravo:${key}`, key === 'dravo_user' ? JSON.stringify(OPERATOR) : `${key}-value`);
    }
    account.answer('POST', '/v1/auth/logout', 204);
    await openSettings();
    const button = screen.getByRole('button', { name: 'Выйти' });
    expect(button.getAttribute('title')).toBe('Очистить сессию и выйти');
    await user.click(button);
    expect(store().modal).toBeNull();
    await wait(0);
    expect(useAuthStore.getState()).toMatchObject({ status: 'signedOut', user: null, offline: false });
    expect([...backend().secrets.keys()]).toEqual([]);
    expect(account.requestsTo('/v1/auth/logout')).toHaveLength(1);
  });
});

describe('the update line', () => {
  /** The updater's download, driven by the test. */
  function scriptedDownload() {
    let finish = () => {};
    const channel = () => `kelm://channel/${String(backend().callsOf('plugin:updater|download_and_install').at(-1)?.args.onEvent)}`;
    backend().handle(
      'plugin:updater|download_and_install',
      () =>
        new Promise((resolve) => {
          finish = () => {
            backend().emit(channel(), { event: 'Finished' });
            resolve(null);
          };
        }),
    );
    return {
      emit: (event: string, data: object) => backend().emit(channel(), { event, data }),
      finish: () => finish(),
    };
  }

  const line = () => within(updaterLine());

  it('shows the running version, then checks not silently and offers the update', async () => {
    backend().answer('plugin:updater|check', UPDATE);
    await openSettings();
    expect(updaterLine().textContent).toBe('Обновления · текущая 0.10.1Проверить обновления');
    await user.click(line().getByRole('button', { name: 'Проверить обновления' }));
    await wait(0);
    expect(updaterLine().textContent).toBe('Обновления · доступна 0.10.2Обновить до 0.10.2');
    expect(line().getByRole('button').className).toBe('btn approve');
  });

  it('downloads with its percent and no button, then says to restart', async () => {
    backend().answer('plugin:updater|check', UPDATE);
    const download = scriptedDownload();
    useUpdaterStore.setState({ state: { kind: 'available', version: '0.10.2' } });
    await openSettings();
    await user.click(line().getByRole('button', { name: 'Обновить до 0.10.2' }));
    await wait(0);
    download.emit('Started', { contentLength: 200 });
    await wait(0);
    expect(updaterLine().textContent).toBe('Обновления · загрузка… 0%');
    download.emit('Progress', { chunkLength: 50 });
    await wait(0);
    expect(updaterLine().textContent).toBe('Обновления · загрузка… 25%');
    expect(line().queryByRole('button')).toBeNull();
    download.finish();
    await wait(0);
    expect(updaterLine().textContent).toBe('Обновления · установлено — перезапустите kelm');
    expect(toasts()).toEqual(['Обновление: установлено — перезапустите kelm']);
  });

  it('installs once: a second "Обновить до" while the install starts does nothing', async () => {
    const check = deferredCheck();
    const download = scriptedDownload();
    useUpdaterStore.setState({ state: { kind: 'available', version: '0.10.2' } });
    await openSettings();
    const button = line().getByRole('button', { name: 'Обновить до 0.10.2' });
    await user.click(button);
    expect(button).toHaveProperty('disabled', true);
    await user.click(button);
    act(() => void useUpdaterStore.getState().downloadAndInstall());
    check.answer(UPDATE);
    await wait(0);
    expect(backend().callsOf('plugin:updater|check')).toHaveLength(1);
    download.emit('Started', {});
    download.finish();
    await wait(0);
    expect(backend().callsOf('plugin:updater|download_and_install')).toHaveLength(1);
    expect(updaterLine().textContent).toBe('Обновления · установлено — перезапустите kelm');
  });

  it('a failed check shows the error in red, toasts it, and can check again', async () => {
    backend().fail('plugin:updater|check', 'manifest: bad signature');
    await openSettings();
    await user.click(line().getByRole('button', { name: 'Проверить обновления' }));
    await wait(0);
    expect(updaterLine().textContent).toBe('Обновления · ошибка: manifest: bad signature' + 'Проверить обновления');
    expect(updaterLine().querySelector('.st-status')?.className).toBe('st-status err');
    expect(toasts()).toEqual(['Обновление: проверка не удалась: manifest: bad signature']);
    backend().answer('plugin:updater|check', null);
    await user.click(line().getByRole('button', { name: 'Проверить обновления' }));
    await wait(0);
    expect(updaterLine().textContent).toBe('Обновления · у вас последняя версияПроверить обновления');
  });

  /** The updater's check, answered when the test says. */
  function deferredCheck() {
    let answer: (update: unknown) => void = () => {};
    backend().handle('plugin:updater|check', () => new Promise((resolve) => (answer = resolve)));
    return { answer: (update: unknown) => answer(update) };
  }
});
