import { X } from 'lucide-react';
import { useCallback, useEffect, useRef, type ReactNode } from 'react';

import { useAppStore } from '../../store/app-store';
import { ModalFrame } from './modal-frame';

export interface ConfirmDialogProps {
  tag: string;
  title: string;
  main: ReactNode;
  sub: ReactNode;
  /** May fail: the dialog then stays open and shows nothing. */
  onConfirm: () => Promise<void>;
}

/**
 * A held modifier means the key is another shortcut (Ctrl+Alt+A cycles the
 * autonomy), never a yes or no.
 */
const isPlainLetter = (event: KeyboardEvent, letter: string) =>
  event.key.toLowerCase() === letter && !event.ctrlKey && !event.altKey && !event.metaKey;

/**
 * The frame of both delete confirmations. A and D are taken in the capture
 * phase, before every other key handler; Escape closes through the shell.
 */
export function ConfirmDialog({ tag, title, main, sub, onConfirm }: ConfirmDialogProps) {
  const setModal = useAppStore((s) => s.setModal);
  const latestConfirm = useRef(onConfirm);
  useEffect(() => {
    latestConfirm.current = onConfirm;
  });
  // One delete at a time: a second A while the first runs does nothing.
  const busy = useRef(false);
  const confirm = useCallback(() => {
    if (busy.current) return;
    busy.current = true;
    latestConfirm.current().then(
      () => (busy.current = false),
      () => (busy.current = false),
    );
  }, []);
  const close = () => setModal(null);

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (isPlainLetter(event, 'a')) {
        event.preventDefault();
        event.stopPropagation();
        confirm();
      } else if (isPlainLetter(event, 'd')) {
        event.preventDefault();
        event.stopPropagation();
        setModal(null);
      }
    };
    window.addEventListener('keydown', onKey, true);
    return () => window.removeEventListener('keydown', onKey, true);
  }, [confirm, setModal]);

  return (
    <ModalFrame onClose={close} className="modal confirm" role="dialog" aria-label={title}>
      <div className="lm-head">
        <span className="lm-tag err">{tag}</span>
        <span className="lm-title">{title}</span>
      </div>
      <div className="lm-body">
        <div className="cf-main">{main}</div>
        <div className="cf-sub">{sub}</div>
      </div>
      <div className="lm-foot">
        <span className="spacer" />
        <button type="button" className="btn deny" onClick={confirm}>
          <X size={14} />
          Да, удалить <kbd>A</kbd>
        </button>
        <button type="button" className="btn" onClick={close}>
          Нет <kbd>D</kbd>
        </button>
      </div>
    </ModalFrame>
  );
}
