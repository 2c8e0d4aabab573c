import type { DatedProject } from './schedule-shape';

export interface BlockerOrder<P> {
  /** Every project once: blockers before the projects they block. */
  order: P[];
  /** The input position of each project of `order`. */
  positions: number[];
  /** The positions (in the input) of the projects that the ordering placed. */
  placed: Set<number>;
  /** Some projects block each other, directly or through others. */
  cycle: boolean;
}

/**
 * For each project, the positions of the projects that block it: every
 * project of the schedule whose key is among its blockedBy, counting an entry
 * once, and never the project itself, nor its own key, so a project cannot
 * hold itself back.
 */
export function blockerPositions(projects: readonly DatedProject[]): number[][] {
  const byKey = new Map<string, number[]>();
  projects.forEach((project, index) => {
    const holders = byKey.get(project.key);
    if (holders) holders.push(index);
    else byKey.set(project.key, [index]);
  });
  return projects.map((project, index) => {
    const blockers: number[] = [];
    for (const key of new Set(project.blockedBy)) {
      if (key === project.key) continue;
      for (const holder of byKey.get(key) ?? []) {
        if (holder !== index) blockers.push(holder);
      }
    }
    return blockers;
  });
}

/**
 * Kahn's ordering over the projects in their input order: the projects
 * without blockers first, each later one once all of its blockers are placed.
 * Projects held in a cycle (and those waiting on them) follow in input order.
 */
export function blockerOrder<P extends DatedProject>(projects: readonly P[]): BlockerOrder<P> {
  const blockers = blockerPositions(projects);
  const dependants = projects.map((): number[] => []);
  blockers.forEach((list, index) => {
    for (const blocker of list) dependants[blocker]?.push(index);
  });
  const waiting = blockers.map((list) => list.length);
  const queue: number[] = [];
  waiting.forEach((count, index) => {
    if (count === 0) queue.push(index);
  });
  const placedOrder: number[] = [];
  for (let head = 0; head < queue.length; head++) {
    const index = queue[head] as number;
    placedOrder.push(index);
    for (const dependant of dependants[index] ?? []) {
      const left = (waiting[dependant] ?? 0) - 1;
      waiting[dependant] = left;
      if (left === 0) queue.push(dependant);
    }
  }
  const placed = new Set(placedOrder);
  const rest = projects.map((_, index) => index).filter((index) => !placed.has(index));
  const positions = [...placedOrder, ...rest];
  return {
    order: positions.map((index) => projects[index] as P),
    positions,
    placed,
    cycle: rest.length > 0,
  };
}
