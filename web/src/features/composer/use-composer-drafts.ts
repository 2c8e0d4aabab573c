// The composer's per-session drafts and the attaching of images to them. An
// image whose reading completes after the operator switched sessions still
// lands in the draft of the session it was added to.

import { useCallback, useRef, useState } from 'react';

import { draftOf, withDraft, type Draft, type DraftMap } from './draft-map';
import { checkImage, dataOfUrl, READ_FAILED_ERROR } from './image-checks';
import { readDataUrl } from './read-image';

export interface ComposerDrafts {
  draft: Draft;
  /** Changes one session's draft (the one given, not necessarily the shown one). */
  update(sessionId: string, change: (draft: Draft) => Draft): void;
  /** Checks each file and attaches the good ones to the session's draft. */
  addImages(sessionId: string, files: readonly File[]): void;
}

export function useComposerDrafts(sessionId: string, read: (file: File) => Promise<string> = readDataUrl): ComposerDrafts {
  const [drafts, setDrafts] = useState<DraftMap>({});
  // Grows for the composer's whole life: ids stay unique across sessions.
  const imageCounter = useRef(0);

  const update = useCallback((id: string, change: (draft: Draft) => Draft) => {
    setDrafts((current) => withDraft(current, id, change));
  }, []);

  const addImages = useCallback(
    (id: string, files: readonly File[]) => {
      for (const file of files) {
        const check = checkImage(file);
        if (!check.ok) {
          update(id, (draft) => ({ ...draft, error: check.error }));
          continue;
        }
        read(file).then(
          (url) => {
            const data = dataOfUrl(url);
            if (data === null) return;
            const image = {
              id: `img-${imageCounter.current++}`,
              media_type: check.mediaType,
              data,
              // Built from the checked type: a file handed over untyped reads
              // as application/octet-stream, which no thumbnail shows.
              url: `data:${check.mediaType};base64,${data}`,
            };
            update(id, (draft) => ({ ...draft, images: [...draft.images, image], error: null }));
          },
          () => update(id, (draft) => ({ ...draft, error: READ_FAILED_ERROR })),
        );
      }
    },
    [read, update],
  );

  return { draft: draftOf(drafts, sessionId), update, addImages };
}
