// The editable Gantt chart of a proposed schedule: one row per project in
// blocker order, bars dragged by whole days, blocker edges as chips. Every
// change goes out through `onChange` after the blocker cascade; the chart
// keeps only the drag in progress.

import { Plus } from 'lucide-react';
import { useMemo, useState, type PointerEvent } from 'react';

import { useAppStore } from '../../store/app-store';
import type { ScheduleDraft, ScheduleProject } from '../method/reports';
import { blockerOrder } from './blocker-order';
import { DAY_PX, dragDays, LABEL_PX, MAX_DAYS, shownDays } from './gantt-layout';
import { GanttLabel } from './gantt-label';
import { dayClass, GanttTrack, type BarPointer } from './gantt-track';
import { dayOfMonth, isWeekend, todayNumber } from './schedule-dates';
import { addBlocker, moveProject, removeBlocker } from './schedule-edits';
import { shiftProject } from './shift-project';

interface Drag {
  /** Input position of the dragged project. */
  index: number;
  /** The pointer's x at the press. */
  x0: number;
  /** Whole days moved so far. */
  offset: number;
}

export function ScheduleGantt({
  schedule,
  onChange,
  readOnly,
}: {
  schedule: ScheduleDraft;
  onChange: (schedule: ScheduleDraft) => void;
  readOnly: boolean;
}) {
  const today = useAppStore((s) => todayNumber(s.now));
  const [drag, setDrag] = useState<Drag | null>(null);
  const { projects } = schedule;
  const ordered = useMemo(() => blockerOrder(projects), [projects]);
  const shown = useMemo(() => shownDays(projects, today), [projects, today]);
  const days = useMemo(
    () =>
      Array.from({ length: shown.count }, (_, n) => {
        const day = shown.first + n;
        return { day, weekend: isWeekend(day) };
      }),
    [shown],
  );

  const change = (next: ScheduleProject[]) => onChange({ ...schedule, projects: next });

  const pointerFor = (index: number): BarPointer => ({
    onPointerDown: (event: PointerEvent<HTMLDivElement>) => {
      event.currentTarget.setPointerCapture(event.pointerId);
      setDrag({ index, x0: event.clientX, offset: 0 });
    },
    onPointerMove: (event: PointerEvent<HTMLDivElement>) => {
      if (drag?.index !== index) return;
      const offset = dragDays(event.clientX - drag.x0);
      if (offset !== drag.offset) setDrag({ ...drag, offset });
    },
    onPointerUp: (event: PointerEvent<HTMLDivElement>) => {
      if (drag?.index !== index) return;
      setDrag(null);
      // Taken from the release itself, so a last move not yet drawn counts.
      const offset = dragDays(event.clientX - drag.x0);
      if (offset !== 0) change(moveProject(projects, index, offset));
    },
    onPointerCancel: () => setDrag(null),
  });

  const many = projects.length > 1;
  return (
    <div className="gnt">
      {ordered.cycle && <div className="lm3-err">цикл в blocked-by — порядок частично произвольный</div>}
      {shown.cut && (
        <div className="gnt-cut">
          {'диапазон обрезан до '}
          {MAX_DAYS}
          {' дней'}
        </div>
      )}
      <div className="gnt-scroll">
        <div className="gnt-grid" style={{ width: LABEL_PX + DAY_PX * shown.count }}>
          <div className="gnt-row head">
            <div className="gnt-label" />
            <div className="gnt-track" style={{ width: days.length * DAY_PX }}>
              {days.map(({ day, weekend }) => (
                <div
                  key={day}
                  className={dayClass('gnt-day', day, today, weekend)}
                  style={{ left: (day - shown.first) * DAY_PX, width: DAY_PX }}
                >
                  {dayOfMonth(day)}
                </div>
              ))}
            </div>
          </div>
          {ordered.positions.map((index, at) => {
            const project = ordered.order[at] as ScheduleProject;
            const dragging = drag?.index === index && !readOnly;
            const candidates = many
              ? ordered.order.filter((other) => other.key !== project.key && !project.blockedBy.includes(other.key))
              : null;
            return (
              <div key={index} className="gnt-row">
                <GanttLabel
                  project={project}
                  candidates={candidates}
                  readOnly={readOnly}
                  onAdd={(key) => change(addBlocker(projects, index, key))}
                  onRemove={(key) => change(removeBlocker(projects, index, key))}
                />
                <GanttTrack
                  project={dragging && drag.offset !== 0 ? shiftProject(project, drag.offset) : project}
                  days={days}
                  first={shown.first}
                  today={today}
                  dragging={dragging}
                  readOnly={readOnly}
                  pointer={pointerFor(index)}
                />
              </div>
            );
          })}
        </div>
      </div>
      <div className="gnt-hint">
        {readOnly ? (
          'запись идёт…'
        ) : (
          <>
            <Plus size={11} />
            {' тащи бар — каскад сдвинет зависимые; рёбра — чипами слева'}
          </>
        )}
      </div>
    </div>
  );
}
