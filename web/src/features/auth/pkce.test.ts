import { afterEach, describe, expect, it, vi } from 'vitest';

import {
  base64UrlEncode,
  randomBase64Url,
  sha256Base64Url,
  WEBCRYPTO_MISSING,
  WEBCRYPTO_SUBTLE_MISSING,
} from './pkce';

afterEach(() => {
  vi.unstubAllGlobals();
});

describe('PKCE values', () => {
  it.each([
    { bytes: 64, length: 86 },
    { bytes: 32, length: 43 },
  ])('$bytes random bytes give $length base64url characters', ({ bytes, length }) => {
    const value = randomBase64Url(bytes);
    expect(value).toMatch(new RegExp(`^[A-Za-z0-9_-]{${length}}$`));
    expect(randomBase64Url(bytes)).not.toBe(value);
  });

  it('encodes with the URL-safe alphabet and no padding', () => {
    expect(base64UrlEncode(new Uint8Array([0xfb, 0xff, 0xfe]))).toBe('-__-');
    expect(base64UrlEncode(new Uint8Array([0x61]))).toBe('YQ');
  });

  it('digests the verifier as in the PKCE example', async () => {
    // RFC 7636, appendix B.
    expect(await sha256Base64Url('dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk')).toBe(
      'E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM',
    );
    expect(await sha256Base64Url('é')).toHaveLength(43);
  });

  it('names what is missing without the Web Cryptography API', async () => {
    vi.stubGlobal('crypto', undefined);
    expect(() => randomBase64Url(32)).toThrow(WEBCRYPTO_MISSING);
    await expect(sha256Base64Url('x')).rejects.toThrow(WEBCRYPTO_MISSING);

    vi.stubGlobal('crypto', { getRandomValues: (bytes: Uint8Array) => bytes });
    await expect(sha256Base64Url('x')).rejects.toThrow(WEBCRYPTO_SUBTLE_MISSING);
  });
});
