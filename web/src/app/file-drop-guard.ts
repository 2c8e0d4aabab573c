// A file dropped on the window outside the places that take files (the
// composer's box) would make the web view open it in place of the page. This
// page-wide guard cancels every file drag and drop that no place took first;
// text dragged into a field keeps the field's own behaviour.

function carriesFiles(event: DragEvent): boolean {
  const transfer = event.dataTransfer;
  if (transfer === null) return false;
  return Array.from(transfer.types).includes('Files') || transfer.files.length > 0;
}

export function installFileDropGuard(target: Window): () => void {
  const onDragOver = (event: DragEvent) => {
    if (event.defaultPrevented || !carriesFiles(event)) return;
    event.preventDefault();
    // Cancelled, yet no drop here: the pointer shows it.
    if (event.dataTransfer !== null) event.dataTransfer.dropEffect = 'none';
  };
  const onDrop = (event: DragEvent) => {
    if (event.defaultPrevented || !carriesFiles(event)) return;
    event.preventDefault();
  };
  target.addEventListener('dragover', onDragOver);
  target.addEventListener('drop', onDrop);
  return () => {
    target.removeEventListener('dragover', onDragOver);
    target.removeEventListener('drop', onDrop);
  };
}
