import { describe, expect, it } from 'vitest';

import {
  DEFAULT_SIGN_IN_SETTINGS,
  loadSignInSettings,
  readSignInSettings,
  SETTINGS_PATH,
  signInApiBase,
} from './sign-in-settings';

describe('signInApiBase', () => {
  it.each([
    ['', ''],
    ['   ', ''],
    ['https://id.example.com', 'https://id.example.com/api'],
    ['https://id.example.com/', 'https://id.example.com/api'],
    [' https://id.example.com/// ', 'https://id.example.com/api'],
    ['https://id.example.com/api', 'https://id.example.com/api'],
    ['https://id.example.com/api/', 'https://id.example.com/api'],
    ['https://id.example.com/auth', 'https://id.example.com/auth/api'],
    ['https://id.example.com/auth/api/', 'https://id.example.com/auth/api'],
    ['https://id.example.com/apix', 'https://id.example.com/apix/api'],
    ['https://id.example.com/api?x=1#top', 'https://id.example.com/api'],
    ['https://id.example.com/?x=1#top', 'https://id.example.com/api'],
    ['http://127.0.0.1:8123', 'http://127.0.0.1:8123/api'],
  ])('%j gives %j', (input, base) => {
    expect(signInApiBase(input)).toBe(base);
  });

  it('throws the URL parser error for a text that is no URL', () => {
    expect(() => signInApiBase('not a url')).toThrow(TypeError);
  });
});

describe('the settings the program hands to the page', () => {
  const builtIn = readSignInSettings(null);

  it('fall back on the built-in values, with the base normalised', () => {
    expect(builtIn).toEqual({
      ...DEFAULT_SIGN_IN_SETTINGS,
      SIGN_IN_BASE_URL: `${DEFAULT_SIGN_IN_SETTINGS.SIGN_IN_BASE_URL}/api`,
    });
    expect(builtIn.SIGN_IN_CLIENT_ID).toMatch(/^[a-z]{2}_client_[A-Z0-9]{16}$/);
  });

  it.each([
    {
      raw: {
        SIGN_IN_BASE_URL: 'http://127.0.0.1:9000/',
        SIGN_IN_CLIENT_ID: 'xy_client_ABCDEFGHIJKLMNOP',
        SIGN_IN_MARK: 'T',
      },
      settings: {
        SIGN_IN_BASE_URL: 'http://127.0.0.1:9000/api',
        SIGN_IN_CLIENT_ID: 'xy_client_ABCDEFGHIJKLMNOP',
        SIGN_IN_MARK: 'T',
      },
    },
    { raw: { SIGN_IN_BASE_URL: 'no url at all', SIGN_IN_MARK: 7 }, settings: builtIn },
    { raw: { SIGN_IN_CLIENT_ID: '  ', SIGN_IN_MARK: '' }, settings: builtIn },
    { raw: ['SIGN_IN_MARK'], settings: builtIn },
  ])('read $raw', ({ raw, settings }) => {
    expect(readSignInSettings(raw)).toEqual(settings);
  });

  it.each([
    {
      name: 'the served file',
      fetchFile: async () => Response.json({ SIGN_IN_MARK: 'Q' }),
      mark: 'Q',
    },
    {
      name: 'a page instead of the file',
      fetchFile: async () => new Response('<!doctype html>'),
      mark: DEFAULT_SIGN_IN_SETTINGS.SIGN_IN_MARK,
    },
    {
      name: 'a refused request',
      fetchFile: async () => new Response('{}', { status: 404 }),
      mark: DEFAULT_SIGN_IN_SETTINGS.SIGN_IN_MARK,
    },
    {
      name: 'a failed request',
      fetchFile: async () => {
        throw new TypeError('Load failed');
      },
      mark: DEFAULT_SIGN_IN_SETTINGS.SIGN_IN_MARK,
    },
  ])('are loaded from $name', async ({ fetchFile, mark }) => {
    const asked: string[] = [];
    const settings = await loadSignInSettings((path) => {
      asked.push(path);
      return fetchFile();
    });
    expect(asked).toEqual([SETTINGS_PATH]);
    expect(settings.SIGN_IN_MARK).toBe(mark);
  });
});
