// A component's own latest-only request (see lib/latest-request): made once
// per mount, with the component's current handlers, and forgotten on unmount,
// so an answer that arrives after the component is gone changes nothing.

import { useEffect, useLayoutEffect, useRef, useState } from 'react';

import { createLatestRequest, type LatestRequest } from '../lib/latest-request';

export interface LatestRequestHandlers<I, O> {
  run: (input: I) => Promise<O>;
  onAnswer: (answer: O) => void;
  onFailure?: (failure: unknown) => void;
}

export function useLatestRequest<I, O>(delayMs: number, handlers: LatestRequestHandlers<I, O>): LatestRequest<I> {
  const current = useRef(handlers);
  useLayoutEffect(() => {
    current.current = handlers;
  });
  const [request] = useState(() =>
    createLatestRequest<I, O>({
      delayMs,
      run: (input) => current.current.run(input),
      onAnswer: (answer) => current.current.onAnswer(answer),
      onFailure: (failure) => current.current.onFailure?.(failure),
    }),
  );
  useEffect(() => () => request.cancel(), [request]);
  return request;
}
