import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { createLatestRequest } from './latest-request';

interface Pending {
  input: string;
  resolve(answer: string): void;
  reject(failure: string): void;
}

let pending: Pending[];
let answers: string[];
let failures: unknown[];

function makeRequest() {
  return createLatestRequest<string, string>({
    delayMs: 120,
    run: (input) =>
      new Promise((resolve, reject) => {
        pending.push({ input, resolve, reject });
      }),
    onAnswer: (answer) => answers.push(answer),
    onFailure: (failure) => failures.push(failure),
  });
}

const flush = () => vi.advanceTimersByTimeAsync(0);

beforeEach(() => {
  vi.useFakeTimers();
  pending = [];
  answers = [];
  failures = [];
});

afterEach(() => vi.useRealTimers());

describe('a request made after a pause, answered only for the newest input', () => {
  it('asks once, the pause after the last change', async () => {
    const request = makeRequest();
    request.request('/s');
    await vi.advanceTimersByTimeAsync(100);
    request.request('/sr');
    await vi.advanceTimersByTimeAsync(119);
    expect(pending).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(pending.map((p) => p.input)).toEqual(['/sr']);
    pending[0]?.resolve('answer of /sr');
    await flush();
    expect(answers).toEqual(['answer of /sr']);
  });

  it.each([
    ['answers', 'resolve'],
    ['failures', 'reject'],
  ] as const)('drops stale %s: an older input answered after a newer change', async (_, settle) => {
    const request = makeRequest();
    request.request('59');
    await vi.advanceTimersByTimeAsync(120);
    request.request('590');
    await vi.advanceTimersByTimeAsync(120);
    expect(pending.map((p) => p.input)).toEqual(['59', '590']);
    pending[0]?.[settle]('late, for 59');
    await flush();
    expect(answers).toEqual([]);
    expect(failures).toEqual([]);
    pending[1]?.[settle]('for 590');
    await flush();
    expect([...answers, ...failures]).toEqual(['for 590']);
  });

  it('after cancel nothing is asked and no answer in flight counts', async () => {
    const request = makeRequest();
    request.request('a');
    await vi.advanceTimersByTimeAsync(120);
    request.request('b');
    request.cancel();
    await vi.advanceTimersByTimeAsync(500);
    expect(pending.map((p) => p.input)).toEqual(['a']);
    pending[0]?.resolve('for a');
    await flush();
    expect(answers).toEqual([]);
  });

  it('a run that throws counts as a failure of that input', async () => {
    const request = createLatestRequest<string, string>({
      delayMs: 10,
      run: () => {
        throw 'no bridge';
      },
      onAnswer: (answer) => answers.push(answer),
      onFailure: (failure) => failures.push(failure),
    });
    request.request('x');
    await vi.advanceTimersByTimeAsync(10);
    expect(failures).toEqual(['no bridge']);
  });
});
