/** A copy of a map record without one key. */
export function withoutKey<T>(map: Readonly<Record<string, T>>, key: string): Record<string, T> {
  if (!Object.hasOwn(map, key)) return map as Record<string, T>;
  const copy = { ...map };
  delete copy[key];
  return copy;
}
