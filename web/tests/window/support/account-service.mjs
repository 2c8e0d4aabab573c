// A stand-in of the Dravo account service for the sign-in: the authorize
// address (answered with the redirect a real browser would follow back to
// the program's loopback callback), the token exchange with its PKCE check,
// the profile, refresh and sign-out. Tokens it issued are the only ones it
// accepts. Runs on a sandbox stand-in, so it is closed with the sandbox.
import { createHash } from 'node:crypto';

/** The user the stand-in signs in unless a check gives another. */
export const WINDOW_USER = {
  id: 'u-window',
  email: 'operator@example.test',
  display_name: 'Оператор Окна',
};

const HOUR_MS = 3_600_000;

function s256(verifier) {
  return createHash('sha256').update(verifier).digest('base64url');
}

/**
 * Starts the service on `sandbox.standIn()`. `baseUrl` is what
 * KELM_SIGN_IN_BASE_URL takes; `issue()` makes a session (tokens and user)
 * it accepts, for a start that is already signed in.
 */
export async function startAccountService(sandbox, { user = WINDOW_USER } = {}) {
  const service = await sandbox.standIn();
  const grants = new Map(); // code -> what the authorize request asked for
  const accessTokens = new Set();
  const refreshTokens = new Set();
  let issued = 0;

  const issue = () => {
    issued += 1;
    const tokens = {
      access_token: `access-${issued}`,
      refresh_token: `refresh-${issued}`,
      expires_at: new Date(Date.now() + HOUR_MS).toISOString(),
      user,
    };
    accessTokens.add(tokens.access_token);
    refreshTokens.add(tokens.refresh_token);
    return tokens;
  };
  const refused = (status, error, description) => ({ status, json: { error, error_description: description } });

  service.answer('GET /api/oauth/authorize', (request) => {
    const { redirect_uri: redirectUri, state, code_challenge: challenge, client_id: clientId } = request.query;
    const code = `code-${grants.size + 1}-${Date.now()}`;
    grants.set(code, { redirectUri, challenge, clientId });
    const back = new URL(redirectUri);
    back.searchParams.set('code', code);
    back.searchParams.set('state', state);
    return { status: 302, headers: { Location: back.href }, text: '' };
  });
  service.answer('POST /api/oauth/token', (request) => {
    const form = request.body ?? {};
    const grant = grants.get(form.code);
    if (!grant || form.grant_type !== 'authorization_code') {
      return refused(400, 'invalid_grant', 'unknown code');
    }
    grants.delete(form.code);
    if (form.redirect_uri !== grant.redirectUri || form.client_id !== grant.clientId) {
      return refused(400, 'invalid_grant', 'redirect_uri or client_id differs from the authorize request');
    }
    if (s256(form.code_verifier ?? '') !== grant.challenge) {
      return refused(400, 'invalid_grant', 'PKCE verification failed');
    }
    return { json: issue() };
  });
  service.answer('GET /api/v1/me', (request) => {
    const token = (request.headers.authorization ?? '').replace(/^Bearer /, '');
    return accessTokens.has(token) ? { json: { user } } : refused(401, 'unauthorized', 'bad token');
  });
  service.answer('POST /api/v1/auth/refresh', (request) => {
    const token = request.body?.refresh_token;
    if (!refreshTokens.has(token)) return refused(401, 'unauthorized', 'bad refresh token');
    refreshTokens.delete(token);
    return { json: issue() };
  });
  service.answer('POST /api/v1/auth/logout', (request) => {
    refreshTokens.delete(request.body?.refresh_token);
    return { status: 204, text: '' };
  });

  return { service, user, baseUrl: service.url(), issue };
}

/**
 * The operator's browser: opens the authorize address and follows its
 * redirect to the program's loopback callback. Resolves with the last page.
 */
export async function browserFollows(address) {
  const response = await fetch(address, { redirect: 'follow', signal: AbortSignal.timeout(15_000) });
  return { status: response.status, url: response.url, text: await response.text() };
}
