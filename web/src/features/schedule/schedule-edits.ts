import { cascadeStarts } from './cascade-starts';
import type { DatedProject } from './schedule-shape';
import { shiftProject } from './shift-project';

// The operator's changes on the chart. Each gives every project in input
// order, after the blocker cascade; `index` is the input position.

function replaceAt<P>(projects: readonly P[], index: number, change: (project: P) => P): P[] {
  return projects.map((project, at) => (at === index ? change(project) : project));
}

/** The project dragged by whole days. */
export function moveProject<P extends DatedProject>(projects: readonly P[], index: number, days: number): P[] {
  return cascadeStarts(replaceAt(projects, index, (project) => shiftProject(project, days)));
}

/** A blocker edge added, unless the project already has it. */
export function addBlocker<P extends DatedProject>(projects: readonly P[], index: number, key: string): P[] {
  return cascadeStarts(
    replaceAt(projects, index, (project) =>
      project.blockedBy.includes(key) ? project : { ...project, blockedBy: [...project.blockedBy, key] },
    ),
  );
}

/** A blocker edge removed; nothing moves back. */
export function removeBlocker<P extends DatedProject>(projects: readonly P[], index: number, key: string): P[] {
  return cascadeStarts(
    replaceAt(projects, index, (project) => ({
      ...project,
      blockedBy: project.blockedBy.filter((blocker) => blocker !== key),
    })),
  );
}
