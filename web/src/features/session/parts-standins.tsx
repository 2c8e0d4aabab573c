// Temporary: the conversation's parts while their own files are written.
import type { ReactNode } from 'react';

import type { FeedItem, GateItem, PlanTodo } from '../feed/feed-item';
import type { SessionStats } from '../feed/session-stats';
import type { BgProcess } from '../../types/records';
import type { SleepBriefModel } from './session-state';

export function Stream(props: {
  sessionId: string;
  events: FeedItem[];
  lanes: boolean;
  footer?: ReactNode;
  selectedId?: string | null;
  instantUpTo?: number;
  onApprove: (item: GateItem, mode?: 'all' | 'safe') => void;
  onDeny: (item: GateItem) => void;
  onAnswer: (item: GateItem, updatedInput: Record<string, unknown>) => void;
  diffSlot: (item: FeedItem) => ReactNode;
}) {
  return (
    <div className="stream">
      <div className="stream-inner">
        {props.events.map((item, index) => (
          <div key={`${item.id}-${index}`} className="feed-row" data-feed-id={item.id}>
            {item.kind}
          </div>
        ))}
        {props.footer}
      </div>
    </div>
  );
}

export function HeadStats(props: { stats: SessionStats }) {
  return <span>{props.stats.model}</span>;
}

export function TodoSidePanel(props: { todos: PlanTodo[] }) {
  return <div className="todo-side">{props.todos.length}</div>;
}

export function BgProcessPanel(props: { procs: BgProcess[]; onKill: (pid: number) => void; onClose: () => void }) {
  return <div className="bg-panel" onClick={props.onClose}>{props.procs.length}</div>;
}

export function SleepBrief(props: {
  brief: SleepBriefModel;
  resumeErr: string | null;
  onResume: () => void;
  btnRef: (button: HTMLButtonElement | null) => void;
}) {
  return (
    <div className="brief v2">
      {props.resumeErr}
      {props.brief.canContinue ? (
        <button type="button" ref={props.btnRef} onClick={props.onResume}>
          Продолжить
        </button>
      ) : null}
    </div>
  );
}
