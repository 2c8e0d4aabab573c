// Linear's priority numbers as the list shows and ranks them.

export type PriorityId = 'urgent' | 'high' | 'medium' | 'low' | 'none';

export interface Priority {
  id: PriorityId;
  label: string;
  /** Lower is more urgent. */
  rank: number;
}

export const priorities: Readonly<Record<0 | 1 | 2 | 3 | 4, Priority>> = {
  1: { id: 'urgent', label: 'Urgent', rank: 0 },
  2: { id: 'high', label: 'High', rank: 1 },
  3: { id: 'medium', label: 'Medium', rank: 2 },
  4: { id: 'low', label: 'Low', rank: 3 },
  0: { id: 'none', label: 'Без приоритета', rank: 4 },
};

/** The entry of a priority number; anything else is "no priority". */
export function priorityOf(priority: unknown): Priority {
  switch (priority) {
    case 1:
    case 2:
    case 3:
    case 4:
      return priorities[priority];
    default:
      return priorities[0];
  }
}
