import { describe, expect, it } from 'vitest';

import { useAppStore } from '../../store/app-store';
import type { MainView } from '../../store/app-state';
import { sessionRow } from '../../testing/session-rows';
import { store, useStoreHarness } from '../../testing/store-harness';
import type { SessionRecord } from '../../types/records';
import { cycleAutonomy, nextAutonomy } from './cycle-autonomy';

const backend = useStoreHarness();

describe('the autonomy cycle', () => {
  it.each([
    { mode: 'off', next: 'safe' },
    { mode: 'safe', next: 'all' },
    { mode: 'all', next: 'off' },
    { mode: 'auto', next: 'off' },
    { mode: '', next: 'off' },
  ])('$mode → $next', ({ mode, next }) => {
    expect(nextAutonomy(mode)).toBe(next);
  });

  it.each([
    {
      name: 'the highlighted row on the home screen',
      rows: [sessionRow({ id: 'a', autonomy: 'off' }), sessionRow({ id: 'b', title: 'Релиз', autonomy: 'all' })],
      cursor: 1,
      view: { kind: 'home' },
      set: { id: 'b', mode: 'off' },
      toast: 'Релиз → off',
    },
    {
      name: 'the open session, wherever the cursor is',
      rows: [sessionRow({ id: 'a', title: 'Вход', autonomy: 'safe' }), sessionRow({ id: 'b' })],
      cursor: 1,
      view: { kind: 'session', id: 'a' },
      set: { id: 'a', mode: 'all' },
      toast: 'Вход → all',
    },
    { name: 'nothing on an empty list', rows: [], cursor: 0, view: { kind: 'home' }, set: null, toast: null },
    {
      name: 'nothing for an open session that has no row',
      rows: [sessionRow({ id: 'a' })],
      cursor: 0,
      view: { kind: 'session', id: 'gone' },
      set: null,
      toast: null,
    },
  ] as { name: string; rows: SessionRecord[]; cursor: number; view: MainView; set: object | null; toast: string | null }[])(
    '$name',
    ({ rows, cursor, view, set, toast }) => {
      backend().answer('set_autonomy', null);
      useAppStore.setState({ rows, cursorIdx: cursor, view });
      cycleAutonomy();
      expect(backend().callsOf('set_autonomy').map((c) => c.args)).toEqual(set === null ? [] : [set]);
      expect(store().toasts.map((t) => [t.title, t.body])).toEqual(toast === null ? [] : [['Автономия', toast]]);
      if (set !== null) {
        const changed = store().rows.find((r) => r.id === (set as { id: string }).id);
        expect(changed?.autonomy).toBe((set as { mode: string }).mode);
      }
    },
  );

  it('keeps the new mode when set_autonomy fails, and says nothing more', async () => {
    backend().fail('set_autonomy', 'set_autonomy: no such session');
    useAppStore.setState({ rows: [sessionRow({ id: 'a', autonomy: 'off' })] });
    cycleAutonomy();
    await Promise.resolve();
    await Promise.resolve();
    expect(store().rows[0]?.autonomy).toBe('safe');
    expect(store().toasts).toHaveLength(1);
  });
});
