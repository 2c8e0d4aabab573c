// The Linear method dialog: one method session from set-up through review to
// the apply report. While the proposal is written to Linear the dialog cannot
// be closed, neither from itself nor through the shell.

import { useEffect, useRef } from 'react';

import { APPLY_IN_PROGRESS_NOTICE } from '../shell/key-dispatcher';
import { ModalFrame } from '../shell/modal-frame';
import { useModalLock } from '../shell/shell-keys-context';
import { useAppStore } from '../../store/app-store';
import { fixesOutline } from '../method-editors/fixes-outline';
import { MethodBody } from './method-body';
import { MethodFoot } from './method-foot';
import { MethodGates } from './method-gates';
import { MethodHead } from './method-head';
import { useMethodDialog } from './use-method-dialog';

export interface LinearMethodModalProps {
  method: string;
  seed?: string;
}

export function LinearMethodModal({ method, seed }: LinearMethodModalProps) {
  const setModal = useAppStore((s) => s.setModal);
  const pushToast = useAppStore((s) => s.pushToast);
  const dialog = useMethodDialog(method, seed);
  const { state } = dialog;
  const applying = state.stage === 'applying';
  useModalLock(applying);

  // Ahead of every other key handler, for the dialog's whole life: Escape
  // while applying is kept from the shell, which would close the dialog.
  const applyingNow = useRef(applying);
  useEffect(() => {
    applyingNow.current = applying;
  }, [applying]);
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== 'Escape' || !applyingNow.current) return;
      event.preventDefault();
      event.stopPropagation();
      pushToast(APPLY_IN_PROGRESS_NOTICE.title, APPLY_IN_PROGRESS_NOTICE.body);
    };
    window.addEventListener('keydown', onKey, true);
    return () => window.removeEventListener('keydown', onKey, true);
  }, [pushToast]);

  const close = () => {
    if (!applying) setModal(null);
  };
  const planFixes = () => {
    if (state.hunt === null) return;
    setModal({ kind: 'linear', method: 'plan', seed: fixesOutline(state.hunt, state.target) });
  };

  return (
    <ModalFrame
      onClose={close}
      className="modal wide lm3"
      role="dialog"
      aria-label="Linear-метод"
      data-stage={state.stage}
    >
      <MethodHead state={state} />
      <div className="lm-body lm3-body">
        {state.error !== null && <div className="lm3-err">{state.error}</div>}
        <MethodGates sessionKey={state.key} onError={dialog.setError} />
        <MethodBody dialog={dialog} />
      </div>
      <MethodFoot dialog={dialog} onClose={close} onPlanFixes={planFixes} />
    </ModalFrame>
  );
}
