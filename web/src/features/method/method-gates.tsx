// The method session's own pending requests, answered from the dialog: the
// pending toast leaves them out while the dialog is open.
// The conversation's approval card (ApprovalGate) renders from a feed item
// that this dialog does not build; until it can take a pending request, this
// card uses the same classes.

import { Check, CircleHelp, TriangleAlert, X } from 'lucide-react';
import { useState } from 'react';
import { useShallow } from 'zustand/react/shallow';

import { api } from '../../lib/api';
import { failureText } from '../../lib/bridge';
import { sessionIdOf } from '../../lib/session-key';
import { useAppStore } from '../../store/app-store';
import type { PendingRequest } from '../../types/records';

function GateCard({ request, onError }: { request: PendingRequest; onError: (text: string) => void }) {
  const [busy, setBusy] = useState(false);
  const prompt = typeof request.prompt === 'string' ? request.prompt : '';
  const question = prompt.startsWith('Вопрос');
  const decide = (approve: boolean) => {
    setBusy(true);
    api.resolveGate(request.request_id, approve).catch((failure: unknown) => {
      setBusy(false);
      onError(failureText(failure));
    });
  };
  const Icon = question ? CircleHelp : TriangleAlert;
  return (
    <div className="gate" data-request-id={request.request_id}>
      <div className="gate-head">
        <span className="gate-ic">
          <Icon size={15} />
        </span>
        <span className="gate-title">{question ? 'Агент спрашивает' : 'Запрос разрешения'}</span>
      </div>
      <div className="gate-cmd">{prompt}</div>
      <div className="gate-actions">
        <button type="button" className="btn approve" disabled={busy} onClick={() => decide(true)}>
          <Check size={14} /> Approve
        </button>
        <button type="button" className="btn deny" disabled={busy} onClick={() => decide(false)}>
          <X size={14} /> Deny
        </button>
        <span className="gate-sub">выполнение физически остановлено</span>
      </div>
    </div>
  );
}

export function MethodGates({ sessionKey, onError }: { sessionKey: string | null; onError: (text: string) => void }) {
  const pending = useAppStore(
    useShallow((s) =>
      sessionKey === null || !Array.isArray(s.live?.pending)
        ? []
        : s.live.pending.filter((p) => sessionIdOf(p.session_key) === sessionKey),
    ),
  );
  if (pending.length === 0) return null;
  return (
    <div className="lm3-gates">
      {pending.map((request) => (
        <GateCard key={request.request_id} request={request} onError={onError} />
      ))}
    </div>
  );
}
