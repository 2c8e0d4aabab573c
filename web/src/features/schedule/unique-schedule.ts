interface KeyedProject {
  key: string;
  blockedBy: string[];
}

/**
 * The schedule with distinct project keys and blocker lists without repeats,
 * as it should be once read: a key seen before gets the first free suffix
 * ("P1" again becomes "P1-2"), so every project keeps its own row, its own
 * drag and its own entry in what Apply sends. Blocker entries still name the
 * first project of a repeated key.
 */
export function uniqueSchedule<S extends { projects: KeyedProject[] }>(schedule: S): S {
  const taken = new Set(schedule.projects.map((project) => project.key));
  const seen = new Set<string>();
  const projects = schedule.projects.map((project) => {
    let key = project.key;
    if (seen.has(key)) {
      let n = 2;
      while (taken.has(`${project.key}-${n}`)) n++;
      key = `${project.key}-${n}`;
      taken.add(key);
    }
    seen.add(key);
    return { ...project, key, blockedBy: [...new Set(project.blockedBy)] };
  });
  return { ...schedule, projects };
}
