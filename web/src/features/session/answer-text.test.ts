import { describe, expect, it } from 'vitest';

import { answerPairs, answerResumeText } from './answer-text';

describe('answer pairs', () => {
  it.each([
    [{ questions: [], answers: { 'Какая база?': 'Postgres', 'Тесты?': 'да, unit, e2e' } }, 'Какая база? → Postgres; Тесты? → да, unit, e2e'],
    [{ answers: {} }, ''],
    [{ questions: [] }, ''],
    [{ answers: ['не объект'] }, ''],
    [null, ''],
    ['text', ''],
  ])('%j gives %j', (input, pairs) => {
    expect(answerPairs(input)).toBe(pairs);
  });

  it('wraps the pairs into the resume message', () => {
    expect(answerResumeText({ answers: { 'Куда?': 'main' } })).toBe('Ответ оператора на твой вопрос: Куда? → main. Продолжай.');
    expect(answerResumeText({})).toBe('Ответ оператора на твой вопрос: . Продолжай.');
  });
});
