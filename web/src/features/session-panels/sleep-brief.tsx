// The card after the last item of a sleeping session: how far its plan came,
// what the agent said last, and the way to continue.

import { Play } from 'lucide-react';
import type { Ref } from 'react';

import { Markdown } from '../conversation/markdown';
import { sleepBriefView, type SleepBriefData } from './sleep-brief-model';

export interface SleepBriefProps {
  brief: SleepBriefData;
  resumeErr?: string | null;
  onResume: () => void;
  /** Given the continue button while it is shown. */
  btnRef?: Ref<HTMLButtonElement>;
}

export function SleepBrief({ brief, resumeErr, onResume, btnRef }: SleepBriefProps) {
  const view = sleepBriefView(brief);
  return (
    <div className="fade-in" style={{ padding: '8px 2px 4px' }}>
      <div className="brief v2">
        <div className="b-row">
          <span className="b-chip">
            <i />
            спит
          </span>
          {view.progress !== null && (
            <>
              <span className="b-count">
                <b>{view.progress.done}</b>/<b>{view.progress.count}</b> задач готово
              </span>
              <span className="b-bar">
                <i style={{ width: `${view.progress.percent}%` }} />
              </span>
            </>
          )}
          {view.current !== null && <span>в работе: {view.current}</span>}
        </div>
        {view.lastText !== null && (
          <div className="b-text prose md">
            <Markdown text={view.lastText} />
          </div>
        )}
        {resumeErr !== undefined && resumeErr !== null && resumeErr !== '' && (
          <div style={{ fontSize: 12.5, color: 'var(--err)' }}>резюм не удался: {resumeErr}</div>
        )}
        <div className="b-body">
          {view.canContinue ? (
            <button ref={btnRef} type="button" className="btn primary lg" onClick={onResume}>
              <Play size={15} /> Продолжить <kbd>A</kbd>
            </button>
          ) : (
            <span className="avail free">
              <span className="pip" /> план выполнен
            </span>
          )}
        </div>
      </div>
    </div>
  );
}
