import { describe, expect, it, vi } from 'vitest';

import { defaultDisplay } from '../features/session-table/columns';
import type { FilterClause } from '../features/session-table/filters';
import { liveSession, sessionRow, snapshotOf } from '../testing/session-rows';
import { deferred, settle, store, useStoreHarness } from '../testing/store-harness';
import type { ViewDef } from '../types/records';
import { useAppStore } from './app-store';

const backend = useStoreHarness();

const view = (id: string, filters: string, position = 1): ViewDef => ({ id, name: `View ${id}`, description: 'd', filters, position });
const clause = (prop: string, op: string, ...values: string[]): FilterClause => ({ prop, op, values });
const ids = (rows: { id: string }[]) => rows.map((row) => row.id);

const rows = [
  sessionRow({ id: 'a', labels: ['bug'], status_word: 'paused', priority: 2 }),
  sessionRow({ id: 'b', labels: ['ui'], status_word: 'draft', tab: 'drafts', priority: 1 }),
  sessionRow({ id: 'c', labels: ['bug'], tab: 'archived', status_word: 'archived' }),
  sessionRow({ id: 'd', labels: [], status_word: 'completed' }),
];
const bugs = view('v-bugs', '[{"prop":"label","op":"in","values":["bug"]}]');
const broken = view('v-broken', '{"prop":"label"}');

describe('rows of a view', () => {
  it.each<[string, string, FilterClause[] | null, string[]]>([
    ['"all" holds every row outside the archive', 'all', null, ['a', 'b', 'd']],
    ['"archived" holds the archive', 'archived', null, ['c']],
    ['a saved view applies its filters, never to archived rows', 'v-bugs', null, ['a']],
    ['a saved view whose filters are not a JSON list holds all rows outside the archive', 'v-broken', null, ['a', 'b', 'd']],
    ['an id that names no view holds what "all" holds', 'v-gone', null, ['a', 'b', 'd']],
    ['working filters replace the saved view\'s own', 'v-bugs', [clause('label', 'in', 'ui')], ['b']],
    ['working filters on "archived" stay in the archive', 'archived', [clause('label', 'in', 'bug')], ['c']],
    ['the live status word decides the status filter', 'all', [clause('status', 'in', 'waiting_approval')], ['d']],
  ])('%s', (_name, activeViewId, workingFilters, expected) => {
    useAppStore.setState({
      rows,
      views: [bugs, broken],
      activeViewId,
      workingFilters,
      live: snapshotOf([liveSession('d', { status_word: 'waiting_approval' })]),
    });
    expect(ids(store().viewRows())).toEqual(expected);
  });

  it('a board with grouping "none" is grouped by status; displayRows follow the groups', () => {
    useAppStore.setState({ rows, display: { ...defaultDisplay(), mode: 'board', order: 'priority' } });
    expect(store().displayGroups().map((g) => g.key)).toEqual(['draft', 'paused', 'completed']);
    expect(ids(store().displayRows())).toEqual(['b', 'a', 'd']);
    useAppStore.setState({ display: { ...defaultDisplay(), order: 'priority' } });
    expect(store().displayGroups().map((g) => g.label)).toEqual([null]);
    expect(ids(store().displayRows())).toEqual(['b', 'a', 'd']);
  });
});

describe('working filters', () => {
  const start = [clause('label', 'in', 'bug'), clause('status', 'not_in', 'paused')];
  it.each<[string, () => void, FilterClause[]]>([
    ['upsertFilter replaces the clause of the same prop and op', () => store().upsertFilter(clause('label', 'in', 'ui')), [clause('label', 'in', 'ui'), start[1] as FilterClause]],
    ['upsertFilter appends a clause of another op', () => store().upsertFilter(clause('label', 'not_in', 'wip')), [...start, clause('label', 'not_in', 'wip')]],
    ['upsertFilter without values drops the clause', () => store().upsertFilter(clause('label', 'in')), [start[1] as FilterClause]],
    ['removeFilterAt', () => store().removeFilterAt(0), [start[1] as FilterClause]],
    ['popFilter removes the last', () => store().popFilter(), [start[0] as FilterClause]],
    ['clearFilters leaves an empty working list', () => store().clearFilters(), []],
    ['toggleFilterOp flips in to not_in', () => store().toggleFilterOp(0), [clause('label', 'not_in', 'bug'), start[1] as FilterClause]],
    ['toggleFilterOp flips not_in to in', () => store().toggleFilterOp(1), [start[0] as FilterClause, clause('status', 'in', 'paused')]],
  ])('%s, starting from the saved view\'s clauses, and puts the cursor on the first row', (_name, act, expected) => {
    useAppStore.setState({
      views: [view('v-1', JSON.stringify(start))],
      activeViewId: 'v-1',
      cursorIdx: 3,
    });
    act();
    expect(store().workingFilters).toEqual(expected);
    expect(store().cursorIdx).toBe(0);
  });

  it('toggleFilterOp turns any other op into "in"', () => {
    useAppStore.setState({ workingFilters: [clause('label', 'is', 'bug')] });
    store().toggleFilterOp(0);
    expect(store().workingFilters).toEqual([clause('label', 'in', 'bug')]);
  });

  it('popFilter and clearFilters on no filters change nothing', () => {
    store().popFilter();
    store().clearFilters();
    expect(store().workingFilters).toBeNull();
  });
});

describe('switching views', () => {
  it('cycleView walks "all", the saved views and "archived", round in both directions', () => {
    useAppStore.setState({ views: [view('v-1', '[]'), view('v-2', '[]')] });
    const visited: string[] = [];
    for (let i = 0; i < 5; i += 1) {
      store().cycleView();
      visited.push(store().activeViewId);
    }
    expect(visited).toEqual(['v-1', 'v-2', 'archived', 'all', 'v-1']);
    store().cycleView(-1);
    store().cycleView(-1);
    expect(store().activeViewId).toBe('archived');
    useAppStore.setState({ activeViewId: 'v-gone' });
    store().cycleView();
    expect(store().activeViewId).toBe('all');
  });

  it('setActiveView clears the working filters and the cursor, stores the id and loads that display', async () => {
    backend().answer('get_view_display', '{"mode":"board","group":"label"}');
    useAppStore.setState({ workingFilters: [clause('label', 'in', 'x')], cursorIdx: 4 });
    store().setActiveView('archived');
    expect(store()).toMatchObject({ activeViewId: 'archived', workingFilters: null, cursorIdx: 0 });
    await settle();
    expect(backend().store.get('activeViewId')).toBe('archived');
    expect(store().display).toMatchObject({ mode: 'board', group: 'label' });
    expect(backend().callsOf('save_view_display')).toEqual([]);
  });

  it('drops a display answer for a view that is no longer active; a failed load gives the default', async () => {
    const late = deferred<string | null>();
    backend().handle('get_view_display', ({ viewId }) => (viewId === 'v-1' ? late.promise : Promise.reject('db locked')));
    store().setActiveView('v-1');
    await settle();
    useAppStore.setState({ display: { ...defaultDisplay(), mode: 'board' } });
    store().setActiveView('v-2');
    await settle();
    expect(store().display).toEqual(defaultDisplay());
    late.resolve('{"group":"status"}');
    await settle();
    expect(store().display).toEqual(defaultDisplay());
  });

  it('saveViewDef saves, reloads the views and activates the view', async () => {
    const saved = view('v-new', '[]', 3);
    backend().answer('save_view', null);
    backend().answer('list_views', [saved]);
    useAppStore.setState({ workingFilters: [] });
    await store().saveViewDef(saved);
    expect(store()).toMatchObject({ views: [saved], activeViewId: 'v-new', workingFilters: null });
    expect(backend().callsOf('save_view')[0]?.args).toEqual({ view: saved });
  });

  it('saveViewDef keeps the views held when they cannot be reloaded; a failed save changes nothing', async () => {
    const held = [view('v-1', '[]')];
    useAppStore.setState({ views: held });
    backend().answer('save_view', null);
    backend().fail('list_views', 'db locked');
    await store().saveViewDef(view('v-2', '[]'));
    expect(store()).toMatchObject({ views: held, activeViewId: 'v-2' });
    backend().fail('save_view', 'UNIQUE constraint failed');
    await expect(store().saveViewDef(view('v-3', '[]'))).rejects.toBe('UNIQUE constraint failed');
    expect(store().activeViewId).toBe('v-2');
  });

  it('saveWorkingToActiveView writes the working list into the active saved view only', async () => {
    backend().answer('save_view', null);
    backend().answer('list_views', []);
    useAppStore.setState({ views: [bugs], activeViewId: 'all', workingFilters: [clause('repo', 'in', 'selvo')] });
    await store().saveWorkingToActiveView();
    expect(backend().callsOf('save_view')).toEqual([]);
    useAppStore.setState({ activeViewId: 'v-bugs' });
    await store().saveWorkingToActiveView();
    expect(backend().callsOf('save_view')[0]?.args).toEqual({
      view: { ...bugs, filters: '[{"prop":"repo","op":"in","values":["selvo"]}]' },
    });
    expect(store().workingFilters).toBeNull();
  });

  it('deleteViewDef closes the modal and leaves a deleted active view for "all"', async () => {
    backend().answer('delete_view', null);
    backend().fail('list_views', 'db locked');
    useAppStore.setState({ views: [bugs, broken], activeViewId: 'v-bugs', modal: { kind: 'confirm-delete-view', viewId: 'v-bugs' } });
    await store().deleteViewDef('v-bugs');
    expect(store()).toMatchObject({ views: [broken], activeViewId: 'all', modal: null });
    backend().answer('list_views', []);
    await store().deleteViewDef('v-broken');
    expect(store()).toMatchObject({ views: [], activeViewId: 'all' });
  });
});

describe('display save', () => {
  const saves = () => backend().callsOf('save_view_display').map((call) => call.args);

  it('saves 400 ms after the last change, under the view active then', async () => {
    useAppStore.setState({ activeViewId: 'v-1' });
    store().setDisplay({ group: 'label' });
    await vi.advanceTimersByTimeAsync(300);
    store().setColWidth('title', 300);
    await vi.advanceTimersByTimeAsync(399);
    expect(saves()).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    const display = store().display;
    expect(display.cols.find((c) => c.id === 'title')?.w).toBe(300);
    expect(saves()).toEqual([{ viewId: 'v-1', config: JSON.stringify(display) }]);
    await vi.advanceTimersByTimeAsync(5000);
    expect(saves()).toHaveLength(1);
  });

  it('a view switch within 400 ms of a width change saves it under the view that was left', async () => {
    useAppStore.setState({ activeViewId: 'v-1' });
    store().setColWidth('status', 200);
    await vi.advanceTimersByTimeAsync(100);
    store().setActiveView('v-2');
    expect(saves()).toHaveLength(1);
    expect(saves()[0]?.viewId).toBe('v-1');
    expect(JSON.parse(String(saves()[0]?.config)).cols[1]).toEqual({ id: 'status', on: true, w: 200 });
    await vi.advanceTimersByTimeAsync(1000);
    expect(saves()).toHaveLength(1);
  });

  it('a switch with nothing pending, a loaded display and a failed save save nothing more', async () => {
    backend().answer('get_view_display', '{"group":"status"}');
    store().setActiveView('v-1');
    await vi.advanceTimersByTimeAsync(1000);
    expect(saves()).toEqual([]);
    backend().fail('save_view_display', 'disk full');
    store().setDisplay({ order: 'alpha' });
    await vi.advanceTimersByTimeAsync(400);
    expect(saves()).toHaveLength(1);
    expect(store().display.order).toBe('alpha');
  });

  it('toggleInspector flips the panel', () => {
    store().toggleInspector();
    expect(store().inspector).toBe(true);
    store().toggleInspector();
    expect(store().inspector).toBe(false);
  });
});
