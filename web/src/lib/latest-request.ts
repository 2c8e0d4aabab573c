// A request made a short pause after the last change of its input, whose
// answer counts only while it is the answer to the newest input: callers that
// fire on typing (folder completion, issue lookup) would otherwise show the
// answer of an older text that arrived late.

export interface LatestRequestOptions<I, O> {
  delayMs: number;
  run: (input: I) => Promise<O>;
  onAnswer: (answer: O) => void;
  /** A failed request of the newest input; without it a failure is dropped. */
  onFailure?: (failure: unknown) => void;
}

export interface LatestRequest<I> {
  /** Forgets any earlier input and asks for this one after the pause. */
  request(input: I): void;
  /** Forgets the pending input and any answer still to come. */
  cancel(): void;
}

export function createLatestRequest<I, O>(options: LatestRequestOptions<I, O>): LatestRequest<I> {
  let generation = 0;
  let timer: ReturnType<typeof setTimeout> | null = null;

  const cancel = () => {
    generation += 1;
    if (timer !== null) clearTimeout(timer);
    timer = null;
  };

  return {
    request(input) {
      cancel();
      const mine = generation;
      timer = setTimeout(() => {
        timer = null;
        let answer: Promise<O>;
        try {
          answer = options.run(input);
        } catch (failure) {
          answer = Promise.reject(failure);
        }
        answer.then(
          (value) => {
            if (mine === generation) options.onAnswer(value);
          },
          (failure: unknown) => {
            if (mine === generation) options.onFailure?.(failure);
          },
        );
      }, options.delayMs);
    },
    cancel,
  };
}
