import { blockerOrder, blockerPositions } from './blocker-order';
import { dayNumber } from './schedule-dates';
import type { DatedProject } from './schedule-shape';
import { shiftProject } from './shift-project';

/**
 * The projects after the blocker cascade, in their input order: a project
 * that starts before the target of one of its blockers is moved later, with
 * its target and due dates, to start on that target. Projects only move
 * later; one without a start never moves. Blockers are visited first, so a
 * move runs down a whole chain in one pass. Projects that the ordering could
 * not place (a cycle and whatever waits on it) keep their dates: moving them
 * against each other would push them later on every pass.
 */
export function cascadeStarts<P extends DatedProject>(projects: readonly P[]): P[] {
  const { positions, placed } = blockerOrder(projects);
  const blockers = blockerPositions(projects);
  const current = [...projects];
  for (const index of positions) {
    if (!placed.has(index)) continue;
    const project = current[index] as P;
    const start = dayNumber(project.start);
    if (start === null) continue;
    let earliest = start;
    for (const blocker of blockers[index] ?? []) {
      const target = dayNumber(current[blocker]?.target);
      if (target !== null && target > earliest) earliest = target;
    }
    if (earliest > start) current[index] = shiftProject(project, earliest - start);
  }
  return current;
}
