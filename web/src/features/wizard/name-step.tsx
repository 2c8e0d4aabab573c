// Step 3: an optional name; empty means the target's or the folder's name.

import { FileText } from 'lucide-react';
import type { KeyboardEvent, Ref } from 'react';

import { Cap, StepQuestion, StepTip } from './wizard-parts';

export interface NameStepProps {
  inputRef: Ref<HTMLInputElement>;
  name: string;
  /** The chosen target's name, shown as the placeholder. */
  targetName: string | null;
  /** A type without target step: Enter creates. */
  createsHere: boolean;
  onName: (text: string) => void;
  onEnter: () => void;
}

export function NameStep({ inputRef, name, targetName, createsHere, onName, onEnter }: NameStepProps) {
  const onKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key !== 'Enter') return;
    event.preventDefault();
    onEnter();
  };

  return (
    <div className="cv-step">
      <StepQuestion icon={<FileText size={14} />}>
        Имя сессии <span className="cv-opt">необязательно</span>
      </StepQuestion>
      <input
        ref={inputRef}
        className="cv-input"
        aria-label="Имя сессии"
        placeholder={targetName ?? 'коротко о задаче…'}
        value={name}
        onChange={(event) => onName(event.target.value)}
        onKeyDown={onKeyDown}
      />
      <StepTip>
        <Cap>↩</Cap> {createsHere ? 'создать' : 'к выбору цели'} · пусто = имя из цели
      </StepTip>
    </div>
  );
}
