// The session's background processes, with kill. It takes its keys before
// every other handler (capture phase), but only keys meant for it: none typed
// into a field and none while a modal or the shortcuts overlay is open.

import { Skull, Terminal, X } from 'lucide-react';
import { useEffect, useState } from 'react';

import { isTypingTarget } from '../../app/platform';
import { useAppStore } from '../../store/app-store';
import type { BgProcess } from '../../types/records';
import { clampSelection, commandLine, panelKeyAction, processAge, processText } from './bg-process-model';

export interface BgProcessPanelProps {
  procs: readonly BgProcess[];
  onKill: (pid: number) => void;
  onClose: () => void;
}

const nowSeconds = () => Math.floor(Date.now() / 1000);

/** The panel's own clock in whole unix seconds, ticked every second while shown. */
function useSecondsClock(): number {
  const [now, setNow] = useState(nowSeconds);
  useEffect(() => {
    const timer = window.setInterval(() => setNow(nowSeconds()), 1000);
    return () => window.clearInterval(timer);
  }, []);
  return now;
}

export function BgProcessPanel({ procs, onKill, onClose }: BgProcessPanelProps) {
  const now = useSecondsClock();
  const covered = useAppStore((s) => s.modal !== null || s.overlay !== null);
  const count = procs.length;
  const [selected, setSelected] = useState(0);
  const [countSeen, setCountSeen] = useState(count);
  if (countSeen !== count) {
    setCountSeen(count);
    setSelected(clampSelection(selected, count));
  }

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (covered || isTypingTarget(event.target)) return;
      const action = panelKeyAction(event.key, procs.length);
      if (action === null) return;
      event.preventDefault();
      if (action.kind === 'move') {
        // Not stopped: j and k also move the screen's feed selection.
        setSelected(clampSelection(selected + action.by, procs.length));
        return;
      }
      event.stopPropagation();
      if (action.kind === 'close') onClose();
      else {
        const proc = procs[clampSelection(selected, procs.length)];
        if (proc !== undefined) onKill(proc.pid);
      }
    };
    window.addEventListener('keydown', onKey, true);
    return () => window.removeEventListener('keydown', onKey, true);
  }, [covered, procs, selected, onKill, onClose]);

  return (
    <div className="bg-panel" role="dialog" aria-label="Фоновые процессы сессии">
      <div className="bg-head">
        <Terminal size={14} style={{ color: 'var(--accent-text)' }} />
        <span>
          Фоновые процессы <b>{count}</b>
        </span>
        <button type="button" title="Закрыть · Esc" onClick={onClose}>
          <X size={14} />
        </button>
      </div>
      <div className="bg-body">
        {count === 0 ? (
          <div className="bg-empty">Нет фоновых процессов</div>
        ) : (
          procs.map((proc, index) => (
            <div
              key={proc.pid}
              className={['bg-row', index === selected && 'on', !proc.background && 'muted'].filter(Boolean).join(' ')}
              onMouseEnter={() => setSelected(index)}
            >
              <span className={proc.background ? 'bg-dot live' : 'bg-dot'} />
              <div className="bg-main">
                <div className="bg-cmd" title={commandLine(proc)}>
                  {processText(proc)}
                </div>
                <div className="bg-meta">
                  pid {proc.pid} · {processAge(now, proc)}
                </div>
              </div>
              <button
                type="button"
                className="bg-kill"
                title="Убить процесс · X"
                onClick={(event) => {
                  event.stopPropagation();
                  onKill(proc.pid);
                }}
              >
                <Skull size={13} />
              </button>
            </div>
          ))
        )}
      </div>
    </div>
  );
}
