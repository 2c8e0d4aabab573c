// A test double of the maker's account service: it takes the place of the
// page's fetch, records every request, and answers from per-route handlers.
// A request to any other address fails loudly (never a network error), so no
// test reaches a real host by mistake. While `offline` is set, every request
// fails the way an unreachable service does in WebKit.

export const FAKE_ACCOUNT_BASE = 'https://account.test/api';

export interface AccountRequest {
  method: string;
  /** The path below the base, e.g. "/v1/me". */
  path: string;
  headers: Record<string, string>;
  body: string | null;
}

export interface AccountAnswer {
  status?: number;
  /** An object or list is sent as JSON; a text is sent as it is. */
  body?: unknown;
}

export type AccountHandler = (request: AccountRequest) => AccountAnswer | Promise<AccountAnswer>;

export interface FakeAccountService {
  readonly base: string;
  readonly requests: AccountRequest[];
  offline: boolean;
  requestsTo(path: string): AccountRequest[];
  answer(method: string, path: string, status: number, body?: unknown): void;
  handle(method: string, path: string, handler: AccountHandler): void;
  uninstall(): void;
}

function headerRecord(headers: HeadersInit | undefined): Record<string, string> {
  const record: Record<string, string> = {};
  new Headers(headers).forEach((value, name) => {
    record[name] = value;
  });
  return record;
}

export function installFakeAccountService(base: string = FAKE_ACCOUNT_BASE): FakeAccountService {
  const requests: AccountRequest[] = [];
  const handlers = new Map<string, AccountHandler>();
  const previousFetch = globalThis.fetch;
  const route = (method: string, path: string) => `${method.toUpperCase()} ${path}`;

  const service: FakeAccountService = {
    base,
    requests,
    offline: false,
    requestsTo: (path) => requests.filter((request) => request.path === path),
    answer: (method, path, status, body) => handlers.set(route(method, path), () => ({ status, body })),
    handle: (method, path, handler) => handlers.set(route(method, path), handler),
    uninstall: () => {
      globalThis.fetch = previousFetch;
    },
  };

  globalThis.fetch = async (input: RequestInfo | URL, init?: RequestInit): Promise<Response> => {
    const url = typeof input === 'string' ? input : input instanceof URL ? input.href : input.url;
    if (!url.startsWith(`${base}/`)) throw new Error(`fake account service: no such host for ${url}`);
    const request: AccountRequest = {
      method: (init?.method ?? 'GET').toUpperCase(),
      path: url.slice(base.length),
      headers: headerRecord(init?.headers),
      body: typeof init?.body === 'string' ? init.body : null,
    };
    requests.push(request);
    await Promise.resolve();
    if (service.offline) throw new TypeError('Load failed');
    const handler = handlers.get(route(request.method, request.path));
    if (!handler) throw new Error(`fake account service: no answer for ${request.method} ${request.path}`);
    const answer = await handler(request);
    const body =
      typeof answer.body === 'string' || answer.body === undefined
        ? (answer.body ?? '')
        : JSON.stringify(answer.body);
    return new Response(body, {
      status: answer.status ?? 200,
      headers: { 'content-type': 'application/json' },
    });
  };

  return service;
}
