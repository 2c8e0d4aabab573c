// The method session's own pending requests, answered from the dialog with
// the conversation's gate cards; the pending toast leaves them out while the
// dialog is open.

import { useMemo, useState } from 'react';
import { useShallow } from 'zustand/react/shallow';

import { api } from '../../lib/api';
import { failureText } from '../../lib/bridge';
import { sessionIdOf } from '../../lib/session-key';
import { useAppStore } from '../../store/app-store';
import type { StreamEventRecord } from '../../types/records';
import { GateView } from '../conversation/feed-item-view';
import { buildFeed } from '../feed/build-feed';
import type { GateItem } from '../feed/feed-item';

const NO_EVENTS: StreamEventRecord[] = [];

interface MethodGatesProps {
  sessionKey: string | null;
  onError: (text: string) => void;
}

export function MethodGates({ sessionKey, onError }: MethodGatesProps) {
  const feed = useAppStore((s) => (sessionKey === null ? NO_EVENTS : (s.feeds[sessionKey] ?? NO_EVENTS)));
  const pendingIds = useAppStore(
    useShallow((s) =>
      sessionKey === null || !Array.isArray(s.live?.pending)
        ? []
        : s.live.pending.filter((p) => sessionIdOf(p.session_key) === sessionKey).map((p) => p.request_id),
    ),
  );
  // Answered here: hidden until the engine's snapshot takes them away.
  const [answered, setAnswered] = useState<ReadonlySet<string>>(new Set());
  const gates = useMemo(
    () =>
      buildFeed(feed).filter(
        (item): item is GateItem =>
          item.kind === 'gate' && item.resolved === undefined && pendingIds.includes(item.id) && !answered.has(item.id),
      ),
    [feed, pendingIds, answered],
  );
  if (gates.length === 0) return null;

  const decide = (item: GateItem, approve: boolean, updatedInput?: Record<string, unknown>) => {
    setAnswered((was) => new Set(was).add(item.id));
    api.resolveGate(item.id, approve, undefined, updatedInput).catch((failure: unknown) => {
      setAnswered((was) => {
        const next = new Set(was);
        next.delete(item.id);
        return next;
      });
      onError(failureText(failure));
    });
  };
  return (
    <div className="lm3-gates">
      {gates.map((item) => (
        <GateView
          key={item.id}
          item={item}
          fresh={false}
          onApprove={(gate) => decide(gate, true)}
          onDeny={(gate) => decide(gate, false)}
          onAnswer={(gate, updatedInput) => decide(gate, true, updatedInput)}
        />
      ))}
    </div>
  );
}
