// The track of a chart row: the day cells, the project's bar (or "без дат")
// and the markers of its issues' due dates.

import type { PointerEvent } from 'react';

import type { ScheduleProject } from '../method/reports';
import { barBox, DAY_PX, dueLeft } from './gantt-layout';
import { dayNumber } from './schedule-dates';

export interface BarPointer {
  onPointerDown: (event: PointerEvent<HTMLDivElement>) => void;
  onPointerMove: (event: PointerEvent<HTMLDivElement>) => void;
  onPointerUp: (event: PointerEvent<HTMLDivElement>) => void;
  onPointerCancel: () => void;
}

export function dayClass(base: string, day: number, today: number, weekend: boolean): string {
  return `${base}${weekend ? ' we' : ''}${day === today ? ' today' : ''}`;
}

export function GanttTrack({
  project,
  days,
  first,
  today,
  dragging,
  readOnly,
  pointer,
}: {
  /** The project as drawn: shifted by the drag while its bar is dragged. */
  project: ScheduleProject;
  days: { day: number; weekend: boolean }[];
  first: number;
  today: number;
  dragging: boolean;
  readOnly: boolean;
  pointer: BarPointer;
}) {
  const bar = barBox(dayNumber(project.start), dayNumber(project.target), first);
  const span = `${project.start} → ${project.target}`;
  return (
    <div className="gnt-track" style={{ width: days.length * DAY_PX }}>
      {days.map(({ day, weekend }) => (
        <div
          key={day}
          className={dayClass('gnt-cell', day, today, weekend)}
          style={{ left: (day - first) * DAY_PX, width: DAY_PX }}
        />
      ))}
      {bar ? (
        <div
          className={`gnt-bar${dragging ? ' drag' : ''}${readOnly ? ' ro' : ''}`}
          style={{ left: bar.left, width: bar.width }}
          title={span}
          {...(readOnly ? {} : pointer)}
        >
          <span className="gnt-bart">{span}</span>
        </div>
      ) : (
        <span className="gnt-nodate">без дат</span>
      )}
      {project.issues.map((issue, at) => {
        const due = dayNumber(issue.due);
        if (due === null) return null;
        return (
          <div
            key={`${at}:${issue.key}`}
            className="gnt-due"
            style={{ left: dueLeft(due, first) }}
            title={`${issue.key} · ${issue.title} · due ${issue.due}`}
          />
        );
      })}
    </div>
  );
}
