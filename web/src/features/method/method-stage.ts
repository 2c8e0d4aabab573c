// The stages of the method dialog and the words it shows for each method.

export type Stage = 'setup' | 'drafting' | 'draft' | 'hunt' | 'triage' | 'schedule' | 'applying' | 'report';

/** The stages in which the operator reviews a proposal. */
export type ReviewStage = 'draft' | 'hunt' | 'triage' | 'schedule';

/** The stages an Apply can start from. */
export type ApplyStage = 'draft' | 'triage' | 'schedule';

export const METHOD_LABELS: Readonly<Record<string, string>> = {
  plan: 'Plan',
  triage: 'Triage',
  hunt: 'Hunt',
  schedule: 'Schedule',
};

export function methodLabel(method: string): string {
  return METHOD_LABELS[method] ?? method;
}

/** Where a method's proposal is reviewed; an unknown method reviews a draft. */
export function reviewStageOf(method: string): ReviewStage {
  if (method === 'triage' || method === 'hunt' || method === 'schedule') return method;
  return 'draft';
}

export function isApplyStage(stage: Stage): stage is ApplyStage {
  return stage === 'draft' || stage === 'triage' || stage === 'schedule';
}
