// A column's width in the view inspector, changed by dragging sideways: whole
// pixels between the column's minimum and 520.

import { ArrowDownWideNarrow } from 'lucide-react';
import { useState, type PointerEvent as ReactPointerEvent } from 'react';

import { INSPECTOR_MAX_COLUMN_WIDTH } from '../session-table/columns';

export function scrubWidth(width: number, min: number): number {
  return Math.min(INSPECTOR_MAX_COLUMN_WIDTH, Math.max(min, Math.round(width)));
}

export function WidthScrub({ w, min, onChange }: { w: number; min: number; onChange: (width: number) => void }) {
  const [scrubbing, setScrubbing] = useState(false);

  const onPointerDown = (event: ReactPointerEvent<HTMLSpanElement>) => {
    if (event.button !== 0) return;
    event.preventDefault();
    event.stopPropagation();
    const startX = event.clientX;
    const startWidth = w;
    setScrubbing(true);
    const move = (e: PointerEvent) => onChange(scrubWidth(startWidth + e.clientX - startX, min));
    const end = () => {
      setScrubbing(false);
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
      className={scrubbing ? 'col-w scrub' : 'col-w'}
      title="Тяни, чтобы менять ширину"
      onPointerDown={onPointerDown}
    >
      <ArrowDownWideNarrow size={12} style={{ transform: 'rotate(90deg)' }} />
      <span className="wv">{w}</span>
    </span>
  );
}
