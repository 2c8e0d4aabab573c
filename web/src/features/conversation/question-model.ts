// The agent's questions (the input of an AskUserQuestion gate) and the
// operator's answers to them: choices, own texts and the input handed back.

export interface QuestionOption {
  label: string;
  description?: string;
}

export interface Question {
  question: string;
  header: string;
  multiSelect: boolean;
  options: QuestionOption[];
}

/** The operator's work on one card: per question, choices in order and own text. */
export interface AnswerDraft {
  chosen: number[][];
  own: string[];
}

const isObject = (value: unknown): value is Record<string, unknown> =>
  typeof value === 'object' && value !== null && !Array.isArray(value);

const textOf = (value: unknown) => (typeof value === 'string' ? value : '');

function readOption(entry: unknown): QuestionOption | null {
  if (!isObject(entry) || typeof entry.label !== 'string') return null;
  return typeof entry.description === 'string'
    ? { label: entry.label, description: entry.description }
    : { label: entry.label };
}

/** The readable questions of a gate's input; none when it has no list. */
export function readQuestions(input: unknown): Question[] {
  if (!isObject(input) || !Array.isArray(input.questions)) return [];
  const questions: Question[] = [];
  for (const entry of input.questions) {
    if (!isObject(entry)) continue;
    const question = textOf(entry.question);
    const options = (Array.isArray(entry.options) ? entry.options : [])
      .map(readOption)
      .filter((option): option is QuestionOption => option !== null);
    if (question === '' || options.length === 0) continue;
    questions.push({ question, header: textOf(entry.header), multiSelect: entry.multiSelect === true, options });
  }
  return questions;
}

export function emptyDraft(count: number): AnswerDraft {
  return { chosen: Array.from({ length: count }, () => []), own: Array.from({ length: count }, () => '') };
}

/** The answer of question `index` as the agent receives it. */
export function answerOf(question: Question, draft: AnswerDraft, index: number): string {
  const labels = (draft.chosen[index] ?? [])
    .map((option) => question.options[option]?.label ?? '')
    .filter((label) => label !== '');
  const own = (draft.own[index] ?? '').trim();
  if (question.multiSelect) return (own === '' ? labels : [...labels, own]).join(', ');
  return own !== '' ? own : (labels[0] ?? '');
}

export function allAnswered(questions: readonly Question[], draft: AnswerDraft): boolean {
  return questions.every((question, index) => answerOf(question, draft, index) !== '');
}

/** The first unanswered question, or the last one when all are answered. */
export function currentQuestion(questions: readonly Question[], draft: AnswerDraft): number {
  const open = questions.findIndex((question, index) => answerOf(question, draft, index) === '');
  return open === -1 ? questions.length - 1 : open;
}

/** The first unanswered question, -1 when all are answered. */
export function firstUnanswered(questions: readonly Question[], draft: AnswerDraft): number {
  return questions.findIndex((question, index) => answerOf(question, draft, index) === '');
}

function replaceAt<T>(list: readonly T[], index: number, value: T): T[] {
  return list.map((old, at) => (at === index ? value : old));
}

export function chooseOption(questions: readonly Question[], draft: AnswerDraft, index: number, option: number): AnswerDraft {
  const question = questions[index];
  if (question === undefined) return draft;
  const chosen = draft.chosen[index] ?? [];
  if (question.multiSelect) {
    const next = chosen.includes(option) ? chosen.filter((o) => o !== option) : [...chosen, option];
    return { ...draft, chosen: replaceAt(draft.chosen, index, next) };
  }
  return { chosen: replaceAt(draft.chosen, index, [option]), own: replaceAt(draft.own, index, '') };
}

export function typeOwn(questions: readonly Question[], draft: AnswerDraft, index: number, text: string): AnswerDraft {
  const question = questions[index];
  if (question === undefined) return draft;
  const own = replaceAt(draft.own, index, text);
  const clears = !question.multiSelect && text.trim() !== '';
  return { chosen: clears ? replaceAt(draft.chosen, index, []) : draft.chosen, own };
}

/** The gate's input with the answers added: question text to answer. */
export function answeredInput(
  input: unknown,
  questions: readonly Question[],
  draft: AnswerDraft,
): Record<string, unknown> {
  const answers: Record<string, string> = {};
  questions.forEach((question, index) => {
    // A later question with the same text replaces the earlier one's answer.
    answers[question.question] = answerOf(question, draft, index);
  });
  return { ...(isObject(input) ? input : {}), answers };
}
