// The handoff picker (modal "handoff"): the open handoff notes of every
// repository, and their resume into a new session that opens.

import { Moon, Play } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';

import { api } from '../../lib/api';
import { failureText } from '../../lib/bridge';
import { useAppStore } from '../../store/app-store';
import type { HandoffEntry } from '../../types/records';
import { ModalFrame } from '../shell/modal-frame';
import { briefLine, handoffAge } from './handoff-age';

function HandoffRow({
  entry,
  nowSeconds,
  busy,
  disabled,
  onResume,
}: {
  entry: HandoffEntry;
  nowSeconds: number;
  busy: boolean;
  disabled: boolean;
  onResume: () => void;
}) {
  return (
    <div className="ho-row">
      <Moon size={15} className="ho-ic" />
      <div className="ho-main">
        <div className="ho-h">
          <b>{entry.issue}</b>
          <span className="pv-key">{entry.repo}</span>
          <span className="ho-ago">{handoffAge(entry.modified, nowSeconds)}</span>
        </div>
        <div className="ho-brief">{briefLine(entry.brief)}</div>
      </div>
      <button type="button" className="btn approve" disabled={disabled} onClick={onResume}>
        <Play size={13} />
        {busy ? 'поднимаю…' : 'Resume'}
      </button>
    </div>
  );
}

export function HandoffPicker() {
  const now = useAppStore((s) => s.now);
  const setModal = useAppStore((s) => s.setModal);
  const [entries, setEntries] = useState<HandoffEntry[] | null>(null);
  const [busyPath, setBusyPath] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const open = useRef(true);
  // Set at once, so a second press before the next render starts nothing.
  const resuming = useRef(false);
  const close = () => setModal(null);

  useEffect(() => {
    open.current = true;
    api.handoffList().then(
      (list) => open.current && setEntries(list),
      (failure: unknown) => open.current && setError(failureText(failure)),
    );
    return () => {
      open.current = false;
    };
  }, []);

  const resume = async (entry: HandoffEntry) => {
    if (resuming.current) return;
    resuming.current = true;
    setBusyPath(entry.path);
    setError(null);
    try {
      const id = await api.handoffResume(entry.repo, entry.issue);
      const rows = await api.listSessions();
      const { pushToast, openSession } = useAppStore.getState();
      useAppStore.setState({ rows });
      pushToast('Resume', `${entry.issue} · /linear:resume в ${entry.repo}`);
      openSession(id);
      // Closed meanwhile, the picker no longer owns the modal: whatever is
      // open now stays open.
      if (open.current) setModal(null);
    } catch (failure) {
      if (open.current) {
        setError(failureText(failure));
        setBusyPath(null);
      }
    } finally {
      resuming.current = false;
    }
  };

  return (
    <ModalFrame
      onClose={close}
      className="modal wide"
      role="dialog"
      aria-label="Открытые handoff"
    >
      <div className="lm-head">
        <span className="lm-tag">Resume · handoff</span>
        <span className="lm-title">Открытые handoff</span>
        <span className="spacer" />
        <span className="ho-hint">.handoff/&lt;issue&gt;.md по всем репо</span>
      </div>
      <div className="lm-body">
        {error !== null && <div className="lm3-err">{error}</div>}
        {entries === null && error === null && <div className="ho-empty">сканирую…</div>}
        {entries !== null && entries.length === 0 && (
          <div className="ho-empty">открытых handoff нет — все сессии сданы или подобраны</div>
        )}
        {entries?.map((entry) => (
          <HandoffRow
            key={entry.path}
            entry={entry}
            nowSeconds={now / 1000}
            busy={busyPath === entry.path}
            disabled={busyPath !== null}
            onResume={() => void resume(entry)}
          />
        ))}
      </div>
      <div className="lm-foot">
        <span className="note">
          восстановление = новая сессия с <code>/linear:resume</code> — файл подберёт и удалит сам агент
        </span>
        <span className="spacer" />
        <button type="button" className="btn ghost" onClick={close}>
          Закрыть
        </button>
      </div>
    </ModalFrame>
  );
}
