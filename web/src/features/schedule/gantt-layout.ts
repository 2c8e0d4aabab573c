import { dayNumber } from './schedule-dates';
import type { DatedProject } from './schedule-shape';

/** Width of one day column, px. */
export const DAY_PX = 26;
/** The most day columns the chart shows. */
export const MAX_DAYS = 92;
/** Width of the label column, px. */
export const LABEL_PX = 200;

export interface ShownDays {
  /** Day number of the first column. */
  first: number;
  /** Number of columns. */
  count: number;
  /** The dates reach beyond the columns shown. */
  cut: boolean;
}

/**
 * The day columns: from one day before the earliest date of the schedule to
 * one day after the latest (around today when there is none), at most
 * `MAX_DAYS` of them.
 */
export function shownDays(projects: readonly DatedProject[], today: number): ShownDays {
  const days: number[] = [];
  const collect = (text: string | undefined) => {
    const day = dayNumber(text);
    if (day !== null) days.push(day);
  };
  for (const project of projects) {
    collect(project.start);
    collect(project.target);
    for (const issue of project.issues) collect(issue.due);
  }
  const first = days.length ? Math.min(...days) - 1 : today - 1;
  const end = days.length ? Math.max(...days) + 2 : today + 16;
  const span = end - first;
  return span > MAX_DAYS ? { first, count: MAX_DAYS, cut: true } : { first, count: span, cut: false };
}

export interface BarBox {
  left: number;
  width: number;
}

/**
 * The bar of a project over its days inclusive, 2 px in from each edge;
 * null when the dates do not make a span.
 */
export function barBox(start: number | null, target: number | null, first: number): BarBox | null {
  if (start === null || target === null || target < start) return null;
  return {
    left: (start - first) * DAY_PX + 2,
    width: Math.max(DAY_PX - 4, (target - start + 1) * DAY_PX - 4),
  };
}

/** The left edge of a 6 px due marker centred in its day. */
export function dueLeft(due: number, first: number): number {
  return (due - first) * DAY_PX + DAY_PX / 2 - 3;
}

/** Whole days of a horizontal drag; a half rounds towards the later date. */
export function dragDays(dx: number): number {
  return Math.round(dx / DAY_PX) || 0;
}
