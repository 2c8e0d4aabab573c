// The active view as a board: one column per group, one card per session.

import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, type MouseEvent as ReactMouseEvent } from 'react';
import { useShallow } from 'zustand/react/shallow';

import { useAppStore } from '../../store/app-store';
import type { RowGroup } from '../session-table/groupings';
import { BoardCard } from './board-card';
import { boardColumns, cardProperties } from './board-model';

function ColumnHead({ group }: { group: RowGroup }) {
  return (
    <div className="bcol-h">
      <span className="grp-dot" style={{ background: group.color, borderRadius: group.square ? 3 : '50%' }} />
      <span className="grp-cap">{group.label ?? 'Все'}</span>
      <span className="grp-n">{group.items.length}</span>
    </div>
  );
}

export function Board({ groups }: { groups: readonly RowGroup[] }) {
  const { group, cols } = useAppStore(useShallow((s) => ({ group: s.display.group, cols: s.display.cols })));
  const { cursorIdx, editingId } = useAppStore(useShallow((s) => ({ cursorIdx: s.cursorIdx, editingId: s.editingId })));
  const setCursor = useAppStore((s) => s.setCursor);
  const openSession = useAppStore((s) => s.openSession);
  const columns = useMemo(() => boardColumns(groups, group), [groups, group]);
  const shown = useMemo(() => cardProperties(cols, group), [cols, group]);

  // As in the table: a key brings the cursor's card into view, the mouse does
  // not; cards name themselves by id and their places are looked up here.
  const board = useRef<HTMLDivElement>(null);
  const hoverIndex = useRef<number | null>(null);
  const lastPointer = useRef<{ x: number; y: number } | null>(null);
  const cardIndex = useRef<ReadonlyMap<string, number>>(new Map());
  const onPointerOver = useCallback(
    (id: string, event: ReactMouseEvent) => {
      const index = cardIndex.current.get(id);
      if (index === undefined) return;
      const pointer = lastPointer.current;
      if (pointer !== null && pointer.x === event.clientX && pointer.y === event.clientY) return;
      lastPointer.current = { x: event.clientX, y: event.clientY };
      hoverIndex.current = index;
      if (useAppStore.getState().cursorIdx !== index) setCursor(index);
    },
    [setCursor],
  );
  useEffect(() => {
    if (hoverIndex.current === cursorIdx) return;
    hoverIndex.current = null;
    const card = board.current?.querySelector('.bcard.cursor');
    if (card instanceof HTMLElement && typeof card.scrollIntoView === 'function') {
      card.scrollIntoView({ block: 'nearest', inline: 'nearest' });
    }
  }, [cursorIdx]);

  // Cards are counted column by column, as the cursor counts.
  const places = new Map<string, number>();
  useLayoutEffect(() => {
    cardIndex.current = places;
  });
  let offset = 0;
  return (
    <div className="board" ref={board}>
      {columns.map((column) => {
        const first = offset;
        offset += column.items.length;
        return (
          <div key={column.key} className="bcol">
            <ColumnHead group={column} />
            <div className="bcol-body">
              {column.items.length === 0 ? <div className="empty-col">Пусто</div> : null}
              {column.items.map((row, i) => {
                const index = first + i;
                places.set(row.id, index);
                return (
                  <BoardCard
                    key={row.id}
                    row={row}
                    shown={shown}
                    cursor={index === cursorIdx}
                    editing={row.id === editingId}
                    onPointerOver={onPointerOver}
                    onOpen={openSession}
                  />
                );
              })}
            </div>
          </div>
        );
      })}
    </div>
  );
}
