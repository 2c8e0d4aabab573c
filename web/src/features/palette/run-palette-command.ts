// What each palette entry does (by its id). Opening another modal replaces the palette;
// autonomy and handoff close it first.

import type { StoreApi } from 'zustand';

import { api } from '../../lib/api';
import { failureText } from '../../lib/bridge';
import { useAppStore } from '../../store/app-store';
import type { AppState } from '../../store/app-state';
import type { MethodName } from '../../types/records';
import { cycleAutonomy } from '../shell/cycle-autonomy';

const METHODS: Record<string, MethodName> = {
  'lm-plan': 'plan',
  'lm-triage': 'triage',
  'lm-hunt': 'hunt',
  'lm-schedule': 'schedule',
};

export const HANDOFF_HOME_TEXT = 'открой сессию, которую сдаёшь (resume — отдельной командой)';

async function handoffOpenSession(store: Pick<StoreApi<AppState>, 'getState'>): Promise<void> {
  const { view, pushToast } = store.getState();
  if (view.kind !== 'session') {
    pushToast('Handoff', HANDOFF_HOME_TEXT);
    return;
  }
  try {
    const path = await api.handoffSave(view.id);
    store.getState().pushToast('Handoff', `сохранено: ${path}`);
  } catch (failure) {
    store.getState().pushToast('Handoff', failureText(failure));
  }
}

export function runPaletteCommand(
  command: { id: string },
  store: Pick<StoreApi<AppState>, 'getState'> = useAppStore,
): void {
  const state = store.getState();
  const method = METHODS[command.id];
  if (method !== undefined) {
    state.setModal({ kind: 'linear', method });
    return;
  }
  switch (command.id) {
    case 'new':
      return state.setModal({ kind: 'create' });
    case 'jump':
      // Opens a waiting session and closes the palette; with none waiting the
      // palette stays open.
      return state.jumpToWaiting();
    case 'autonomy':
      state.setModal(null);
      return cycleAutonomy(store);
    case 'handoff':
      state.setModal(null);
      void handoffOpenSession(store);
      return;
    case 'resume':
      return state.setModal({ kind: 'handoff' });
    case 'settings':
      return state.setModal({ kind: 'settings' });
    default:
      return state.setModal(null);
  }
}
