import { memo, useMemo, useRef, type MouseEvent as ReactMouseEvent, type ReactNode } from 'react';

import { api } from '../../lib/api';
import type { FeedItem, GateItem } from '../feed/feed-item';
import { FeedItemView, type FeedItemViewProps } from './feed-item-view';
import { externalLinkOf } from './link-policy';
import { sameItem } from './same-item';
import { useReveal } from './use-reveal';
import { rowKeys } from './stream-window';
import { useRowWindow } from './use-row-window';

export interface StreamProps {
  sessionId: string;
  events: FeedItem[];
  /** The session has more than one repository: items sit in their lanes. */
  lanes: boolean;
  /** Shown after the last item once every item is revealed. */
  footer?: ReactNode;
  selectedId?: string | null;
  /** Items up to this seq came from history and show at once. */
  instantUpTo?: number;
  onApprove: (item: GateItem, mode?: 'all' | 'safe') => void;
  onDeny: (item: GateItem) => void;
  onAnswer: (item: GateItem, updatedInput: Record<string, unknown>) => void;
  diffSlot: (item: FeedItem) => ReactNode;
}

type Handlers = Pick<FeedItemViewProps, 'onApprove' | 'onDeny' | 'onAnswer' | 'diffSlot' | 'onProseDone'>;

interface FeedRowProps {
  item: FeedItem;
  selected: boolean;
  lanes: boolean;
  typing: boolean;
  fresh: boolean;
  handlers: Handlers;
}

const FeedRow = memo(
  function FeedRow({ item, selected, lanes, typing, fresh, handlers }: FeedRowProps) {
    return (
      <div className={selected ? 'feed-row sel' : 'feed-row'} data-feed-id={item.id}>
        <FeedItemView ev={item} lanes={lanes} typing={typing} fresh={fresh} {...handlers} />
      </div>
    );
  },
  (a, b) =>
    a.selected === b.selected &&
    a.lanes === b.lanes &&
    a.typing === b.typing &&
    a.fresh === b.fresh &&
    a.handlers === b.handlers &&
    sameItem(a.item, b.item),
);

/**
 * Links in the agent's text never navigate the page: https and Linear links
 * open outside, every other one is dropped.
 */
function onLinkClick(event: ReactMouseEvent<HTMLElement>) {
  const anchor = event.target instanceof Element ? event.target.closest('a') : null;
  if (anchor === null || !event.currentTarget.contains(anchor)) return;
  event.preventDefault();
  const url = externalLinkOf(anchor.getAttribute('href'));
  if (url !== null && event.type === 'click') api.openExternal(url).catch(() => {});
}

/** A session's conversation, revealing what is new one item at a time. */
export function Stream(props: StreamProps) {
  const { sessionId, events, lanes, footer, selectedId = null, instantUpTo = 0 } = props;
  const { revealed, active, typing, advance } = useReveal(sessionId, events, instantUpTo);
  const shown = active === undefined ? revealed : revealed + 1;

  const latest = useRef(props);
  latest.current = props;
  const handlers = useMemo<Handlers>(
    () => ({
      onApprove: (item, mode) => latest.current.onApprove(item, mode),
      onDeny: (item) => latest.current.onDeny(item),
      onAnswer: (item, input) => latest.current.onAnswer(item, input),
      diffSlot: (item) => latest.current.diffSlot(item),
      onProseDone: advance,
    }),
    [advance],
  );

  const { range, scroller, inner, onScroll } = useRowWindow(sessionId, events, shown, selectedId);

  const rows = events.slice(range.start, range.end);
  const keys = rowKeys(rows);
  return (
    <div
      className="stream"
      ref={scroller}
      onClick={onLinkClick}
      onAuxClick={onLinkClick}
      onScroll={onScroll}
    >
      <div className="stream-inner" ref={inner} key={sessionId}>
        {rows.map((item, offset) => (
          <FeedRow
            key={keys[offset]}
            item={item}
            selected={selectedId !== null && item.id === selectedId}
            lanes={lanes}
            typing={typing && range.start + offset === revealed}
            fresh={item.seq > instantUpTo}
            handlers={handlers}
          />
        ))}
        {active === undefined && range.end === shown ? footer : null}
      </div>
    </div>
  );
}
