import type { ScheduleIssue, ScheduleProject } from '../method/reports';

/** A schedule project for tests: only the named fields, the rest empty. */
export function project(
  key: string,
  fields: Partial<Omit<ScheduleProject, 'key'>> = {},
): ScheduleProject {
  const { start, target, ...rest } = fields;
  return {
    key,
    name: rest.name ?? '',
    ...(start === undefined ? {} : { start }),
    ...(target === undefined ? {} : { target }),
    blockedBy: rest.blockedBy ?? [],
    issues: rest.issues ?? [],
  };
}

export function issue(key: string, due?: string): ScheduleIssue {
  return due === undefined ? { key, title: `${key} title` } : { key, title: `${key} title`, due };
}
