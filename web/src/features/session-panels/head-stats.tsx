// The model and the context meter at the right of the session header.

import type { SessionStats } from '../feed/session-stats';
import { headStatsView } from './head-stats-model';

export function HeadStats({ stats }: { stats: SessionStats }) {
  const view = headStatsView(stats);
  if (view === null) return null;
  const { model, meter } = view;
  return (
    <div className="head-stats">
      {model !== null && (
        <span className="model-chip" title={model.name}>
          {model.label}
        </span>
      )}
      {meter !== null && (
        <div className={meter.heat === null ? 'ctx-meter' : `ctx-meter ${meter.heat}`} title={meter.tooltip}>
          <span className="ctx-bar">
            <i style={{ width: `${meter.percent}%` }} />
          </span>
          <span className="ctx-num">
            {meter.used}/<span className="ctx-cap">{meter.cap}</span>
          </span>
          <span className="ctx-pct">{meter.percentText}</span>
        </div>
      )}
    </div>
  );
}
