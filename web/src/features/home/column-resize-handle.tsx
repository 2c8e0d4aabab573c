// The drag handle at a header cell's right edge: the width follows the
// pointer, never under the column's minimum and with no upper limit.

import { useState, type PointerEvent as ReactPointerEvent } from 'react';

import { useAppStore } from '../../store/app-store';
import { resizedWidth, type ColumnId } from '../session-table/columns';

export function ColumnResizeHandle({ column, width }: { column: ColumnId; width: number }) {
  const setColWidth = useAppStore((s) => s.setColWidth);
  const [dragging, setDragging] = useState(false);

  const onPointerDown = (event: ReactPointerEvent<HTMLSpanElement>) => {
    if (event.button !== 0) return;
    event.preventDefault();
    event.stopPropagation();
    const startX = event.clientX;
    const startWidth = width;
    setDragging(true);
    const move = (e: PointerEvent) => setColWidth(column, resizedWidth(column, startWidth + e.clientX - startX));
    const end = () => {
      setDragging(false);
      window.removeEventListener('pointermove', move);
      window.removeEventListener('pointerup', end);
      window.removeEventListener('pointercancel', end);
    };
    window.addEventListener('pointermove', move);
    window.addEventListener('pointerup', end);
    window.addEventListener('pointercancel', end);
  };

  return (
    <span
      className={dragging ? 'rsz drag' : 'rsz'}
      onPointerDown={onPointerDown}
      onClick={(event) => event.stopPropagation()}
    />
  );
}
