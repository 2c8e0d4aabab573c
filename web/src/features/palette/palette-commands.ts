// The palette's fixed table of commands, in the order the palette lists them.

import { fuzzyRank } from '../session-table/fuzzy';

export type PaletteCommandId =
  | 'new'
  | 'lm-plan'
  | 'lm-triage'
  | 'lm-hunt'
  | 'lm-schedule'
  | 'jump'
  | 'autonomy'
  | 'handoff'
  | 'resume'
  | 'settings';

export interface PaletteCommand {
  id: PaletteCommandId;
  /** Title. */
  t: string;
  /** Subtitle. */
  s: string;
  /** Key hint. */
  k?: string;
}

export const paletteCommands: readonly PaletteCommand[] = [
  { id: 'new', t: 'Новая сессия', s: 'выбрать цель из Linear', k: 'C' },
  { id: 'lm-plan', t: 'Linear-метод: Plan', s: 'сгенерировать дерево issue' },
  { id: 'lm-triage', t: 'Linear-метод: Triage', s: 'батч-разбор входящих' },
  { id: 'lm-hunt', t: 'Linear-метод: Hunt → fixes', s: 'найти и починить' },
  { id: 'lm-schedule', t: 'Linear-метод: Schedule', s: 'gantt с каскадом блокеров' },
  { id: 'jump', t: 'Прыжок к ждущей сессии', s: 'round-robin по ждущим', k: '⌘U' },
  { id: 'autonomy', t: 'Автономия: переключить режим', s: 'off / safe / all', k: '⌃⌥A' },
  { id: 'handoff', t: 'Handoff текущей сессии', s: '.handoff/<issue>.md + коммент' },
  { id: 'resume', t: 'Resume из handoff', s: 'picker открытых .handoff → восстановить' },
  { id: 'settings', t: 'Настройки', s: 'дефолтная папка новой сессии' },
];

/** The entries a query shows, best first; a blank query shows all in table order. */
export function visiblePaletteCommands(query: string): PaletteCommand[] {
  return fuzzyRank(query, paletteCommands, (command) => `${command.t} ${command.s}`);
}
