import { dayNumber, dayToIso } from './schedule-dates';
import type { DatedProject } from './schedule-shape';

function shiftDate(text: string, days: number): string {
  const day = dayNumber(text);
  return day === null ? text : dayToIso(day + days);
}

/**
 * The project moved by a number of days: its start, its target and every
 * issue's due. Dates that are absent stay absent, texts that are no date stay
 * as they are, and nothing else of the project changes.
 */
export function shiftProject<P extends DatedProject>(project: P, days: number): P {
  const shifted: P = {
    ...project,
    issues: project.issues.map((issue) =>
      issue.due === undefined ? issue : { ...issue, due: shiftDate(issue.due, days) },
    ) as P['issues'],
  };
  if (project.start !== undefined) shifted.start = shiftDate(project.start, days);
  if (project.target !== undefined) shifted.target = shiftDate(project.target, days);
  return shifted;
}
