// The composer's drafts, one per session: what the operator typed, the
// repository the message is addressed to, the attachments and the last
// attachment error. Switching sessions shows the other session's own draft,
// so nothing written for one session is ever sent to another.

export interface DraftImage {
  /** "img-" and the composer's counter. */
  id: string;
  media_type: string;
  /** Base64 without a data: prefix. */
  data: string;
  /** The whole data URL, for the thumbnail. */
  url: string;
}

export interface Draft {
  text: string;
  scope: string | null;
  images: readonly DraftImage[];
  error: string | null;
}

export type DraftMap = Readonly<Record<string, Draft>>;

export const EMPTY_DRAFT: Draft = { text: '', scope: null, images: [], error: null };

export function draftOf(drafts: DraftMap, sessionId: string): Draft {
  return drafts[sessionId] ?? EMPTY_DRAFT;
}

function isEmpty(draft: Draft): boolean {
  return draft.text === '' && draft.scope === null && draft.images.length === 0 && draft.error === null;
}

/** The map with one session's draft changed; an emptied draft leaves the map. */
export function withDraft(drafts: DraftMap, sessionId: string, change: (draft: Draft) => Draft): DraftMap {
  const before = draftOf(drafts, sessionId);
  const after = change(before);
  if (after === before) return drafts;
  const next: Record<string, Draft> = { ...drafts };
  if (isEmpty(after)) delete next[sessionId];
  else next[sessionId] = after;
  return next;
}

/**
 * The scope as it may be used for a session with these repositories: one
 * that is not among them (the session's repositories changed) is dropped.
 */
export function validScope(draft: Draft, repos: readonly string[]): string | null {
  return draft.scope !== null && repos.includes(draft.scope) ? draft.scope : null;
}

/**
 * A sent draft put back after its message went nowhere, in front of whatever
 * the operator wrote since, so that neither is lost.
 */
export function restoredDraft(current: Draft, sent: Draft): Draft {
  if (isEmpty(current)) return sent;
  return {
    text: current.text === '' ? sent.text : `${sent.text}\n${current.text}`,
    scope: current.scope ?? sent.scope,
    images: [...sent.images, ...current.images],
    error: current.error,
  };
}
