import { describe, expect, it } from 'vitest';

import {
  allAnswered,
  answeredInput,
  answerOf,
  chooseOption,
  currentQuestion,
  emptyDraft,
  readQuestions,
  typeOwn,
  type Question,
} from './question-model';

const single: Question = {
  question: 'Какой порт?',
  header: 'Порт',
  multiSelect: false,
  options: [{ label: '8080' }, { label: '9090', description: 'запасной' }, { label: '' }],
};
const multi: Question = {
  question: 'Какие тесты?',
  header: '',
  multiSelect: true,
  options: [{ label: 'unit' }, { label: 'e2e' }, { label: 'bench' }],
};

describe('readQuestions', () => {
  it('reads what it can and skips the rest', () => {
    const input = {
      questions: [
        { question: 'Какой порт?', header: 'Порт', options: [{ label: '8080' }, { label: '9090', description: 'запасной' }, { label: '' }] },
        { question: 'Какие тесты?', multiSelect: true, options: [{ label: 'unit' }, { label: 'e2e' }, { label: 'bench' }] },
        { question: 'Без вариантов', options: [] },
        { question: '', options: [{ label: 'x' }] },
        { question: 'Кривые варианты', options: [{ label: 3 }, 'a', null] },
        'not an object',
        { question: 'Почти multi', multiSelect: 'true', options: [{ label: 'y', description: 5 }] },
      ],
    };
    expect(readQuestions(input)).toEqual([
      single,
      multi,
      { question: 'Почти multi', header: '', multiSelect: false, options: [{ label: 'y' }] },
    ]);
  });

  it.each([null, 'text', [], { questions: 'no list' }, {}])('%j gives no questions', (input) => {
    expect(readQuestions(input)).toEqual([]);
  });
});

describe('answers', () => {
  const questions = [single, multi];

  it('single choice: an own text wins and clears the choice; choosing again clears the own text', () => {
    let draft = chooseOption(questions, emptyDraft(2), 0, 1);
    expect(answerOf(single, draft, 0)).toBe('9090');
    draft = typeOwn(questions, draft, 0, '  7070 ');
    expect(draft.chosen[0]).toEqual([]);
    expect(answerOf(single, draft, 0)).toBe('7070');
    draft = chooseOption(questions, draft, 0, 0);
    expect(draft.own[0]).toBe('');
    expect(answerOf(single, draft, 0)).toBe('8080');
    // A blank own text keeps the choice.
    expect(typeOwn(questions, draft, 0, '   ').chosen[0]).toEqual([0]);
  });

  it('multiple choice: labels in the order chosen, then the own text', () => {
    let draft = chooseOption(questions, emptyDraft(2), 1, 2);
    draft = chooseOption(questions, draft, 1, 0);
    draft = typeOwn(questions, draft, 1, ' lint ');
    expect(answerOf(multi, draft, 1)).toBe('bench, unit, lint');
    draft = chooseOption(questions, draft, 1, 2);
    expect(answerOf(multi, draft, 1)).toBe('unit, lint');
  });

  it('an empty label answers nothing', () => {
    expect(answerOf(single, chooseOption(questions, emptyDraft(2), 0, 2), 0)).toBe('');
  });

  it('the current question is the first unanswered one, then the last', () => {
    let draft = emptyDraft(2);
    expect([currentQuestion(questions, draft), allAnswered(questions, draft)]).toEqual([0, false]);
    draft = chooseOption(questions, draft, 1, 0);
    expect([currentQuestion(questions, draft), allAnswered(questions, draft)]).toEqual([0, false]);
    draft = chooseOption(questions, draft, 0, 0);
    expect([currentQuestion(questions, draft), allAnswered(questions, draft)]).toEqual([1, true]);
  });

  it('the updated input keeps the gate input and replaces its answers', () => {
    let draft = chooseOption(questions, emptyDraft(2), 0, 0);
    draft = chooseOption(questions, draft, 1, 1);
    const input = { questions: ['…'], answers: { old: 'x' }, extra: 1 };
    expect(answeredInput(input, questions, draft)).toEqual({
      questions: ['…'],
      extra: 1,
      answers: { 'Какой порт?': '8080', 'Какие тесты?': 'e2e' },
    });
    expect(answeredInput('not an object', [single], draft)).toEqual({ answers: { 'Какой порт?': '8080' } });
  });

  it('a later question with the same text replaces the earlier answer', () => {
    const twice = [single, { ...single, options: [{ label: 'другой' }] }];
    const draft = chooseOption(twice, chooseOption(twice, emptyDraft(2), 0, 0), 1, 0);
    expect(answeredInput({}, twice, draft)).toEqual({ answers: { 'Какой порт?': 'другой' } });
  });
});
