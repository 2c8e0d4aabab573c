// A scripted JSON server on 127.0.0.1 that stands in for an outside service
// (the account service, Linear's GraphQL endpoint, an update server). It
// records every request, answers with CORS for the page's origin (preflights
// included) and never reaches anything else.
//
//   const linear = await startStandIn();
//   linear.answer('POST /graphql', (request) => ({ json: { data: { viewer: { id: 'u1' } } } }));
//   linear.answerOnce('POST /graphql', { status: 500, json: { errors: [] } });
//   ... linear.url('/graphql') ... linear.requests ...
//   await linear.close();
import { createServer } from 'node:http';

export const PAGE_ORIGIN = 'kelm://localhost';

const ALLOWED_METHODS = 'GET, POST, PUT, PATCH, DELETE, OPTIONS';

function routeOf(method, path) {
  return `${method.toUpperCase()} ${path}`;
}

function parseBody(text, contentType) {
  if (!text) return undefined;
  if (contentType?.includes('application/x-www-form-urlencoded')) {
    return Object.fromEntries(new URLSearchParams(text));
  }
  try {
    return JSON.parse(text);
  } catch {
    return undefined;
  }
}

/**
 * Starts the stand-in. Answers are given per route, "METHOD /path" (the
 * query is not part of the route): a response object or a function of the
 * recorded request that returns one (or a promise of one). A response is
 * {status = 200, json, text, headers, delayMs}. Once-answers of a route are
 * used first, in order; then its standing answer; an unanswered route gets
 * 404 with {"error": "stand-in: no answer for METHOD /path"}.
 */
export async function startStandIn({ origin = PAGE_ORIGIN } = {}) {
  const standing = new Map();
  const once = new Map();
  const requests = [];
  const waiters = new Set();

  function next(route) {
    const queued = once.get(route);
    if (queued?.length) return queued.shift();
    return standing.get(route);
  }

  function corsHeaders(request) {
    return {
      'Access-Control-Allow-Origin': origin,
      'Access-Control-Allow-Methods': ALLOWED_METHODS,
      'Access-Control-Allow-Headers': request.headers['access-control-request-headers'] ?? '*',
      'Access-Control-Max-Age': '600',
      Vary: 'Origin',
    };
  }

  async function respond(request, response, recorded) {
    if (recorded.preflight) {
      response.writeHead(204, corsHeaders(request)).end();
      return;
    }
    let answer = next(recorded.route);
    if (typeof answer === 'function') answer = await answer(recorded);
    if (!answer) {
      answer = { status: 404, json: { error: `stand-in: no answer for ${recorded.route}` } };
    }
    if (answer.delayMs) await new Promise((resolve) => setTimeout(resolve, answer.delayMs));
    const isJson = answer.text === undefined;
    const body = isJson ? JSON.stringify(answer.json ?? null) : String(answer.text);
    response.writeHead(answer.status ?? 200, {
      'Content-Type': isJson ? 'application/json' : 'text/plain; charset=utf-8',
      ...corsHeaders(request),
      ...answer.headers,
    });
    response.end(body);
  }

  const server = createServer((request, response) => {
    const chunks = [];
    request.on('data', (chunk) => chunks.push(chunk));
    request.on('end', () => {
      const url = new URL(request.url, 'http://127.0.0.1');
      const text = Buffer.concat(chunks).toString('utf8');
      const recorded = {
        method: request.method,
        path: url.pathname,
        query: Object.fromEntries(url.searchParams),
        route: routeOf(request.method, url.pathname),
        headers: request.headers,
        origin: request.headers.origin,
        preflight: request.method === 'OPTIONS' && 'access-control-request-method' in request.headers,
        text,
        body: parseBody(text, request.headers['content-type']),
      };
      requests.push(recorded);
      for (const waiter of waiters) waiter();
      respond(request, response, recorded).catch((error) => {
        if (!response.headersSent) response.writeHead(500, corsHeaders(request));
        response.end(JSON.stringify({ error: `stand-in: ${error.message}` }));
      });
    });
  });
  await new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(0, '127.0.0.1', resolve);
  });
  const { port } = server.address();

  return {
    port,
    origin,
    /** Every request so far (preflights too, marked preflight: true), oldest first. */
    requests,
    url: (path = '/') => `http://127.0.0.1:${port}${path}`,
    answer(route, response) {
      standing.set(route, response);
    },
    answerOnce(route, ...responses) {
      if (!once.has(route)) once.set(route, []);
      once.get(route).push(...responses);
    },
    /** The requests of a route that are not preflights. */
    requestsTo(route) {
      return requests.filter((r) => r.route === route && !r.preflight);
    },
    /** Resolves once `predicate(requests)` holds; rejects after the time-out. */
    waitFor(predicate, timeoutMs = 15_000) {
      return new Promise((resolve, reject) => {
        let timer = null;
        const check = () => {
          if (!predicate(requests)) return;
          waiters.delete(check);
          clearTimeout(timer);
          resolve(requests);
        };
        timer = setTimeout(() => {
          waiters.delete(check);
          reject(new Error(`stand-in: the awaited requests did not come in ${timeoutMs} ms`));
        }, timeoutMs);
        waiters.add(check);
        check();
      });
    },
    close() {
      server.closeAllConnections();
      return new Promise((resolve) => server.close(() => resolve()));
    },
  };
}
