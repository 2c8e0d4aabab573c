import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { resetAppStore, useAppStore } from '../../store/app-store';
import { installFakeBackend, type Args, type FakeBackend } from '../../testing/fake-backend';
import { loadUpdaterPlugin } from './load-updater-plugin';
import { createUpdaterStore, useUpdaterStore, type UpdaterStore } from './updater-store';

const UPDATE = {
  rid: 3,
  currentVersion: '0.10.1',
  version: '0.10.2',
  date: '2026-03-01T12:00:00Z',
  body: '- быстрее',
  rawJson: {},
};

let backend: FakeBackend;
let toasts: string[];
let loads: number;
let store: UpdaterStore;

const state = () => store.getState().state;

/** A download the test drives event by event. */
interface ScriptedDownload {
  readonly calls: Args[];
  emit(event: string, data?: object): void;
  finish(): void;
  fail(text: string): void;
}

function scriptDownload(): ScriptedDownload {
  const calls: Args[] = [];
  let settle: { resolve: () => void; reject: (text: string) => void } | null = null;
  backend.handle(
    'plugin:updater|download_and_install',
    (args) =>
      new Promise((resolve, reject) => {
        calls.push(args);
        settle = { resolve: () => resolve(null), reject };
      }),
  );
  const channel = () => `kelm://channel/${String(calls.at(-1)?.onEvent)}`;
  return {
    calls,
    emit: (event, data) => backend.emit(channel(), data ? { event, data } : { event }),
    finish: () => {
      backend.emit(channel(), { event: 'Finished' });
      settle?.resolve();
    },
    fail: (text) => settle?.reject(text),
  };
}

beforeEach(() => {
  backend = installFakeBackend();
  backend.answer('plugin:updater|check', UPDATE);
  toasts = [];
  loads = 0;
  store = createUpdaterStore({
    loadPlugin: () => {
      loads += 1;
      return loadUpdaterPlugin();
    },
    pushToast: (title, body) => toasts.push(`${title}: ${body}`),
  });
});

afterEach(() => {
  backend.uninstall();
});

describe('check', () => {
  it('loads the updater script only when the first check runs', async () => {
    expect(loads).toBe(0);
    expect(state()).toEqual({ kind: 'idle' });
    const checking = store.getState().check();
    expect(state()).toEqual({ kind: 'checking' });
    await checking;
    expect(loads).toBe(1);
    expect(backend.callsOf('plugin:updater|check')[0]?.args).toEqual({});
  });

  it.each([
    { name: 'no update', answer: null, after: { kind: 'up_to_date' } },
    {
      name: 'an update with notes',
      answer: UPDATE,
      after: { kind: 'available', version: '0.10.2', notes: '- быстрее' },
    },
    {
      name: 'an update without notes',
      answer: { ...UPDATE, body: undefined },
      after: { kind: 'available', version: '0.10.2' },
    },
  ])('reports $name', async ({ answer, after }) => {
    backend.answer('plugin:updater|check', answer);
    await store.getState().check();
    expect(state()).toStrictEqual(after);
    expect(toasts).toEqual([]);
  });

  it.each([
    {
      silent: false,
      after: { kind: 'error', message: 'update manifest: no version' },
      toasts: ['Обновление: проверка не удалась: update manifest: no version'],
    },
    { silent: true, after: { kind: 'idle' }, toasts: [] },
  ])('a failed check with silent $silent', async ({ silent, after, toasts: shown }) => {
    backend.fail('plugin:updater|check', 'update manifest: no version');
    await store.getState().check({ silent });
    expect(state()).toEqual(after);
    expect(toasts).toEqual(shown);
  });

  it('replaces an earlier error with up_to_date', async () => {
    backend.fail('plugin:updater|check', 'offline');
    await store.getState().check();
    backend.answer('plugin:updater|check', null);
    await store.getState().check();
    expect(state()).toEqual({ kind: 'up_to_date' });
  });
});

describe('downloadAndInstall', () => {
  it('checks again, follows the download in percent and ends installed', async () => {
    const download = scriptDownload();
    const run = store.getState().downloadAndInstall();
    await vi.waitFor(() => expect(download.calls).toHaveLength(1));
    expect(download.calls[0]).toEqual({ rid: 3, onEvent: expect.any(String) });
    expect(backend.callsOf('plugin:updater|check')).toHaveLength(1);

    const seen: unknown[] = [];
    const steps: [string, object | undefined][] = [
      ['Started', { contentLength: 200 }],
      ['Progress', { chunkLength: 50 }],
      ['Progress', { chunkLength: 101 }],
      ['Progress', { chunkLength: 49 }],
    ];
    for (const [event, data] of steps) {
      download.emit(event, data);
      seen.push(state());
    }
    expect(seen).toEqual([
      { kind: 'downloading', percent: 0 },
      { kind: 'downloading', percent: 25 },
      { kind: 'downloading', percent: 76 },
      { kind: 'downloading', percent: 100 },
    ]);
    download.finish();
    await run;
    expect(state()).toEqual({ kind: 'installed' });
    expect(toasts).toEqual(['Обновление: установлено — перезапустите kelm']);

    // An event that comes after the end changes nothing.
    download.emit('Progress', { chunkLength: 10 });
    expect(state()).toEqual({ kind: 'installed' });
  });

  it.each([
    { name: 'no content length', length: undefined, chunks: [10, 20], percents: [0, 0, 0] },
    { name: 'more bytes than announced', length: 100, chunks: [150], percents: [0, 150] },
  ])('with $name', async ({ length, chunks, percents }) => {
    const download = scriptDownload();
    const run = store.getState().downloadAndInstall();
    await vi.waitFor(() => expect(download.calls).toHaveLength(1));
    const seen: number[] = [];
    const percent = () => {
      const now = state();
      return now.kind === 'downloading' ? now.percent : -1;
    };
    download.emit('Started', length === undefined ? {} : { contentLength: length });
    seen.push(percent());
    for (const chunk of chunks) {
      download.emit('Progress', { chunkLength: chunk });
      seen.push(percent());
    }
    expect(seen).toEqual(percents);
    download.finish();
    await run;
    expect(state()).toEqual({ kind: 'installed' });
  });

  it('ends up_to_date without downloading when the check finds nothing', async () => {
    const download = scriptDownload();
    backend.answer('plugin:updater|check', null);
    await store.getState().downloadAndInstall();
    expect(state()).toEqual({ kind: 'up_to_date' });
    expect(download.calls).toEqual([]);
  });

  it.each([
    {
      name: 'the check',
      breakIt: (_: ScriptedDownload) => backend.fail('plugin:updater|check', 'http 503'),
      message: 'http 503',
    },
    {
      name: 'the install',
      breakIt: (download: ScriptedDownload) =>
        void vi.waitFor(() => expect(download.calls).toHaveLength(1)).then(() =>
          download.fail('minisign: signature does not verify'),
        ),
      message: 'minisign: signature does not verify',
    },
  ])('reports a failure of $name', async ({ breakIt, message }) => {
    const download = scriptDownload();
    breakIt(download);
    await store.getState().downloadAndInstall();
    expect(state()).toEqual({ kind: 'error', message });
    expect(toasts).toEqual([`Обновление: не удалось: ${message}`]);
  });

  it('ignores a second download while one runs, and a check during it', async () => {
    const download = scriptDownload();
    const first = store.getState().downloadAndInstall();
    const ignored = [store.getState().downloadAndInstall(), store.getState().check()];
    await vi.waitFor(() => expect(download.calls).toHaveLength(1));
    download.emit('Started', { contentLength: 10 });
    download.emit('Progress', { chunkLength: 5 });
    await Promise.all([...ignored, store.getState().check(), store.getState().downloadAndInstall()]);
    expect(state()).toEqual({ kind: 'downloading', percent: 50 });
    download.finish();
    await first;
    expect(download.calls).toHaveLength(1);
    expect(backend.callsOf('plugin:updater|check')).toHaveLength(1);
  });

  it('offers nothing again once installed', async () => {
    const download = scriptDownload();
    const run = store.getState().downloadAndInstall();
    await vi.waitFor(() => expect(download.calls).toHaveLength(1));
    download.finish();
    await run;

    await store.getState().check();
    await store.getState().downloadAndInstall();
    expect(state()).toEqual({ kind: 'installed' });
    expect(backend.callsOf('plugin:updater|check')).toHaveLength(1);
    expect(download.calls).toHaveLength(1);
  });

  it('keeps a check that was under way from overwriting a download', async () => {
    let answerCheck = () => {};
    backend.handle(
      'plugin:updater|check',
      () =>
        new Promise((resolve) => {
          answerCheck = () => resolve(UPDATE);
        }),
    );
    const checking = store.getState().check();
    await vi.waitFor(() => expect(backend.callsOf('plugin:updater|check')).toHaveLength(1));
    const slowCheck = answerCheck;
    backend.answer('plugin:updater|check', UPDATE);
    const download = scriptDownload();
    const run = store.getState().downloadAndInstall();
    await vi.waitFor(() => expect(download.calls).toHaveLength(1));
    download.emit('Started', { contentLength: 4 });
    slowCheck();
    await checking;
    expect(state()).toEqual({ kind: 'downloading', percent: 0 });
    download.finish();
    await run;
    expect(state()).toEqual({ kind: 'installed' });
  });
});

describe('the page store', () => {
  afterEach(() => {
    useUpdaterStore.setState({ state: { kind: 'idle' } });
    resetAppStore();
  });

  it('shows its toasts through the main store', async () => {
    backend.fail('plugin:updater|check', 'http 404');
    await useUpdaterStore.getState().check();
    expect(useAppStore.getState().toasts.map((t) => [t.title, t.body])).toEqual([
      ['Обновление', 'проверка не удалась: http 404'],
    ]);
  });
});
