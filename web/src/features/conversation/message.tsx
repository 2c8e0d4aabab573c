import type { ReactNode } from 'react';

import type { ImageItem, ProseItem, Speaker } from '../feed/feed-item';
import { itemClass } from './item-classes';
import { TypedProse } from './typed-prose';

function MessageFrame({ who, fresh, children }: { who: Speaker; fresh: boolean; children: ReactNode }) {
  return (
    <div className={itemClass('msg', fresh)}>
      <div className="gutter">
        <div className={`ava ${who}`}>{who === 'user' ? 'Я' : 'C'}</div>
      </div>
      <div className="content">
        <div className="who">
          <b>{who === 'user' ? 'Ты' : 'claude'}</b>
        </div>
        {children}
      </div>
    </div>
  );
}

interface ProseMessageProps {
  item: ProseItem;
  fresh: boolean;
  typing: boolean;
  onDone?: () => void;
}

/** The operator's messages never type; the agent's type while `typing`. */
export function ProseMessage({ item, fresh, typing, onDone }: ProseMessageProps) {
  return (
    <MessageFrame who={item.who} fresh={fresh}>
      <TypedProse text={item.text} typing={typing && item.who !== 'user'} onDone={onDone} />
    </MessageFrame>
  );
}

export function ImageMessage({ item, fresh }: { item: ImageItem; fresh: boolean }) {
  return (
    <MessageFrame who={item.who} fresh={fresh}>
      <img className="msg-image" src={item.url} alt="вложение" loading="lazy" />
    </MessageFrame>
  );
}
