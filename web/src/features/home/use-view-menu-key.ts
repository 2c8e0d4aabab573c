// Plain V opens or closes the menu of the active saved view: only with no
// modifier at all, no modal or overlay open, no row renamed, and not typed
// into a field. It is a key of the home screen's own layer of the shell's
// dispatcher, which offers it only when no shell row took it.

import { isTypingTarget } from '../../app/platform';
import { useAppStore } from '../../store/app-store';
import { useKeyLayer } from '../shell/shell-keys-context';
import { isSystemViewId } from '../session-table/system-views';

export function isViewMenuKey(event: KeyboardEvent): boolean {
  return event.code === 'KeyV' && !event.altKey && !event.metaKey && !event.ctrlKey && !event.shiftKey;
}

/** The saved view whose menu plain V toggles now, or null when V does nothing here. */
export function viewMenuTarget(event: KeyboardEvent): string | null {
  if (!isViewMenuKey(event) || isTypingTarget(event.target)) return null;
  const { modal, overlay, editingId, activeViewId, views } = useAppStore.getState();
  if (modal !== null || overlay !== null || editingId !== null) return null;
  if (isSystemViewId(activeViewId) || !views.some((view) => view.id === activeViewId)) return null;
  return activeViewId;
}

export function useViewMenuKey(toggle: (viewId: string) => void): void {
  useKeyLayer('screen', {
    plain: (event) => {
      const target = viewMenuTarget(event);
      if (target === null) return false;
      toggle(target);
      return true;
    },
  });
}
