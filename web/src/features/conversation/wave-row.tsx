import type { DoneMarkItem, WaveItem } from '../feed/feed-item';
import { itemClass } from './item-classes';

export const ALL_WAVES_DONE = 'все волны завершены · PR-черновики открыты';

export function WaveRow({ item, fresh }: { item: WaveItem; fresh: boolean }) {
  return (
    <div className={itemClass('wave-row', fresh)}>
      <span className="wave-line short" />
      <span className="wave-label">{item.text}</span>
      <span className="wave-line" />
    </div>
  );
}

export function DoneMark({ item, fresh }: { item: DoneMarkItem; fresh: boolean }) {
  return (
    <div className={itemClass('done-mark', fresh)}>
      <span className="avail free">
        <span className="pip" />
        {item.text || ALL_WAVES_DONE}
      </span>
    </div>
  );
}
