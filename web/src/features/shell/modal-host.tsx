import type { ReactNode } from 'react';

import { useAppStore } from '../../store/app-store';
import type { Modal } from '../../store/app-state';
import { MODAL_VIEWS, modalInstanceKey } from './modal-views';

function viewOf(modal: Modal): ReactNode {
  const render = MODAL_VIEWS[modal.kind] as (modal: Modal) => ReactNode;
  return render(modal);
}

/**
 * The component of the one open modal, if any, in a box that takes no room
 * of its own and names the kind (checks of the window read it).
 */
export function ModalHost() {
  const modal = useAppStore((s) => s.modal);
  if (modal === null) return null;
  return (
    <div key={modalInstanceKey(modal)} className="modal-host" data-modal-kind={modal.kind}>
      {viewOf(modal)}
    </div>
  );
}
