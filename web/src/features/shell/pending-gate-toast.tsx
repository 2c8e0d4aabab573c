import { CircleHelp, TriangleAlert, X } from 'lucide-react';
import { useMemo } from 'react';

import { useAppStore } from '../../store/app-store';
import { pendingToastOf } from './pending-toast-model';
import { useShellKeys } from './shell-keys-context';

/**
 * The sticky toast of a request that waits outside the open session. A click
 * opens that session and closes any modal and the overlay; it has no timeout.
 */
export function PendingGateToast() {
  const live = useAppStore((s) => s.live);
  const view = useAppStore((s) => s.view);
  const rows = useAppStore((s) => s.rows);
  const dismissedGates = useAppStore((s) => s.dismissedGates);
  const focusSession = useAppStore((s) => s.focusSession);
  const dismissGate = useAppStore((s) => s.dismissGate);
  const methodKey = useAppStore((s) => s.methodKey);
  const keys = useShellKeys();
  const look = useMemo(
    () => pendingToastOf(live, view, rows, dismissedGates, methodKey),
    [live, view, rows, dismissedGates, methodKey],
  );
  if (look === null) return null;

  const Icon = look.question ? CircleHelp : TriangleAlert;
  return (
    <div className="toast warn" onClick={() => keys.unlessLocked(() => focusSession(look.sessionId))}>
      <span className="t-ic">
        <Icon size={15} />
      </span>
      <div>
        <div className="t-tt">{look.title}</div>
        <div className="t-bd">{look.body}</div>
        <div className="t-act">
          <button type="button" className="btn">
            К сессии <kbd>⌘U</kbd>
          </button>
        </div>
      </div>
      <button
        type="button"
        className="t-close"
        title="Закрыть"
        aria-label="Закрыть"
        onClick={(event) => {
          event.stopPropagation();
          dismissGate(look.requestId);
        }}
      >
        <X size={13} />
      </button>
    </div>
  );
}
