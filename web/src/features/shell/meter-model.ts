// What the title bar's subscription meter shows of the credit status.

import type { CreditStatus } from '../../types/records';

/** 1.2M, 950k, 640: tokens as the meter writes them. */
export function formatMeterTokens(n: number): string {
  if (n >= 1_000_000) return `${(n / 1_000_000).toFixed(1)}M`;
  if (n >= 1_000) return `${Math.round(n / 1_000)}k`;
  return String(n);
}

const twoDigits = (n: number) => String(n).padStart(2, '0');

function resetText(credit: CreditStatus): string {
  if (credit.reset_hint) return credit.reset_hint;
  if (typeof credit.limited_until === 'number') {
    const at = new Date(credit.limited_until);
    return `${twoDigits(at.getHours())}:${twoDigits(at.getMinutes())}`;
  }
  return 'скоро';
}

export interface MeterLook {
  /** 0 to 100. */
  percent: number;
  low: boolean;
  limited: boolean;
  label: string;
  tooltip: string;
}

export function meterLook(credit: CreditStatus): MeterLook {
  const percent = Math.min(100, (credit.used / Math.max(1, credit.total)) * 100);
  const limited = credit.limited === true;
  const low = percent > 85 && !limited;
  const label = limited ? `rate-limited до ${resetText(credit)}` : low ? 'лимит близко' : 'подписка';
  let tooltip = `Подписка (не API) · ${formatMeterTokens(credit.used)} / ${formatMeterTokens(credit.total)} токенов за 5ч`;
  if (limited) tooltip += ' · rate-limit: новые сессии в очереди';
  return { percent, low, limited, label, tooltip };
}
