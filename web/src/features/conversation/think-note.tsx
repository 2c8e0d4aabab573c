import { ChevronRight } from 'lucide-react';
import { useState } from 'react';

import type { ThinkItem } from '../feed/feed-item';
import { itemClass } from './item-classes';

const PREVIEW_LENGTH = 140;

export function thinkPreview(text: string): string {
  return text.length > PREVIEW_LENGTH ? `${text.slice(0, PREVIEW_LENGTH)}…` : text;
}

export function ThinkNote({ item, fresh }: { item: ThinkItem; fresh: boolean }) {
  const [open, setOpen] = useState(false);
  return (
    <div className={itemClass('think', fresh)}>
      <div className="lab" onClick={() => setOpen((was) => !was)}>
        <ChevronRight size={11} className={open ? 'chev open' : 'chev'} />
        размышление
      </div>
      {open ? <div className="think-text">{item.text}</div> : <div className="think-preview">{thinkPreview(item.text)}</div>}
    </div>
  );
}
