// The autonomy cycle of the global key Ctrl+Alt+A and of the palette: the
// open session, else the highlighted row, moves to the next mode.

import type { StoreApi } from 'zustand';

import { useAppStore } from '../../store/app-store';
import type { AppState } from '../../store/app-state';
import type { AutonomyMode } from '../../types/records';

const CYCLE: Record<string, AutonomyMode> = { off: 'safe', safe: 'all', all: 'off' };

/** off → safe → all → off; anything else is followed by off. */
export function nextAutonomy(mode: string): AutonomyMode {
  return CYCLE[mode] ?? 'off';
}

export function cycleAutonomy(store: Pick<StoreApi<AppState>, 'getState'> = useAppStore): void {
  const state = store.getState();
  const targetId =
    state.view.kind === 'session' ? state.view.id : state.displayRows()[state.cursorIdx]?.id;
  const row = targetId === undefined ? undefined : state.rows.find((r) => r.id === targetId);
  if (row === undefined) return;
  const mode = nextAutonomy(row.autonomy);
  state.setAutonomy(row.id, mode);
  state.pushToast('Автономия', `${row.title} → ${mode}`);
}
