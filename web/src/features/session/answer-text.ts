// The message that resumes a sleeping session after the operator answered
// its question: the answers the question card built, as one line.

import { isRecord } from '../../lib/read-json';

/** "question → answer" for every entry of updatedInput.answers, in order, joined by "; ". */
export function answerPairs(updatedInput: unknown): string {
  if (!isRecord(updatedInput) || !isRecord(updatedInput.answers)) return '';
  return Object.entries(updatedInput.answers)
    .map(([question, answer]) => `${question} → ${typeof answer === 'string' ? answer : String(answer)}`)
    .join('; ');
}

export function answerResumeText(updatedInput: unknown): string {
  return `Ответ оператора на твой вопрос: ${answerPairs(updatedInput)}. Продолжай.`;
}
