import { CircleHelp, TriangleAlert, X } from 'lucide-react';
import { memo, useCallback, useMemo } from 'react';

import { useAppStore } from '../../store/app-store';
import { pendingToastOf, type PendingToastLook } from './pending-toast-model';
import { useShellKeys } from './shell-keys-context';

interface ToastViewProps extends PendingToastLook {
  onOpen: (sessionId: string) => void;
  onDismiss: (requestId: string) => void;
}

// Every snapshot gives a new look; the toast is drawn again only when one of
// its texts changed, and its icons never.
const QUESTION_ICON = <CircleHelp size={15} />;
const REQUEST_ICON = <TriangleAlert size={15} />;
const CLOSE_ICON = <X size={13} />;

const PendingToastView = memo(function PendingToastView(props: ToastViewProps) {
  const { requestId, sessionId, question, title, body, onOpen, onDismiss } = props;
  return (
    <div className="toast warn" onClick={() => onOpen(sessionId)}>
      <span className="t-ic">{question ? QUESTION_ICON : REQUEST_ICON}</span>
      <div>
        <div className="t-tt">{title}</div>
        <div className="t-bd">{body}</div>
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
          onDismiss(requestId);
        }}
      >
        {CLOSE_ICON}
      </button>
    </div>
  );
});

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
  const onOpen = useCallback((sessionId: string) => keys.unlessLocked(() => focusSession(sessionId)), [keys, focusSession]);
  if (look === null) return null;
  return <PendingToastView {...look} onOpen={onOpen} onDismiss={dismissGate} />;
}
