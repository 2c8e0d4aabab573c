// The entry animation of feed items: new items fade in, history does not.

export function itemClass(base: string, fresh: boolean): string {
  return fresh ? `${base} fade-in` : base;
}
