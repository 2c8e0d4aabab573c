import { LoaderCircle } from 'lucide-react';

import type { DialogState } from './dialog-state';
import { methodLabel } from './method-stage';

const WORKING_TEXT: Readonly<Record<string, string>> = {
  hunt: 'headless claude · охота',
  triage: 'headless claude · читаю очередь Triage',
  schedule: 'headless claude · читаю инициативу и зависимости',
  plan: 'headless claude · ресерч и черновик',
};

function statusText(state: DialogState): string | null {
  if (state.stage === 'applying') return 'Apply · запись в Linear';
  if (state.stage === 'drafting') return WORKING_TEXT[state.method] ?? WORKING_TEXT.plan ?? null;
  return null;
}

export function MethodHead({ state }: { state: DialogState }) {
  const label = methodLabel(state.method);
  const title = state.draft?.title || state.target || label;
  const working = statusText(state);
  return (
    <div className="lm-head">
      <span className="lm-tag">Linear-метод · {label}</span>
      <span className="lm-title">{title}</span>
      {working !== null && (
        <span className="lm3-status">
          <LoaderCircle size={13} className="lm3-spin" /> {working}
        </span>
      )}
      {state.stage === 'hunt' && <span className="lm3-dim">read-only · в Linear ничего не пишется</span>}
      {state.stage === 'draft' && <span className="lm3-dim">черновик · ничего не записано</span>}
    </div>
  );
}
