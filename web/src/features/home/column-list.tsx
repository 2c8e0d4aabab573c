// The inspector's columns in list mode: the shown ones in a box where they are
// dragged into order, each with its width and a hide button; the hidden ones
// as chips that add them back.

import { EyeOff, GripVertical, Plus } from 'lucide-react';
import { useState, type PointerEvent as ReactPointerEvent } from 'react';

import { useAppStore } from '../../store/app-store';
import { columnOf, effectiveWidth, type ColumnEntry } from '../session-table/columns';
import {
  COLUMN_ROW_PITCH,
  dragTarget,
  hiddenEntries,
  hideColumn,
  moveShown,
  rowOffset,
  showColumn,
  shownEntries,
} from './column-list-model';
import { WidthScrub } from './width-scrub';

interface Drag {
  id: string;
  start: number;
  target: number;
  dy: number;
}

const ROW_GAP = 6;

export function ColumnList({ cols }: { cols: readonly ColumnEntry[] }) {
  const setDisplay = useAppStore((s) => s.setDisplay);
  const setColWidth = useAppStore((s) => s.setColWidth);
  const [drag, setDrag] = useState<Drag | null>(null);
  const shown = shownEntries(cols);
  const hidden = hiddenEntries(cols);

  const startDrag = (event: ReactPointerEvent, entry: ColumnEntry, start: number) => {
    if (event.button !== 0) return;
    event.preventDefault();
    const startY = event.clientY;
    let current: Drag = { id: entry.id, start, target: start, dy: 0 };
    setDrag(current);
    const move = (e: PointerEvent) => {
      const dy = e.clientY - startY;
      current = { ...current, dy, target: dragTarget(start, dy, shown.length) };
      setDrag(current);
    };
    const end = () => {
      window.removeEventListener('pointermove', move);
      window.removeEventListener('pointerup', end);
      window.removeEventListener('pointercancel', end);
      setDrag(null);
      // The list read at release: a change made meanwhile is not undone.
      const latest = useAppStore.getState().display.cols;
      if (current.target !== current.start) setDisplay({ cols: moveShown(latest, current.start, current.target) });
    };
    window.addEventListener('pointermove', move);
    window.addEventListener('pointerup', end);
    window.addEventListener('pointercancel', end);
  };

  return (
    <>
      <div className="col-grouplab">
        Показаны · {shown.length}
      </div>
      <div className="col-vis" style={{ height: Math.max(0, shown.length * COLUMN_ROW_PITCH - ROW_GAP) }}>
        {shown.map((entry, index) => {
          const column = columnOf(entry.id);
          if (column === undefined) return null;
          const locked = entry.id === 'title';
          const lifted = drag?.id === entry.id;
          // Every row but the one under the pointer animates its moves.
          const className = lifted ? 'colrow lifted' : 'colrow tr';
          return (
            <div
              key={entry.id}
              className={className}
              data-column={entry.id}
              style={{ transform: `translateY(${rowOffset(index, drag)}px)` }}
            >
              <span
                className={locked ? 'grip locked' : 'grip'}
                onPointerDown={locked ? undefined : (event) => startDrag(event, entry, index)}
              >
                <GripVertical size={14} />
              </span>
              <span className="nm">{column.label}</span>
              <WidthScrub w={effectiveWidth(entry)} min={column.min} onChange={(w) => setColWidth(entry.id, w)} />
              {locked ? null : (
                <button
                  type="button"
                  className="col-hide"
                  title="Скрыть"
                  onClick={() => setDisplay({ cols: hideColumn(useAppStore.getState().display.cols, entry.id) })}
                >
                  <EyeOff size={13} />
                </button>
              )}
            </div>
          );
        })}
      </div>
      <div className="col-grouplab">
        Скрытые · {hidden.length}
      </div>
      {hidden.length === 0 ? (
        <div className="col-empty">Все колонки показаны</div>
      ) : (
        <div className="col-hidden">
          {hidden.map((entry) => (
            <button
              key={entry.id}
              type="button"
              className="col-add"
              onClick={() => setDisplay({ cols: showColumn(useAppStore.getState().display.cols, entry.id) })}
            >
              <Plus size={11} />
              {columnOf(entry.id)?.label ?? entry.id}
            </button>
          ))}
        </div>
      )}
    </>
  );
}
