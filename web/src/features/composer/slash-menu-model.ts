// When the slash menu is open, what it lists, and how its keys move the
// selection. The menu belongs to a text that is a slash and one word.

import { fuzzyRank } from '../session-table/fuzzy';
import type { SlashCommand } from './slash-commands';

/** The characters after the "/" while the whole text is "/" and one word; else null. */
export function slashQuery(text: string): string | null {
  const match = /^\/(\S*)$/.exec(text);
  return match === null ? null : (match[1] ?? '');
}

/** The commands the menu lists for a query, best match first. */
export function slashItems(commands: readonly SlashCommand[], query: string): SlashCommand[] {
  return fuzzyRank(query, commands, (command) => `${command.name} ${command.desc ?? ''}`);
}

/** The text a picked command leaves: its name and one space. */
export function pickedText(command: SlashCommand): string {
  return `${command.name} `;
}

/** A key of an open list, or null for a key the list leaves alone. */
export type ListKey = 'down' | 'up' | 'pick' | 'close';

export interface ListKeyPress {
  key: string;
  ctrlKey: boolean;
}

/** ArrowDown/Ctrl+N, ArrowUp/Ctrl+P, Enter/Tab, Escape. */
export function listKeyOf(press: ListKeyPress): ListKey | null {
  if (press.key === 'ArrowDown' || (press.ctrlKey && press.key === 'n')) return 'down';
  if (press.key === 'ArrowUp' || (press.ctrlKey && press.key === 'p')) return 'up';
  if (press.key === 'Enter' || press.key === 'Tab') return 'pick';
  if (press.key === 'Escape') return 'close';
  return null;
}

/** The slash menu stops at its first and last rows. */
export function clampedMove(index: number, count: number, key: 'down' | 'up'): number {
  const next = key === 'down' ? index + 1 : index - 1;
  return Math.max(0, Math.min(count - 1, next));
}

/** The file list goes round from the last row to the first and back. */
export function wrappedMove(index: number, count: number, key: 'down' | 'up'): number {
  if (count === 0) return 0;
  return (index + (key === 'down' ? 1 : -1) + count) % count;
}
