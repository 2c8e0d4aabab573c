import { X } from 'lucide-react';

import { useAppStore } from '../../store/app-store';
import { PendingGateToast } from './pending-gate-toast';

/** The pending request's toast first, then every toast, oldest first. */
export function ToastColumn() {
  const toasts = useAppStore((s) => s.toasts);
  const dismissToast = useAppStore((s) => s.dismissToast);
  return (
    <div className="toast-wrap">
      <PendingGateToast />
      {toasts.map((toast) => (
        <div key={toast.id} className="toast" role="status">
          <div>
            <div className="t-tt">{toast.title}</div>
            <div className="t-bd">{toast.body}</div>
          </div>
          <button
            type="button"
            className="t-close"
            title="Закрыть"
            aria-label="Закрыть"
            onClick={() => dismissToast(toast.id)}
          >
            <X size={13} />
          </button>
        </div>
      ))}
    </div>
  );
}
