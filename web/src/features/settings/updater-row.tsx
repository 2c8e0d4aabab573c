// The update line of the settings window, over the update store.

import { useState } from 'react';

import { useAppStore } from '../../store/app-store';
import { useUpdaterStore, type UpdateState } from '../updater/updater-store';
import { updaterRowView } from './updater-row-view';

export function UpdaterRow() {
  const state = useUpdaterStore((s) => s.state);
  const check = useUpdaterStore((s) => s.check);
  const downloadAndInstall = useUpdaterStore((s) => s.downloadAndInstall);
  const version = useAppStore((s) => s.version);
  // The offer that "Обновить до …" was pressed for: until the store moves on
  // (its own check, then the download), a second press would start a second
  // install, so the button stays disabled for that offer.
  const [installPressedFor, setInstallPressedFor] = useState<UpdateState | null>(null);

  const view = updaterRowView(state, version);
  const button = view.button;
  const disabled = button !== null && (button.disabled || (button.action === 'install' && installPressedFor === state));

  const press = () => {
    if (button === null || disabled) return;
    if (button.action === 'install') {
      setInstallPressedFor(state);
      void downloadAndInstall();
    } else {
      void check();
    }
  };

  return (
    <div className="st-updater">
      <span className="st-updater-text">
        Обновления · <span className={view.error ? 'st-status err' : 'st-status'}>{view.status}</span>
      </span>
      {button !== null && (
        <button type="button" className={button.approve ? 'btn approve' : 'btn'} disabled={disabled} onClick={press}>
          {button.label}
        </button>
      )}
    </div>
  );
}
