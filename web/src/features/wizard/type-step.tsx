// Step 2: the session type, chosen with 1–4, the arrows or a click.

import { Zap } from 'lucide-react';
import type { KeyboardEvent, Ref } from 'react';

import { sessionTypes, type WizardSessionType } from './session-types';
import { Cap, StepQuestion, StepTip } from './wizard-parts';

export interface TypeStepProps {
  gridRef: Ref<HTMLDivElement>;
  typeId: WizardSessionType;
  onType: (id: WizardSessionType) => void;
  onNext: () => void;
}

export function TypeStep({ gridRef, typeId, onType, onNext }: TypeStepProps) {
  const position = sessionTypes.findIndex((type) => type.id === typeId);
  const choose = (index: number) => {
    const type = sessionTypes[Math.max(0, Math.min(index, sessionTypes.length - 1))];
    if (type !== undefined) onType(type.id);
  };

  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    const digit = Number(event.key);
    if (event.key.length === 1 && digit >= 1 && digit <= sessionTypes.length) {
      choose(digit - 1);
    } else if (event.key === 'ArrowRight' || event.key === 'ArrowDown') {
      event.preventDefault();
      choose(position + 1);
    } else if (event.key === 'ArrowLeft' || event.key === 'ArrowUp') {
      event.preventDefault();
      choose(position - 1);
    } else if (event.key === 'Enter') {
      event.preventDefault();
      onNext();
    }
  };

  return (
    <div className="cv-step">
      <StepQuestion icon={<Zap size={14} />}>Тип сессии</StepQuestion>
      <div
        ref={gridRef}
        className="cv-typegrid"
        role="radiogroup"
        aria-label="Тип сессии"
        tabIndex={0}
        onKeyDown={onKeyDown}
      >
        {sessionTypes.map((type, index) => (
          <div
            key={type.id}
            className={`cv-typecard${type.id === typeId ? ' on' : ''}`}
            role="radio"
            aria-checked={type.id === typeId}
            onClick={() => onType(type.id)}
          >
            <span className="cv-typecard-k">
              <Cap>{index + 1}</Cap>
            </span>
            <span className="cv-typecard-l">{type.label}</span>
            <span className="cv-typecard-h">{type.hint}</span>
          </div>
        ))}
      </div>
      <StepTip>
        <Cap>1–4</Cap>/<Cap>↑↓</Cap> выбрать · <Cap>↩</Cap> дальше
      </StepTip>
    </div>
  );
}
