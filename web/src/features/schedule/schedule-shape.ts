/*
 * The parts of a schedule project that the ordering, the cascade and the
 * shifting read. The dialog's full record fits it; the helpers keep every
 * other field of the project they are given.
 */

export interface DatedIssue {
  due?: string;
}

export interface DatedProject {
  key: string;
  start?: string;
  target?: string;
  blockedBy: string[];
  issues: DatedIssue[];
}
