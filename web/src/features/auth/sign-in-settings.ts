// The sign-in settings, handed to the page by the program: it serves them as
// kelm://localhost/settings.json, read from its environment at start-up, so
// one binary can be pointed at another account service. The defaults below
// are the program's own; the page falls back on them only when the file
// cannot be read (a plain browser or a development server).

export interface SignInSettings {
  /** Base address of the account service; `readSignInSettings` normalises it. */
  SIGN_IN_BASE_URL: string;
  /** The web UI's public OAuth client identifier. */
  SIGN_IN_CLIENT_ID: string;
  /** The short text in the login gate's product mark. */
  SIGN_IN_MARK: string;
}

export const SETTINGS_PATH = '/settings.json';

export const DEFAULT_SIGN_IN_SETTINGS: Readonly<SignInSettings> = {
  SIGN_IN_BASE_URL: 'https://account.dravo-labs.com',
  SIGN_IN_CLIENT_ID: 'dr_client_KELMDESKTOPWEBUI',
  SIGN_IN_MARK: 'K',
};

function trimTrailingSlashes(text: string): string {
  return text.replace(/\/+$/, '');
}

/**
 * Normalises the account service's base address: its path ends in "/api",
 * with no query, no fragment and no trailing "/". An empty text stays empty;
 * a text that is no URL throws the URL parser's TypeError.
 */
export function signInApiBase(text: string): string {
  const trimmed = trimTrailingSlashes(text.trim());
  if (trimmed === '') return trimmed;
  const url = new URL(trimmed);
  const path = trimTrailingSlashes(url.pathname);
  url.pathname = path.endsWith('/api') ? path : `${path}/api`;
  url.search = '';
  url.hash = '';
  return trimTrailingSlashes(url.href);
}

function text(value: unknown): string | null {
  return typeof value === 'string' && value.trim() !== '' ? value : null;
}

/**
 * The settings out of the served file's JSON; each member that is missing,
 * not a text or, for the base, no URL falls back on its default. The base
 * comes back normalised.
 */
export function readSignInSettings(raw: unknown): SignInSettings {
  const given = typeof raw === 'object' && raw !== null ? (raw as Record<string, unknown>) : {};
  let base = signInApiBase(DEFAULT_SIGN_IN_SETTINGS.SIGN_IN_BASE_URL);
  const givenBase = text(given.SIGN_IN_BASE_URL);
  if (givenBase !== null) {
    try {
      base = signInApiBase(givenBase);
    } catch {
      // Not a URL: the built-in service.
    }
  }
  return {
    SIGN_IN_BASE_URL: base,
    SIGN_IN_CLIENT_ID: text(given.SIGN_IN_CLIENT_ID)?.trim() ?? DEFAULT_SIGN_IN_SETTINGS.SIGN_IN_CLIENT_ID,
    SIGN_IN_MARK: text(given.SIGN_IN_MARK) ?? DEFAULT_SIGN_IN_SETTINGS.SIGN_IN_MARK,
  };
}

/** Reads the served settings once, when the page loads. Never fails. */
export async function loadSignInSettings(
  fetchFile: (path: string) => Promise<Response> = (path) => fetch(path, { cache: 'no-store' }),
): Promise<SignInSettings> {
  try {
    const response = await fetchFile(SETTINGS_PATH);
    if (!response.ok) return readSignInSettings(null);
    return readSignInSettings(await response.json());
  } catch {
    return readSignInSettings(null);
  }
}
