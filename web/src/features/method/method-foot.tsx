// The dialog's footer: the note, then the buttons of the stage.

import { Check, ListTree, LoaderCircle, Play } from 'lucide-react';
import type { ReactNode } from 'react';

import { footerNote } from './footer-note';
import type { MethodDialog } from './use-method-dialog';

export interface MethodFootProps {
  dialog: MethodDialog;
  onClose: () => void;
  onPlanFixes: () => void;
}

function Primary({ icon, disabled, onClick, children }: {
  icon: ReactNode;
  disabled?: boolean;
  onClick?: () => void;
  children: ReactNode;
}) {
  return (
    <button type="button" className="btn primary" disabled={disabled} onClick={onClick}>
      {icon} {children}
    </button>
  );
}

function Buttons({ dialog, onClose, onPlanFixes }: MethodFootProps) {
  const { state, ended } = dialog;
  const cancel = (
    <button type="button" className="btn ghost" onClick={onClose}>
      Отмена
    </button>
  );
  const check = <Check size={14} />;
  switch (state.stage) {
    case 'setup':
      return (
        <>
          {cancel}
          <Primary icon={<Play size={14} />} disabled={state.target.trim() === ''} onClick={dialog.begin}>
            Запустить <kbd>⌘↵</kbd>
          </Primary>
        </>
      );
    case 'drafting':
    case 'draft':
      return (
        <>
          {cancel}
          <Primary icon={check} disabled={state.stage !== 'draft' || ended} onClick={dialog.apply}>
            Apply в Linear
          </Primary>
        </>
      );
    case 'applying':
      return (
        <Primary icon={<LoaderCircle size={14} className="lm3-spin" />} disabled>
          Применяю…
        </Primary>
      );
    case 'hunt':
      return (
        <>
          <button type="button" className="btn ghost" onClick={onClose}>
            Закрыть
          </button>
          <Primary
            icon={<ListTree size={14} />}
            disabled={(state.hunt?.findings.length ?? 0) === 0}
            onClick={onPlanFixes}
          >
            Спланировать фиксы
          </Primary>
        </>
      );
    case 'triage': {
      const accepted = (state.rows ?? []).some((row) => row.decision === 'accept');
      return (
        <>
          {cancel}
          <Primary icon={check} disabled={!accepted || ended} onClick={dialog.apply}>
            Применить решения
          </Primary>
        </>
      );
    }
    case 'schedule':
      return (
        <>
          {cancel}
          <Primary icon={check} disabled={ended} onClick={dialog.apply}>
            Применить расписание
          </Primary>
        </>
      );
    case 'report': {
      const failed = (state.report?.ops ?? []).some((op) => op.status === 'failed');
      return (
        <>
          {failed && (
            <button type="button" className="btn" onClick={dialog.backToReview}>
              Назад к черновику
            </button>
          )}
          <Primary icon={check} onClick={onClose}>
            Готово
          </Primary>
        </>
      );
    }
  }
}

export function MethodFoot(props: MethodFootProps) {
  return (
    <div className="lm-foot">
      <span className="note">{footerNote(props.dialog.state)}</span>
      <span className="spacer" />
      <Buttons {...props} />
    </div>
  );
}
