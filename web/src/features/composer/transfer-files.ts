// The image files a paste or a drop carries. The web view sometimes lists a
// pasted file only among the transfer's files and not its items, and hands
// some files over without a type; both are still taken as images by name.

import { looksLikeImage } from './image-checks';

export interface TransferLike {
  readonly items?: ArrayLike<{ kind: string; type: string; getAsFile(): File | null }> | null;
  readonly files?: ArrayLike<File> | null;
  readonly types?: ReadonlyArray<string> | ArrayLike<string> | null;
}

function filesOfItems(transfer: TransferLike): File[] {
  const files: File[] = [];
  for (const item of Array.from(transfer.items ?? [])) {
    if (item.kind !== 'file') continue;
    const file = item.getAsFile();
    if (file === null) continue;
    // The item may know a type its file was handed over without.
    files.push(file.type === '' && item.type !== '' ? new File([file], file.name, { type: item.type }) : file);
  }
  return files;
}

/** Every image file of the transfer, in its order. */
export function imageFilesOf(transfer: TransferLike): File[] {
  const fromItems = filesOfItems(transfer);
  const files = fromItems.length > 0 ? fromItems : Array.from(transfer.files ?? []);
  return files.filter(looksLikeImage);
}

/** Whether the dragged data holds files. */
export function carriesFiles(transfer: TransferLike | null): boolean {
  if (transfer === null) return false;
  return Array.from(transfer.types ?? []).includes('Files') || (transfer.files?.length ?? 0) > 0;
}

/** Text dragged without files, which the text field takes in on its own. */
export function isPlainTextDrag(transfer: TransferLike | null): boolean {
  if (transfer === null || carriesFiles(transfer)) return false;
  return Array.from(transfer.types ?? []).includes('text/plain');
}
