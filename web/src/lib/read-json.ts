// Tolerant readers for JSON the agent or a hand-edited store wrote: a member of
// the wrong type reads as the empty value of the expected type, never throws.

export type JsonRecord = Record<string, unknown>;

/** A plain object: not null and not a list. */
export function isRecord(value: unknown): value is JsonRecord {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

/** Any object, lists included. */
export function isObjectLike(value: unknown): value is object {
  return typeof value === 'object' && value !== null;
}

/** The value when it is a text, else the empty text. */
export function textOf(value: unknown): string {
  return typeof value === 'string' ? value : '';
}

/** The member `name` of an object as a text; the empty text otherwise. */
export function textMember(value: unknown, name: string): string {
  return isObjectLike(value) ? textOf((value as JsonRecord)[name]) : '';
}

/** The value when it is a list, else an empty list. */
export function listOf(value: unknown): readonly unknown[] {
  return Array.isArray(value) ? value : [];
}

/** The value when it is a finite number, else undefined. */
export function finiteNumber(value: unknown): number | undefined {
  return typeof value === 'number' && Number.isFinite(value) ? value : undefined;
}

/** True when the text holds a character other than white space. */
export function hasNonBlank(text: string): boolean {
  return /\S/.test(text);
}
