// The day-by-day timeline beside the draft editor: every date of the draft,
// each with what starts, ends or is due that day.

import type { MethodDraft } from '../method/reports';

export type TimelineTag = 'start' | 'target' | 'due';

export interface TimelineItem {
  label: string;
  tag: TimelineTag;
  /** The key of the project or issue the date belongs to. */
  key: string;
}

export interface TimelineDay {
  date: string;
  items: TimelineItem[];
}

/**
 * Per project in order: its start, its target, then the due dates of its
 * issues. Items keep the order they were met in within a day; the days are
 * ordered by their "YYYY-MM-DD" texts.
 */
export function draftTimeline(draft: MethodDraft): TimelineDay[] {
  const days = new Map<string, TimelineItem[]>();
  const add = (date: string | undefined, item: TimelineItem) => {
    if (!date) return;
    const items = days.get(date);
    if (items) items.push(item);
    else days.set(date, [item]);
  };
  for (const project of draft.projects) {
    const label = project.name || project.key;
    add(project.start, { label, tag: 'start', key: project.key });
    add(project.target, { label, tag: 'target', key: project.key });
    for (const issue of project.issues) {
      add(issue.due, { label: issue.title || issue.key, tag: 'due', key: issue.key });
    }
  }
  return [...days]
    .map(([date, items]) => ({ date, items }))
    .sort((a, b) => a.date.localeCompare(b.date));
}
