// What sits above the text field: the repository the message is addressed
// to, the attached images and the last attachment error.

import { X } from 'lucide-react';

import type { DraftImage } from './draft-map';

export function ScopeChip({ repo, onClear }: { repo: string; onClear: () => void }) {
  return (
    <span className="scope-chip">
      @{repo}
      <button type="button" className="x" aria-label="Снять адрес" onClick={onClear}>
        <X size={11} />
      </button>
    </span>
  );
}

export interface AttachmentsProps {
  images: readonly DraftImage[];
  onRemove: (id: string) => void;
}

export function Attachments({ images, onRemove }: AttachmentsProps) {
  return (
    <div className="composer-images">
      {images.map((image) => (
        <div key={image.id} className="composer-image" title={image.media_type}>
          <img src={image.url} alt="вложение" />
          <button type="button" className="x" title="Убрать" onClick={() => onRemove(image.id)}>
            <X size={10} />
          </button>
        </div>
      ))}
    </div>
  );
}
