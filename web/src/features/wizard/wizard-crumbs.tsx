// The crumbs over the steps: where the wizard is and what was chosen so far.

import { Folder } from 'lucide-react';
import type { ReactNode } from 'react';

import { keepFocus } from './wizard-parts';
import type { WizardStep } from './wizard-steps';

export interface WizardCrumbsProps {
  steps: readonly WizardStep[];
  shownIndex: number;
  folderName: string;
  typeLabel: string;
  name: string;
  /** The chosen target's key, else its name; null without a target. */
  targetLabel: string | null;
  onStep: (index: number) => void;
}

interface Crumb {
  step: WizardStep;
  lit: boolean;
  content: ReactNode;
}

export function WizardCrumbs(props: WizardCrumbsProps) {
  const { steps, shownIndex } = props;
  const reached = (step: WizardStep) => shownIndex >= steps.indexOf(step) && steps.includes(step);
  const crumbs: Crumb[] = [
    {
      step: 'folder',
      lit: true,
      content: (
        <>
          <Folder size={12} />
          {props.folderName}
        </>
      ),
    },
    { step: 'type', lit: reached('type'), content: props.typeLabel },
    { step: 'name', lit: reached('name') && props.name !== '', content: props.name || 'имя' },
  ];
  if (props.targetLabel !== null) crumbs.push({ step: 'target', lit: true, content: props.targetLabel });

  return (
    <div className="cv-crumbs">
      {crumbs.map((crumb) => {
        const classes = ['cv-crumb'];
        if (crumb.lit) classes.push('on');
        if (steps[shownIndex] === crumb.step) classes.push('cur');
        return (
          <button
            key={crumb.step}
            type="button"
            className={classes.join(' ')}
            onMouseDown={keepFocus}
            onClick={() => {
              const index = steps.indexOf(crumb.step);
              if (index !== -1) props.onStep(index);
            }}
          >
            {crumb.content}
          </button>
        );
      })}
      <span className="cv-crumb-dots" aria-hidden="true">
        {steps.map((step, index) => (
          <span key={step} className={index === shownIndex ? 'on' : index < shownIndex ? 'done' : undefined} />
        ))}
      </span>
    </div>
  );
}
