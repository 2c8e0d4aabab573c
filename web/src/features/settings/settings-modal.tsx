// The settings window: the wizard's default folder, the program's update and
// the signed-in account.

import { Settings2 } from 'lucide-react';
import { useState } from 'react';

import { useAppStore } from '../../store/app-store';
import { ModalFrame } from '../shell/modal-frame';
import { AccountBlock } from './account-block';
import { defaultFolderToast, savedDefaultFolder } from './default-folder';
import { PathInput } from './path-input';
import { UpdaterRow } from './updater-row';

export function SettingsModal() {
  const defaultWorkdir = useAppStore((s) => s.defaultWorkdir);
  const setDefaultWorkdir = useAppStore((s) => s.setDefaultWorkdir);
  const pushToast = useAppStore((s) => s.pushToast);
  const setModal = useAppStore((s) => s.setModal);
  const [folder, setFolder] = useState(defaultWorkdir);
  const close = () => setModal(null);

  const save = () => {
    const saved = savedDefaultFolder(folder);
    setDefaultWorkdir(saved);
    pushToast('Настройки', defaultFolderToast(saved));
    close();
  };

  return (
    <ModalFrame
      onClose={close}
      className="modal"
      role="dialog"
      aria-label="Настройки"
      style={{ width: 'min(560px, 92%)' }}
    >
      <div className="lm-head">
        <Settings2 size={16} className="st-head-ic" />
        <span className="lm-title">Настройки</span>
      </div>
      <div className="lm-body st-body">
        <div className="st-label">Дефолтная папка новой сессии (пусто — домашняя)</div>
        <PathInput value={folder} onChange={setFolder} onSubmit={save} autoFocus />
        <UpdaterRow />
        <AccountBlock />
      </div>
      <div className="lm-foot">
        <span className="spacer" />
        <button type="button" className="btn primary" onClick={save}>
          Save <kbd>↵</kbd>
        </button>
        <button type="button" className="btn" onClick={close}>
          Отмена <kbd>Esc</kbd>
        </button>
      </div>
    </ModalFrame>
  );
}
