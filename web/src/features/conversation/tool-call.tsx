import { Check, ChevronRight, X } from 'lucide-react';
import { useState, type ReactNode } from 'react';

import type { ToolItem } from '../feed/feed-item';
import { itemClass } from './item-classes';

function ToolStatusMark({ status }: { status: ToolItem['status'] }) {
  if (status === 'running') {
    return (
      <>
        <span className="spin" /> выполняется
      </>
    );
  }
  return status === 'error' ? <X size={13} color="var(--err)" /> : <Check size={13} color="var(--ok)" />;
}

interface ToolCallProps {
  item: ToolItem;
  fresh: boolean;
  diff: ReactNode;
}

/** A tool call; an Edit opens on its diff, others open on their result. */
export function ToolCall({ item, fresh, diff }: ToolCallProps) {
  const hasDiff = item.diff !== undefined;
  const openable = hasDiff || item.body !== undefined;
  const [open, setOpen] = useState(hasDiff);
  return (
    <div className={itemClass('tool', fresh)}>
      <div className="tool-head" onClick={openable ? () => setOpen((was) => !was) : undefined}>
        {openable ? <ChevronRight size={13} className={open ? 'chev open' : 'chev'} /> : null}
        <span className="tool-name">{item.name}</span>
        <span className="tool-arg">{item.arg}</span>
        <span className="tool-status">
          <ToolStatusMark status={item.status} />
        </span>
      </div>
      {open && hasDiff ? <div className="tool-body pad0">{diff}</div> : null}
      {open && !hasDiff && item.body !== undefined ? (
        <div className="tool-body">
          <pre>{item.body}</pre>
        </div>
      ) : null}
    </div>
  );
}
