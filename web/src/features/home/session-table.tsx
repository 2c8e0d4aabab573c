// The table of the active view: a sticky header with resize handles, the
// groups with their sticky heads, one row per session. Long tables draw only
// the rows in and around view (table-window.ts).

import {
  memo,
  useCallback,
  useEffect,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
  type MouseEvent as ReactMouseEvent,
  type RefObject,
} from 'react';
import { useShallow } from 'zustand/react/shallow';

import { useAppStore } from '../../store/app-store';
import type { RowGroup } from '../session-table/groupings';
import { ColumnResizeHandle } from './column-resize-handle';
import { HomeEmpty } from './home-empty';
import { SessionRow } from './session-row';
import { ROW_HEIGHT, drawnSpans, rowTop, scrollToShow, type GroupSize, type Viewport } from './table-window';
import { useActiveViewEmpty, useShownColumns, type ShownColumn } from './use-home-data';

const TableHead = memo(function TableHead({ columns }: { columns: readonly ShownColumn[] }) {
  return (
    <div className="lrow lhead">
      {columns.map((column) => (
        <div key={column.id} className="lcell" style={column.style}>
          <span className="hl">{column.label}</span>
          <ColumnResizeHandle column={column.id} width={column.width} />
        </div>
      ))}
    </div>
  );
});

interface GroupHeadProps {
  label: string;
  color: string;
  square: boolean;
  count: number;
}

const GroupHead = memo(function GroupHead({ label, color, square, count }: GroupHeadProps) {
  return (
    <div className="grp-h">
      <span className="grp-dot" style={{ background: color, borderRadius: square ? 3 : '50%' }} />
      <span className="grp-cap">{label}</span>
      <span className="grp-n">{count}</span>
    </div>
  );
});

/** Follows the scroll area's position and height. */
function useViewport(area: RefObject<HTMLDivElement | null>): Viewport {
  const [viewport, setViewport] = useState<Viewport>({ scrollTop: 0, height: window.innerHeight });
  useLayoutEffect(() => {
    const element = area.current;
    if (element === null) return undefined;
    let frame = 0;
    const measure = () => {
      frame = 0;
      setViewport((old) => {
        const next = { scrollTop: element.scrollTop, height: element.clientHeight || window.innerHeight };
        return old.scrollTop === next.scrollTop && old.height === next.height ? old : next;
      });
    };
    const later = () => {
      if (frame === 0) frame = requestAnimationFrame(measure);
    };
    measure();
    element.addEventListener('scroll', later, { passive: true });
    const observer = typeof ResizeObserver === 'undefined' ? null : new ResizeObserver(later);
    observer?.observe(element);
    return () => {
      if (frame !== 0) cancelAnimationFrame(frame);
      element.removeEventListener('scroll', later);
      observer?.disconnect();
    };
  }, [area]);
  return viewport;
}

export function SessionTable({ groups }: { groups: readonly RowGroup[] }) {
  const columns = useShownColumns();
  const empty = useActiveViewEmpty();
  const { cursorIdx, editingId } = useAppStore(useShallow((s) => ({ cursorIdx: s.cursorIdx, editingId: s.editingId })));
  const setCursor = useAppStore((s) => s.setCursor);
  const openSession = useAppStore((s) => s.openSession);

  const area = useRef<HTMLDivElement>(null);
  const viewport = useViewport(area);
  const sizes = useMemo<GroupSize[]>(
    () => groups.map((group) => ({ headed: group.label !== null, count: group.items.length })),
    [groups],
  );
  const spans = drawnSpans(sizes, viewport);
  const total = sizes.reduce((sum, size) => sum + size.count, 0);

  // The cursor moved by the mouse stays where it is; moved by a key, its row
  // is scrolled into view. A mouse that did not move (the content scrolled
  // under it) moves nothing. Rows name themselves by id, so that a row moved
  // by a snapshot keeps its props; the drawn rows' places are looked up here.
  const hoverIndex = useRef<number | null>(null);
  const lastPointer = useRef<{ x: number; y: number } | null>(null);
  const drawnIndex = useRef<ReadonlyMap<string, number>>(new Map());
  const onPointerOver = useCallback(
    (id: string, event: ReactMouseEvent) => {
      const index = drawnIndex.current.get(id);
      if (index === undefined) return;
      const pointer = lastPointer.current;
      if (pointer !== null && pointer.x === event.clientX && pointer.y === event.clientY) return;
      lastPointer.current = { x: event.clientX, y: event.clientY };
      hoverIndex.current = index;
      if (useAppStore.getState().cursorIdx !== index) setCursor(index);
    },
    [setCursor],
  );

  // Only a move of the cursor scrolls; the groups changing under a still
  // cursor (a snapshot, a tick) must not even read the layout.
  const sizesNow = useRef(sizes);
  const drawn = new Map<string, number>();
  useLayoutEffect(() => {
    sizesNow.current = sizes;
    drawnIndex.current = drawn;
  });
  useEffect(() => {
    const element = area.current;
    const groupSizes = sizesNow.current;
    if (element === null || hoverIndex.current === cursorIdx) return;
    hoverIndex.current = null;
    let before = cursorIdx;
    const group = groupSizes.find((size) => {
      if (before < size.count) return true;
      before -= size.count;
      return false;
    });
    if (group === undefined || element.clientHeight === 0) return;
    const target = scrollToShow(rowTop(groupSizes, cursorIdx), group.headed, {
      scrollTop: element.scrollTop,
      height: element.clientHeight,
    });
    if (target !== null) element.scrollTop = target;
  }, [cursorIdx]);

  let offset = 0;
  return (
    <div className="stbl lst" ref={area}>
      <TableHead columns={columns} />
      {empty && total === 0 ? <HomeEmpty /> : null}
      {groups.map((group, g) => {
        const span = spans[g] ?? { start: 0, end: group.items.length };
        const first = offset;
        offset += group.items.length;
        return (
          <div key={group.key}>
            {group.label !== null ? (
              <GroupHead label={group.label} color={group.color} square={group.square} count={group.items.length} />
            ) : null}
            {span.start > 0 ? <div style={{ height: span.start * ROW_HEIGHT }} /> : null}
            {group.items.slice(span.start, span.end).map((row, i) => {
              const index = first + span.start + i;
              drawn.set(row.id, index);
              return (
                <SessionRow
                  key={row.id}
                  row={row}
                  columns={columns}
                  cursor={index === cursorIdx}
                  editing={row.id === editingId}
                  onPointerOver={onPointerOver}
                  onOpen={openSession}
                />
              );
            })}
            {span.end < group.items.length ? <div style={{ height: (group.items.length - span.end) * ROW_HEIGHT }} /> : null}
          </div>
        );
      })}
    </div>
  );
}
