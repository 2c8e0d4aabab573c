// What's new in the running version: its section of the built-in changelog.
// Shown once per version: the version is stored as seen as soon as it shows.

import { Sparkles } from 'lucide-react';
import { useEffect } from 'react';

import { prefs } from '../../lib/prefs';
import { useAppStore } from '../../store/app-store';
import { ModalFrame } from '../shell/modal-frame';
import { changelogItem, changelogSection } from './changelog-section';

export function WhatsNewModal() {
  const version = useAppStore((s) => s.version);
  const setModal = useAppStore((s) => s.setModal);
  const close = () => setModal(null);

  useEffect(() => {
    prefs.setLastSeenWhatsNew(version).catch(() => {});
  }, [version]);

  const items = (changelogSection(version) ?? []).filter((line) => line.trim() !== '').map(changelogItem);

  return (
    <ModalFrame
      onClose={close}
      className="modal"
      role="dialog"
      aria-label="Что нового"
      style={{ width: 'min(520px, 92%)' }}
    >
      <div className="lm-head">
        <Sparkles size={16} className="st-head-ic" />
        <span className="lm-title">Что нового в kelm {version}</span>
      </div>
      <div className="lm-body">
        <ul className="wn-list">
          {items.map((item, index) => (
            <li key={index}>{item}</li>
          ))}
        </ul>
      </div>
      <div className="lm-foot">
        <span className="spacer" />
        <button type="button" className="btn approve" onClick={close}>
          Понятно <kbd>Esc</kbd>
        </button>
      </div>
    </ModalFrame>
  );
}
