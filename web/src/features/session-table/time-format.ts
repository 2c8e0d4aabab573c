// Times as the session list writes them.

/** A run time: "42s", "3m 5s", "2h 0m". */
export function formatElapsed(milliseconds: number): string {
  const seconds = Math.max(0, Math.floor(milliseconds / 1000));
  if (seconds < 60) return `${seconds}s`;
  const minutes = Math.floor(seconds / 60);
  if (minutes < 60) return `${minutes}m ${seconds % 60}s`;
  return `${Math.floor(minutes / 60)}h ${minutes % 60}m`;
}

/** How long ago a unix-seconds time was; "—" for none. */
export function relativeTime(unixSeconds: number | null | undefined, nowMs: number = Date.now()): string {
  if (!unixSeconds) return '—';
  const ago = Math.max(0, Math.floor(nowMs / 1000) - unixSeconds);
  if (ago < 10) return 'только что';
  if (ago < 60) return `${ago} сек назад`;
  if (ago < 3600) return `${Math.floor(ago / 60)} мин назад`;
  if (ago < 86400) return `${Math.floor(ago / 3600)} ч назад`;
  if (ago < 172800) return 'вчера';
  return `${Math.floor(ago / 86400)} дн назад`;
}

const shortDateFormat = new Intl.DateTimeFormat('ru', { day: 'numeric', month: 'short' });

/** The local day and short month name of a unix-seconds time; "—" for none. */
export function shortDate(unixSeconds: number | null | undefined): string {
  if (!unixSeconds) return '—';
  return shortDateFormat.format(new Date(unixSeconds * 1000));
}
