import {
  memo,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
  type MouseEvent as ReactMouseEvent,
  type ReactNode,
} from 'react';

import { api } from '../../lib/api';
import type { FeedItem, GateItem } from '../feed/feed-item';
import { FeedItemView, type FeedItemViewProps } from './feed-item-view';
import { externalLinkOf } from './link-policy';
import { sameItem } from './same-item';
import { useReveal } from './use-reveal';
import { extraToReach, rowKeys, WINDOW_PAGE, windowStart } from './stream-window';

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

/** Near the top by this much, the stream renders an older page. */
const PAGE_IN_MARGIN_PX = 600;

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

  // The rendered window: the newest items and whatever the operator paged in
  // or selected; new items or another session bring it back to the newest.
  const [page, setPage] = useState({ sessionId, count: events.length, extra: 0 });
  let extra = page.sessionId === sessionId && page.count >= events.length ? page.extra : 0;
  const selectedIndex = selectedId === null ? -1 : events.findIndex((item) => item.id === selectedId);
  if (selectedIndex >= 0 && selectedIndex < shown && selectedIndex < windowStart(shown, extra)) {
    extra = extraToReach(shown, selectedIndex);
  }
  if (page.sessionId !== sessionId || page.count !== events.length || page.extra !== extra) {
    setPage({ sessionId, count: events.length, extra });
  }
  const start = windowStart(shown, extra);

  const scroller = useRef<HTMLDivElement>(null);
  const inner = useRef<HTMLDivElement>(null);
  const anchor = useRef<{ start: number; top: number } | null>(null);
  const followed = useRef({ sessionId: '', revealed: -1, count: -1 });

  const pageIn = () => {
    const first = inner.current?.firstElementChild;
    if (start === 0 || first == null || anchor.current !== null) return;
    anchor.current = { start, top: first.getBoundingClientRect().top };
    setPage({ sessionId, count: events.length, extra: extra + WINDOW_PAGE });
  };

  useLayoutEffect(() => {
    const box = scroller.current;
    if (box === null) return;
    const last = followed.current;
    if (last.sessionId !== sessionId || last.revealed !== revealed || last.count !== events.length) {
      followed.current = { sessionId, revealed, count: events.length };
      anchor.current = null;
      box.scrollTop = box.scrollHeight;
    } else if (anchor.current !== null) {
      // The rows paged in above stay out of sight: the view keeps its place.
      const kept = inner.current?.children[anchor.current.start - start];
      if (kept !== undefined) box.scrollTop += kept.getBoundingClientRect().top - anchor.current.top;
      anchor.current = null;
    }
    if (box.clientHeight > 0 && box.scrollHeight <= box.clientHeight && start > 0) pageIn();
  });

  const rows = events.slice(start, shown);
  const keys = rowKeys(rows);
  return (
    <div
      className="stream"
      ref={scroller}
      onClick={onLinkClick}
      onAuxClick={onLinkClick}
      onScroll={(event) => {
        if (event.currentTarget.scrollTop < PAGE_IN_MARGIN_PX) pageIn();
      }}
    >
      <div className="stream-inner" ref={inner}>
        {rows.map((item, offset) => (
          <FeedRow
            key={keys[offset]}
            item={item}
            selected={selectedId !== null && item.id === selectedId}
            lanes={lanes}
            typing={typing && start + offset === revealed}
            fresh={item.seq > instantUpTo}
            handlers={handlers}
          />
        ))}
        {active === undefined ? footer : null}
      </div>
    </div>
  );
}
