// The random values and the digest of the PKCE sign-in, from the web view's
// Web Cryptography API. Base64url here is RFC 4648 section 5 without padding.

export const WEBCRYPTO_MISSING = 'WebCrypto is not available';
export const WEBCRYPTO_SUBTLE_MISSING = 'WebCrypto subtle API is not available';

function webCrypto(): Crypto {
  const crypto = globalThis.crypto as Crypto | undefined;
  if (!crypto || typeof crypto.getRandomValues !== 'function') throw new Error(WEBCRYPTO_MISSING);
  return crypto;
}

export function base64UrlEncode(bytes: Uint8Array): string {
  let binary = '';
  for (const byte of bytes) binary += String.fromCharCode(byte);
  return btoa(binary).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
}

/** `count` bytes from the platform's cryptographically secure source, base64url. */
export function randomBase64Url(count: number): string {
  const bytes = new Uint8Array(count);
  webCrypto().getRandomValues(bytes);
  return base64UrlEncode(bytes);
}

/** SHA-256 of the text's UTF-8 bytes, base64url. */
export async function sha256Base64Url(text: string): Promise<string> {
  const crypto = webCrypto();
  if (!crypto.subtle) throw new Error(WEBCRYPTO_SUBTLE_MISSING);
  const digest = await crypto.subtle.digest('SHA-256', new TextEncoder().encode(text));
  return base64UrlEncode(new Uint8Array(digest));
}
