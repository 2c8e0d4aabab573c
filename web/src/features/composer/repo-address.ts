// Addressing one repository of a multi-repository session: the text begins
// with "@", the repository's name and whitespace. A name with characters other
// than letters, digits and underscores cannot be addressed this way.

/** The repository a text's prefix addresses while it is typed, or null. */
export function typedScope(text: string, repos: readonly string[]): string | null {
  const match = /^@([\p{L}\p{N}_]+)\s/u.exec(text);
  const word = match?.[1];
  return word !== undefined && repos.includes(word) ? word : null;
}

export interface AddressedMessage {
  text: string;
  repo: string | null;
}

/**
 * The message to send from a trimmed text and the chip's scope: a prefix in
 * the text wins over the chip and is removed from the text. A scope that is
 * not one of the session's repositories is never sent.
 */
export function addressMessage(trimmed: string, scope: string | null, repos: readonly string[]): AddressedMessage {
  const match = /^@([\p{L}\p{N}_]+)\s+([\s\S]*)$/u.exec(trimmed);
  const word = match?.[1];
  if (word !== undefined && repos.includes(word)) return { text: match?.[2] ?? '', repo: word };
  return { text: trimmed, repo: scope !== null && repos.includes(scope) ? scope : null };
}
