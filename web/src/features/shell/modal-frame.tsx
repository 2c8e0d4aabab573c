import type { HTMLAttributes } from 'react';

interface ModalFrameProps extends Omit<HTMLAttributes<HTMLDivElement>, 'onMouseDown'> {
  /** A press on the backdrop, outside the panel. */
  onClose: () => void;
}

/**
 * A modal's backdrop and panel: a press outside the panel closes it, one
 * inside never reaches the backdrop. The panel takes every other attribute
 * (its classes, role, label, keys) as given.
 */
export function ModalFrame({ onClose, children, ...panel }: ModalFrameProps) {
  return (
    <div className="overlay" onMouseDown={onClose}>
      <div {...panel} onMouseDown={(event) => event.stopPropagation()}>
        {children}
      </div>
    </div>
  );
}
