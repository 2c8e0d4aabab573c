// A file dropped on the window outside the places that take files (the
// composer's box) would make the web view open it in place of the page. This
// page-wide guard cancels every file drag and drop that no place took first;
// text dragged into a field keeps the field's own behaviour.

import { carriesFiles } from '../features/composer/transfer-files';

export function installFileDropGuard(target: Window): () => void {
  const onDragOver = (event: DragEvent) => {
    if (event.defaultPrevented || !carriesFiles(event.dataTransfer)) return;
    event.preventDefault();
    // Cancelled, yet no drop here: the pointer shows it.
    if (event.dataTransfer !== null) event.dataTransfer.dropEffect = 'none';
  };
  const onDrop = (event: DragEvent) => {
    if (event.defaultPrevented || !carriesFiles(event.dataTransfer)) return;
    event.preventDefault();
  };
  target.addEventListener('dragover', onDragOver);
  target.addEventListener('drop', onDrop);
  return () => {
    target.removeEventListener('dragover', onDragOver);
    target.removeEventListener('drop', onDrop);
  };
}
