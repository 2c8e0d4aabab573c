/*
 * Calendar days of the schedule: "YYYY-MM-DD" texts counted as whole UTC days
 * since 1970-01-01. A text is read with a strict pattern and accepted only
 * when it names a real day (its round trip gives the same text back), so
 * "2026-02-30" is no date, and the engine's own lenient date parsing, which
 * differs between web views, is never used.
 */

export const DAY_MS = 86_400_000;

const ISO_DAY = /^(\d{4})-(\d{2})-(\d{2})$/;

function pad(value: number, width: number): string {
  return String(value).padStart(width, '0');
}

/** The "YYYY-MM-DD" text of a day number. */
export function dayToIso(day: number): string {
  const date = new Date(day * DAY_MS);
  return `${pad(date.getUTCFullYear(), 4)}-${pad(date.getUTCMonth() + 1, 2)}-${pad(date.getUTCDate(), 2)}`;
}

/** The day number of a date text, or null when the text names no day. */
export function dayNumber(text: string | undefined): number | null {
  if (text === undefined) return null;
  const match = ISO_DAY.exec(text);
  if (!match) return null;
  const date = new Date(0);
  // setUTCFullYear, unlike Date.UTC, keeps the years 0 to 99 as they are.
  date.setUTCFullYear(Number(match[1]), Number(match[2]) - 1, Number(match[3]));
  const day = Math.round(date.getTime() / DAY_MS);
  return dayToIso(day) === text ? day : null;
}

/** The day number of the current UTC calendar day. */
export function todayNumber(nowMs: number = Date.now()): number {
  return Math.floor(nowMs / DAY_MS);
}

/** Saturday or Sunday (1970-01-01 was a Thursday). */
export function isWeekend(day: number): boolean {
  const weekday = (((day + 4) % 7) + 7) % 7;
  return weekday === 0 || weekday === 6;
}

/** The UTC day of the month of a day number. */
export function dayOfMonth(day: number): number {
  return new Date(day * DAY_MS).getUTCDate();
}
