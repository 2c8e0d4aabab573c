// What the benches share: their numeric command-line options and the
// min / median / max they report.

/** The number after `name` on the command line, or `fallback` without it. */
export function numberArgument(name, fallback) {
  const at = process.argv.indexOf(name);
  return at > 0 ? Number(process.argv[at + 1]) : fallback;
}

/** [min, median, max] of the values; NaN for each without values. */
export function minMedianMax(values) {
  if (values.length === 0) return [NaN, NaN, NaN];
  const sorted = [...values].sort((a, b) => a - b);
  return [sorted[0], sorted[Math.floor(sorted.length / 2)], sorted.at(-1)];
}
