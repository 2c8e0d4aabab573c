export type SystemViewId = 'all' | 'archived';

export interface SystemView {
  id: SystemViewId;
  name: string;
}

/** The two built-in views; the saved views stand between them in the view order. */
export const systemViews: readonly SystemView[] = [
  { id: 'all', name: 'All sessions' },
  { id: 'archived', name: 'Archived' },
];

export function isSystemViewId(id: string): id is SystemViewId {
  return id === 'all' || id === 'archived';
}
