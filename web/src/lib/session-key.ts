// Session keys: a session id, or the id, ":" and a repository for one of its
// repository sub-sessions.

const ISSUE_KEY = /^DRAVO-[0-9]+$/;

/** The session a key belongs to: the key up to its first ":". */
export function sessionIdOf(sessionKey: string): string {
  const colon = sessionKey.indexOf(':');
  return colon === -1 ? sessionKey : sessionKey.slice(0, colon);
}

/** Whether a key or id is the session itself or one of its repository sub-sessions. */
export function belongsToSession(sessionKey: string, sessionId: string): boolean {
  return sessionKey === sessionId || sessionKey.startsWith(`${sessionId}:`);
}

/** A maker issue key, whole and case-sensitive: "DRAVO-" and decimal digits. */
export function isIssueKey(key: string): boolean {
  return ISSUE_KEY.test(key);
}
