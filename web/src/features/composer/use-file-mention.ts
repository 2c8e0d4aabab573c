// The file mention of the composer: detected at the caret, searched in the
// session's folder a short pause after the query changes, with the answer of
// a superseded search discarded.

import { useCallback, useEffect, useLayoutEffect, useRef, useState } from 'react';

import { useLatestRequest } from '../../components/use-latest-request';
import { api } from '../../lib/api';
import type { WorkspaceFile } from '../../types/records';
import { mentionAt, type Mention } from './mention';

const SEARCH_DELAY_MS = 120;

export interface FileMention {
  mention: Mention | null;
  results: readonly WorkspaceFile[];
  selected: number;
  /** The list shows while a mention has results. */
  shown: boolean;
  /** Reads the mention at the caret after a key release or a click. */
  detect(text: string, caret: number): void;
  /** The text changed: detection works again, and reads the mention at the caret. */
  changed(text: string, caret: number): void;
  /** Sets the mention as an insert leaves it. */
  setMention(mention: Mention | null): void;
  select(index: number): void;
  /** Escape: closes the list and ignores the "@" until the text changes. */
  dismiss(): void;
  /** Detection works again (after a send). */
  undismiss(): void;
  /** Clears mention and results (a gate, a send, a switch of session). */
  clear(): void;
}

function sameMention(a: Mention | null, b: Mention | null): boolean {
  return a === b || (a !== null && b !== null && a.start === b.start && a.query === b.query);
}

export function useFileMention(sessionId: string, blocked: boolean): FileMention {
  const [mention, setMentionState] = useState<Mention | null>(null);
  const [results, setResults] = useState<readonly WorkspaceFile[]>([]);
  const [selected, setSelected] = useState(0);
  const [dismissed, setDismissed] = useState(false);

  const search = useLatestRequest<{ sessionId: string; query: string }, WorkspaceFile[]>(SEARCH_DELAY_MS, {
    run: (input) => api.workspaceFiles(input.sessionId, input.query),
    onAnswer: (files) => {
      setResults(files);
      setSelected(0);
    },
    onFailure: () => setResults([]),
  });

  const query = mention?.query ?? null;
  useEffect(() => {
    if (query === null) {
      search.cancel();
      setResults([]);
      return;
    }
    search.request({ sessionId, query });
  }, [search, sessionId, query]);

  // Read by the callbacks at the moment they run, so that they stay the same
  // functions for the composer's effects.
  const blockedRef = useRef(blocked);
  const dismissedRef = useRef(dismissed);
  useLayoutEffect(() => {
    blockedRef.current = blocked;
    dismissedRef.current = dismissed;
  });

  const setMention = useCallback(
    (next: Mention | null) => setMentionState((current) => (sameMention(current, next) ? current : next)),
    [],
  );
  const detect = useCallback(
    (text: string, caret: number) =>
      setMention(blockedRef.current || dismissedRef.current ? null : mentionAt(text, caret)),
    [setMention],
  );
  const changed = useCallback(
    (text: string, caret: number) => {
      dismissedRef.current = false;
      setDismissed(false);
      setMention(blockedRef.current ? null : mentionAt(text, caret));
    },
    [setMention],
  );
  const clear = useCallback(() => {
    setMention(null);
    setResults([]);
  }, [setMention]);
  const dismiss = useCallback(() => {
    clear();
    dismissedRef.current = true;
    setDismissed(true);
  }, [clear]);
  const undismiss = useCallback(() => {
    dismissedRef.current = false;
    setDismissed(false);
  }, []);

  return {
    mention,
    results,
    selected,
    shown: mention !== null && results.length > 0,
    detect,
    changed,
    setMention,
    select: setSelected,
    dismiss,
    undismiss,
    clear,
  };
}
