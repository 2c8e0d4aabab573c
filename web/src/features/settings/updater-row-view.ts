// What the settings window's update line shows for each update state.

import type { UpdateState } from '../updater/updater-store';

export type UpdaterAction = 'check' | 'install';

export interface UpdaterButton {
  label: string;
  action: UpdaterAction;
  disabled: boolean;
  approve: boolean;
}

export interface UpdaterRowView {
  status: string;
  error: boolean;
  button: UpdaterButton | null;
}

const CHECK_LABEL = 'Проверить обновления';

const checkButton = (disabled = false): UpdaterButton => ({
  label: CHECK_LABEL,
  action: 'check',
  disabled,
  approve: false,
});

/** `version`: the running program's version as the main store holds it. */
export function updaterRowView(state: UpdateState, version: string): UpdaterRowView {
  switch (state.kind) {
    case 'checking':
      return { status: 'проверяю…', error: false, button: checkButton(true) };
    case 'available':
      return {
        status: `доступна ${state.version}`,
        error: false,
        button: { label: `Обновить до ${state.version}`, action: 'install', disabled: false, approve: true },
      };
    case 'up_to_date':
      return { status: 'у вас последняя версия', error: false, button: checkButton() };
    case 'downloading':
      return { status: `загрузка… ${state.percent}%`, error: false, button: null };
    case 'installed':
      return { status: 'установлено — перезапустите kelm', error: false, button: null };
    case 'error':
      return { status: `ошибка: ${state.message}`, error: true, button: checkButton() };
    case 'idle':
      return { status: `текущая ${version === '' ? '—' : version}`, error: false, button: checkButton() };
  }
}
