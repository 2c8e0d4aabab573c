import { LINEAR_WORKSPACE } from '../config/app';

const ISSUE_KEY = /^DRAVO-[0-9]+$/;
const PROJECT_SLUG_ID = /^[0-9a-f]{12}$/;

/** The Linear deep link of a session key, or null when the key names nothing there. */
export function linearUrl(key: string | null | undefined, workspace = LINEAR_WORKSPACE): string | null {
  if (!key) return null;
  if (ISSUE_KEY.test(key)) return `linear://${workspace}/issue/${key}`;
  if (PROJECT_SLUG_ID.test(key)) return `linear://${workspace}/project/${key}`;
  return null;
}
