// Images handed to the composer by paste into its field or by a drop on its
// box. The box takes every drop but text dragged into the field: a file let
// through would make the web view open it in place of the page, and the web
// view does not always list a dragged file among the types while it moves.

import { useCallback, useState, type ClipboardEvent, type DragEvent } from 'react';

import { carriesFiles, imageFilesOf, isPlainTextDrag } from './transfer-files';

export interface ImageTransfer {
  /** Files are dragged over the box. */
  dragOver: boolean;
  endDrag(): void;
  onPaste(event: ClipboardEvent<HTMLTextAreaElement>): void;
  box: {
    onDragEnter(event: DragEvent<HTMLDivElement>): void;
    onDragOver(event: DragEvent<HTMLDivElement>): void;
    onDragLeave(event: DragEvent<HTMLDivElement>): void;
    onDrop(event: DragEvent<HTMLDivElement>): void;
  };
}

export function useImageTransfer(addImages: (files: readonly File[]) => void): ImageTransfer {
  const [dragOver, setDragOver] = useState(false);
  const endDrag = useCallback(() => setDragOver(false), []);

  const onDragOver = (event: DragEvent<HTMLDivElement>) => {
    event.preventDefault();
    if (carriesFiles(event.dataTransfer)) {
      event.dataTransfer.dropEffect = 'copy';
      setDragOver(true);
    }
  };

  return {
    dragOver,
    endDrag,
    onPaste: (event) => {
      const files = imageFilesOf(event.clipboardData);
      if (files.length === 0) return;
      // No text is pasted along with the images.
      event.preventDefault();
      addImages(files);
    },
    box: {
      onDragEnter: onDragOver,
      onDragOver,
      onDragLeave: (event) => {
        const to = event.relatedTarget;
        if (to instanceof Node && event.currentTarget.contains(to)) return;
        setDragOver(false);
      },
      onDrop: (event) => {
        setDragOver(false);
        if (isPlainTextDrag(event.dataTransfer)) return;
        event.preventDefault();
        addImages(imageFilesOf(event.dataTransfer));
      },
    },
  };
}
