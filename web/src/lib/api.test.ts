import { afterEach, beforeEach, describe, expect, it } from 'vitest';

import { installFakeBackend, type FakeBackend } from '../testing/fake-backend';
import type { SessionRecord, ViewDef } from '../types/records';
import { api, type Api } from './api';
import { NO_BRIDGE_TEXT } from './bridge';

const view: ViewDef = {
  id: 'v-1',
  name: 'Мои',
  description: '',
  filters: '[{"prop":"status","op":"is","values":["executing"]}]',
  position: 0,
};
const image = { media_type: 'image/png', data: 'iVBORw0KGgo=' };

// [method, call, command, argument object exactly as sent], in the wrappers' order.
const wrappers: [keyof Api, (a: Api) => Promise<unknown>, string, Record<string, unknown>][] = [
  ['coreVersion', (a) => a.coreVersion(), 'core_version', {}],
  ['listSessions', (a) => a.listSessions(), 'list_sessions', {}],
  ['listViews', (a) => a.listViews(), 'list_views', {}],
  ['saveView', (a) => a.saveView(view), 'save_view', { view }],
  ['deleteView', (a) => a.deleteView('v-1'), 'delete_view', { id: 'v-1' }],
  ['getViewDisplay', (a) => a.getViewDisplay('all'), 'get_view_display', { viewId: 'all' }],
  [
    'saveViewDisplay',
    (a) => a.saveViewDisplay('archived', '{"group":"none"}'),
    'save_view_display',
    { viewId: 'archived', config: '{"group":"none"}' },
  ],
  ['snapshotNow', (a) => a.snapshotNow(), 'snapshot_now', {}],
  [
    'createDraft',
    (a) => a.createDraft('Починить вход', 'Issue', 'DRAVO-12', ['api', 'web'], '~/src', 'task'),
    'create_draft',
    {
      title: 'Починить вход',
      kind: 'Issue',
      key: 'DRAVO-12',
      repos: ['api', 'web'],
      workdir: '~/src',
      sessionType: 'task',
    },
  ],
  ['listDirs', (a) => a.listDirs('~/sr'), 'list_dirs', { prefix: '~/sr' }],
  [
    'workspaceFiles',
    (a) => a.workspaceFiles('s-1', 'main'),
    'workspace_files',
    { sessionId: 's-1', query: 'main' },
  ],
  ['toggleArchive', (a) => a.toggleArchive('s-1'), 'toggle_archive', { id: 's-1' }],
  [
    'renameSession',
    (a) => a.renameSession('s-1', 'Новое имя'),
    'rename_session',
    { id: 's-1', title: 'Новое имя' },
  ],
  [
    'setSessionTarget',
    (a) => a.setSessionTarget('s-1', 'T', 'DRAVO-3', 'Issue'),
    'set_session_target',
    { id: 's-1', title: 'T', key: 'DRAVO-3', kind: 'Issue' },
  ],
  [
    'openExternal',
    (a) => a.openExternal('linear://dravo/issue/DRAVO-3'),
    'open_external',
    { url: 'linear://dravo/issue/DRAVO-3' },
  ],
  ['linearTree', (a) => a.linearTree(), 'linear_tree', {}],
  [
    'linearProjectIssues',
    (a) => a.linearProjectIssues('p-9'),
    'linear_project_issues',
    { projectId: 'p-9' },
  ],
  ['linearLookupIssue', (a) => a.linearLookupIssue('42'), 'linear_lookup_issue', { key: '42' }],
  ['sessionEvents', (a) => a.sessionEvents(''), 'session_events', { sessionKey: '' }],
  [
    'sendInput',
    (a) => a.sendInput('s-1:web', 'привет', [image]),
    'send_input',
    { sessionKey: 's-1:web', text: 'привет', images: [image] },
  ],
  [
    'resolveGate',
    (a) => a.resolveGate('toolu_1', true, 'ok', { command: 'ls' }),
    'resolve_gate',
    { toolUseId: 'toolu_1', approve: true, message: 'ok', updatedInput: { command: 'ls' } },
  ],
  ['stopSession', (a) => a.stopSession('s-1'), 'stop_session', { id: 's-1' }],
  ['deleteSession', (a) => a.deleteSession('lm-plan-1'), 'delete_session', { id: 'lm-plan-1' }],
  ['startPlanSession', (a) => a.startPlanSession('s-1'), 'start_plan_session', { id: 's-1' }],
  [
    'approveExitPlanMode',
    (a) => a.approveExitPlanMode('s-1', 'toolu_2', 'safe'),
    'approve_exit_plan_mode',
    { id: 's-1', toolUseId: 'toolu_2', mode: 'safe' },
  ],
  ['resumeSession', (a) => a.resumeSession('s-1', ''), 'resume_session', { id: 's-1', input: '' }],
  ['setAutonomy', (a) => a.setAutonomy('s-1', 'off'), 'set_autonomy', { id: 's-1', mode: 'off' }],
  [
    'startMethodSession',
    (a) => a.startMethodSession('hunt', 'DRAVO-7', 'api'),
    'start_method_session',
    { method: 'hunt', target: 'DRAVO-7', repo: 'api' },
  ],
  ['handoffSave', (a) => a.handoffSave('s-1'), 'handoff_save', { id: 's-1' }],
  ['handoffList', (a) => a.handoffList(), 'handoff_list', {}],
  [
    'handoffResume',
    (a) => a.handoffResume('api', 'DRAVO-7'),
    'handoff_resume',
    { repo: 'api', issue: 'DRAVO-7' },
  ],
  [
    'listBgProcesses',
    (a) => a.listBgProcesses('s-1'),
    'list_bg_processes',
    { sessionKey: 's-1' },
  ],
  [
    'killBgProcess',
    (a) => a.killBgProcess('s-1', 4242),
    'kill_bg_process',
    { sessionKey: 's-1', pid: 4242 },
  ],
];

let backend: FakeBackend;

beforeEach(() => {
  backend = installFakeBackend();
});

afterEach(() => {
  backend.uninstall();
});

describe('api', () => {
  it('has the 33 wrappers, in order', () => {
    expect(Object.keys(api)).toEqual(wrappers.map(([method]) => method));
    expect(Object.keys(api)).toHaveLength(33);
  });

  it.each(wrappers)('%s sends %s with exactly its argument object', async (_m, call, cmd, args) => {
    backend.answer(cmd, null);
    await call(api);
    expect(backend.calls).toHaveLength(1);
    expect(backend.calls[0]?.cmd).toBe(cmd);
    expect(backend.calls[0]?.args).toStrictEqual(args);
  });

  it.each([
    ['left out', undefined, undefined],
    ['null', null, null],
  ])('resolveGate leaves message and updatedInput absent when %s', async (_n, message, input) => {
    backend.answer('resolve_gate', null);
    await api.resolveGate(
      'toolu_9',
      false,
      message as string | undefined,
      input as unknown,
    );
    const args = backend.callsOf('resolve_gate')[0]?.args;
    expect(Object.keys(args ?? {})).toEqual(['toolUseId', 'approve']);
    expect(args).toStrictEqual({ toolUseId: 'toolu_9', approve: false });
  });

  it('sessionEvents sends its limit only when given', async () => {
    backend.answer('session_events', []);
    await api.sessionEvents('s-1', 500);
    await api.sessionEvents('s-1', 0);
    await api.sessionEvents('s-1');
    expect(backend.callsOf('session_events').map((call) => call.args)).toStrictEqual([
      { sessionKey: 's-1', limit: 500 },
      { sessionKey: 's-1', limit: 0 },
      { sessionKey: 's-1' },
    ]);
  });

  it('resolveGate sends an empty message and a falsy input as given', async () => {
    backend.answer('resolve_gate', null);
    await api.resolveGate('toolu_9', false, '');
    await api.resolveGate('toolu_9', true, undefined, 0);
    expect(backend.callsOf('resolve_gate').map((c) => c.args)).toStrictEqual([
      { toolUseId: 'toolu_9', approve: false, message: '' },
      { toolUseId: 'toolu_9', approve: true, updatedInput: 0 },
    ]);
  });

  it('startMethodSession without a repository sends no repo key', async () => {
    backend.answer('start_method_session', 'lm-triage-1760000000000');
    const key = await api.startMethodSession('triage', 'очередь Triage');
    expect(key).toBe('lm-triage-1760000000000');
    expect(backend.callsOf('start_method_session')[0]?.args).toStrictEqual({
      method: 'triage',
      target: 'очередь Triage',
    });
  });

  it('hands back results unchanged, null for a command that gives nothing', async () => {
    const session = { id: 's-1', title: 'A', repos: ['api'] } as unknown as SessionRecord;
    backend.answer('list_sessions', [session]);
    backend.answer('toggle_archive', null);
    backend.answer('get_view_display', '{"group":"repo"}');
    backend.handle('rename_session', () => undefined);
    expect(await api.listSessions()).toStrictEqual([session]);
    expect(await api.toggleArchive('nope')).toBeNull();
    expect(await api.getViewDisplay('all')).toBe('{"group":"repo"}');
    expect(await api.renameSession('s-1', 'B')).toBeNull();
  });

  it.each([
    'session s-404 not found',
    'open_external: только https/linear',
    'resume: у сессии нет сохранённого claude session_id',
    'invalid args `view` for command `save_view`: invalid type: string "x", expected struct ViewDef',
    'pid 77 is not a descendant of session root 12 — refused',
    'UNIQUE constraint failed: views.id',
    '',
  ])('rejects with the failure text unchanged: %j', async (text) => {
    backend.fail('delete_view', text);
    const failure = await api.deleteView('v-1').catch((reason: unknown) => reason);
    expect(failure).toBe(text);
  });

  it('reads replies given as JSON text', async () => {
    backend.uninstall();
    backend = installFakeBackend({ repliesAsText: true });
    backend.answer('core_version', '0.0.0');
    backend.fail('linear_tree', 'linear: unauthorized');
    expect(await api.coreVersion()).toBe('0.0.0');
    await expect(api.linearTree()).rejects.toBe('linear: unauthorized');
  });

  it('keeps concurrent calls apart when answers arrive out of order', async () => {
    const release: (() => void)[] = [];
    backend.handle('list_dirs', () => null);
    const slow = (value: string) =>
      new Promise<{ ok: true; value: string }>((resolve) =>
        release.push(() => resolve({ ok: true, value })),
      );
    window.webkit = {
      messageHandlers: {
        kelm: {
          postMessage: (m: unknown) => slow(`${(m as { args: { prefix: string } }).args.prefix}/x`),
        },
      },
    };
    const first = api.listDirs('/a');
    const second = api.listDirs('/b');
    release[1]?.();
    release[0]?.();
    expect(await Promise.all([first, second])).toEqual(['/a/x', '/b/x']);
  });
});

describe('transport failures', () => {
  it('rejects with a text when the page has no bridge', async () => {
    backend.uninstall();
    await expect(api.coreVersion()).rejects.toBe(NO_BRIDGE_TEXT);
  });

  it.each([
    ['an Error', () => Promise.reject(new Error('handler gone')), 'handler gone'],
    ['a text', () => Promise.reject('boom'), 'boom'],
    ['a throw', () => { throw new TypeError('cannot clone'); }, 'cannot clone'],
    ['no envelope', () => Promise.resolve(42), 'kelm bridge: malformed reply to core_version'],
    ['bad JSON', () => Promise.resolve('{ok'), 'kelm bridge: malformed reply to core_version'],
    [
      'a non-text error',
      () => Promise.resolve({ ok: false, error: { code: 5 } }),
      '{"code":5}',
    ],
  ])('turns %s from the handler into a plain text', async (_n, postMessage, text) => {
    window.webkit = { messageHandlers: { kelm: { postMessage } } };
    await expect(api.coreVersion()).rejects.toBe(text);
  });
});
