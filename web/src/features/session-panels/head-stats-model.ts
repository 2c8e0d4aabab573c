// What the session header shows of the model and the context in use.

import { formatTokens, modelLabel, type SessionStats } from '../feed/session-stats';

export type MeterHeat = 'warm' | 'hot' | null;

export interface ContextMeterView {
  /** Share of the window in use, at most 100, not rounded. */
  percent: number;
  heat: MeterHeat;
  used: string;
  cap: string;
  percentText: string;
  tooltip: string;
}

export interface HeadStatsView {
  /** The model chip's label and tooltip; null: no chip. */
  model: { label: string; name: string } | null;
  meter: ContextMeterView | null;
}

const WARM_PERCENT = 70;
const HOT_PERCENT = 90;

const russianDigits = new Intl.NumberFormat('ru-RU', { maximumFractionDigits: 0 });

export function meterHeat(percent: number): MeterHeat {
  if (percent >= HOT_PERCENT) return 'hot';
  if (percent >= WARM_PERCENT) return 'warm';
  return null;
}

function contextMeter(tokens: number, window: number): ContextMeterView {
  const percent = Math.min(100, (tokens / window) * 100);
  const rounded = Math.round(percent);
  return {
    percent,
    heat: meterHeat(percent),
    used: formatTokens(tokens),
    cap: formatTokens(window),
    percentText: `${rounded}%`,
    // The real count, also when it is above the window.
    tooltip: `Контекст: ${russianDigits.format(tokens)} / ${russianDigits.format(window)} токенов (${rounded}%)`,
  };
}

/** Null when there is neither a model label nor a context size to show. */
export function headStatsView(stats: SessionStats): HeadStatsView | null {
  const label = modelLabel(stats.model);
  const model = label === null || label === '' ? null : { label, name: stats.model ?? '' };
  const meter = stats.contextTokens === undefined ? null : contextMeter(stats.contextTokens, stats.contextWindow);
  return model === null && meter === null ? null : { model, meter };
}
