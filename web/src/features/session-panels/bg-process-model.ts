// What the background-process panel shows of a process and what its keys do.

import type { BgProcess } from '../../types/records';

/** The whole command line, the row's tooltip. */
export const commandLine = (proc: Pick<BgProcess, 'cmd'>): string => proc.cmd.join(' ');

/** The label, else the command line, else the process name. */
export function processText(proc: Pick<BgProcess, 'label' | 'cmd' | 'name'>): string {
  if (proc.label !== null && proc.label !== '') return proc.label;
  const line = commandLine(proc).trim();
  return line === '' ? proc.name : line;
}

/** An age in whole seconds, without spaces: 42s, 5m3s, 2h5m. */
export function formatAge(seconds: number): string {
  const whole = Math.max(0, Math.floor(seconds));
  if (whole < 60) return `${whole}s`;
  if (whole < 3600) return `${Math.floor(whole / 60)}m${whole % 60}s`;
  return `${Math.floor(whole / 3600)}h${Math.floor((whole % 3600) / 60)}m`;
}

/** How long the process has run by the panel's clock; a start in the future is 0. */
export const processAge = (nowSeconds: number, proc: Pick<BgProcess, 'start_time'>): string =>
  formatAge(nowSeconds - proc.start_time);

/** The selection kept inside 0 .. count − 1, 0 for an empty list. */
export const clampSelection = (index: number, count: number): number =>
  count === 0 ? 0 : Math.min(Math.max(index, 0), count - 1);

export type PanelKeyAction = { kind: 'close' } | { kind: 'move'; by: 1 | -1 } | { kind: 'kill' } | null;

/** The panel's meaning of a key; null: the key is left alone. */
export function panelKeyAction(key: string, count: number): PanelKeyAction {
  switch (key) {
    case 'Escape':
      return { kind: 'close' };
    case 'ArrowDown':
    case 'j':
      return { kind: 'move', by: 1 };
    case 'ArrowUp':
    case 'k':
      return { kind: 'move', by: -1 };
    case 'x':
    case 'X':
    case 'Delete':
    case 'Backspace':
      return count === 0 ? null : { kind: 'kill' };
    default:
      return null;
  }
}
