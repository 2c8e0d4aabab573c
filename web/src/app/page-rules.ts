// Document-wide rules set once when the page loads, before the first render:
// no context menu outside text fields, and the window drag regions.

import { invoke } from '../lib/bridge';

/** Text fields keep the system's context menu; the rest of the page has none. */
export function blockContextMenu(target: Window): () => void {
  const onContextMenu = (event: MouseEvent) => {
    const element = event.target instanceof Element ? event.target : null;
    if (element?.closest('input, textarea, [contenteditable="true"]')) return;
    event.preventDefault();
  };
  target.addEventListener('contextmenu', onContextMenu, true);
  return () => target.removeEventListener('contextmenu', onContextMenu, true);
}

export const DRAG_REGION_ATTRIBUTE = 'data-kelm-drag-region';

function isDragRegion(target: EventTarget | null): boolean {
  if (!(target instanceof Element)) return false;
  const value = target.getAttribute(DRAG_REGION_ATTRIBUTE);
  return value === '' || value === 'true';
}

type Call = (cmd: string, args: object) => Promise<unknown>;

/**
 * A left press aimed directly at an element marked as a drag region moves the
 * window; a double press maximises or restores it. A press on anything inside
 * such an element (a button of the title bar) stays the page's own.
 */
export function installDragRegions(target: Document, call: Call = invoke): () => void {
  const onMouseDown = (event: MouseEvent) => {
    if (event.button !== 0 || !isDragRegion(event.target)) return;
    if (event.detail !== 1 && event.detail !== 2) return;
    // No text selection starts under the pointer while the window moves.
    event.preventDefault();
    const command = event.detail === 2 ? 'internal_toggle_maximize' : 'start_dragging';
    call(`plugin:window|${command}`, {}).catch(() => {});
  };
  target.addEventListener('mousedown', onMouseDown);
  return () => target.removeEventListener('mousedown', onMouseDown);
}
