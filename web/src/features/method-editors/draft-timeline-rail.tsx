// The timeline column beside the draft tree.

import type { MethodDraft } from '../method/reports';
import { draftTimeline } from './draft-timeline';

export function DraftTimelineRail({ draft }: { draft: MethodDraft }) {
  const days = draftTimeline(draft);
  return (
    <div className="lm3-rail">
      <div className="lm3-rail-h">Таймлайн · день-по-дню</div>
      {days.length === 0 && <div className="lm3-dim">дат в черновике нет</div>}
      {days.map((day) => (
        <div key={day.date} className="lm3-day">
          <div className="lm3-date">{day.date}</div>
          {day.items.map((item, i) => (
            <div key={i} className={`lm3-ti ${item.tag}`}>
              <span className="lm3-tag">{item.tag}</span>
              <span className="lm3-tl">{item.label}</span>
            </div>
          ))}
        </div>
      ))}
    </div>
  );
}
