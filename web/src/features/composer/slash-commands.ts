// The agent slash commands the composer offers: the known ones with their
// descriptions and argument hints, and the session's own list as the agent
// reports it in its start message.

import type { StreamEventRecord } from '../../types/records';
import { appendedTo } from '../feed/append-only';

export interface SlashCommand {
  /** "/" followed by the command. */
  name: string;
  desc: string | null;
  hint: string | null;
}

interface KnownCommand {
  desc: string | null;
  hint: string | null;
  /** Place among the commands offered before the agent reports its own. */
  defaultOrder?: number;
}

const KNOWN: ReadonlyMap<string, KnownCommand> = new Map<string, KnownCommand>([
  ['linear:work', { desc: 'взять issue/проект в работу end-to-end', hint: '[local] [issue/project]', defaultOrder: 1 }],
  ['linear:plan', { desc: 'декомпозировать цель в дерево Linear', hint: '[цель/спека]', defaultOrder: 2 }],
  ['linear:hunt', { desc: 'найти баг → сразу спланировать фиксы', hint: '<симптом>', defaultOrder: 3 }],
  ['linear:triage', { desc: 'разобрать очередь Triage', hint: null, defaultOrder: 4 }],
  ['linear:status', { desc: 'сводка движения по Linear', hint: null, defaultOrder: 5 }],
  ['linear:capture', { desc: 'быстрый захват бага/идеи в Triage', hint: '<описание> [скрин]' }],
  ['linear:handoff', { desc: 'сдать задачу в .handoff + коммент', hint: null }],
  ['linear:resume', { desc: 'принять сданную задачу из .handoff', hint: null }],
  ['linear:dispatch', { desc: 'развернуть кросс-репо проект по вкладкам', hint: '[project]' }],
  ['linear:schedule', { desc: 'расписать проекты/issue инициативы', hint: '[initiative]' }],
  [
    'hunt',
    {
      desc: 'найти баг — параллельные охотники, без фикса',
      hint: '<что сломано / симптом> [--quick] [--fix] [--deep]',
      defaultOrder: 6,
    },
  ],
  ['rev', { desc: 'ревью изменений сессии', hint: '[--fix] [--quick] [git-range, напр. HEAD~3]', defaultOrder: 7 }],
  ['grind', { desc: 'итеративный цикл с кросс-ревью до 9.5/10', hint: null, defaultOrder: 8 }],
  [
    'code-review',
    {
      desc: 'ревью диффа на баги и упрощения',
      hint: '[low|medium|high|max|ultra] [--comment|--fix]',
      defaultOrder: 9,
    },
  ],
  ['simplify', { desc: 'упростить изменённый код', hint: null }],
  ['verify', { desc: 'проверить, что фича реально работает', hint: null }],
  ['run', { desc: 'запустить приложение и убедиться, что работает', hint: null }],
  ['handoff', { desc: 'сдать текущую задачу', hint: null, defaultOrder: 10 }],
  ['resume', { desc: 'восстановиться из .handoff', hint: null, defaultOrder: 11 }],
  ['clear', { desc: 'очистить контекст разговора', hint: null }],
  ['compact', { desc: 'сжать контекст разговора', hint: '[инструкции]' }],
  ['context', { desc: 'показать использование контекста', hint: null }],
  ['help', { desc: 'доступные команды', hint: null }],
  ['mirrel:seed', { desc: null, hint: '[--dry-run]' }],
  ['dravo:align-repo', { desc: null, hint: '[product key: tovik|selvo|mirrel|brask|quenn|ulv — omit to infer]' }],
]);

/** The entry of a command given without its slash. */
function entryOf(command: string): SlashCommand {
  const known = KNOWN.get(command);
  return { name: `/${command}`, desc: known?.desc ?? null, hint: known?.hint ?? null };
}

/** The commands offered until the agent reports its own list, in their order. */
export const DEFAULT_SLASH_COMMANDS: readonly SlashCommand[] = [...KNOWN.entries()]
  .filter(([, known]) => known.defaultOrder !== undefined)
  .sort(([, a], [, b]) => (a.defaultOrder ?? 0) - (b.defaultOrder ?? 0))
  .map(([command]) => entryOf(command));

/** The command an entry of the agent's list names, without slashes, or null. */
function commandOfEntry(entry: unknown): string | null {
  let text: unknown = entry;
  if (typeof entry === 'object' && entry !== null && !Array.isArray(entry)) {
    const record = entry as Record<string, unknown>;
    text = typeof record.name === 'string' ? record.name : record.command;
  }
  if (typeof text !== 'string') return null;
  const command = text.trim().replace(/^\/+/, '');
  return command === '' ? null : command;
}

/** The newest start message among feed[from..], if any. */
function newestInitFrom(feed: readonly StreamEventRecord[], from: number): StreamEventRecord | null {
  for (let i = feed.length - 1; i >= from; i -= 1) {
    const record = feed[i];
    if (record?.event?.kind === 'init') return record;
  }
  return null;
}

// The last feed asked about: a live record added to it is all that needs a look.
let lastAsked: { feed: readonly StreamEventRecord[]; init: StreamEventRecord | null } = { feed: [], init: null };

/**
 * The record of the agent's newest start message, or null: the same object
 * while the feed grows without a new one, so a store selector may return it.
 */
export function newestInit(feed: readonly StreamEventRecord[]): StreamEventRecord | null {
  if (feed === lastAsked.feed) return lastAsked.init;
  const init = appendedTo(lastAsked.feed, feed)
    ? (newestInitFrom(feed, lastAsked.feed.length) ?? lastAsked.init)
    : newestInitFrom(feed, 0);
  lastAsked = { feed, init };
  return init;
}

/** The session's slash commands: the agent's own list, else the defaults. */
export function sessionSlashCommands(feed: readonly StreamEventRecord[]): readonly SlashCommand[] {
  return slashCommandsOf(newestInitFrom(feed, 0));
}

/** The slash commands the start message reports, else the defaults. */
export function slashCommandsOf(init: StreamEventRecord | null): readonly SlashCommand[] {
  const event = init?.event;
  const list = event?.kind === 'init' ? event.raw.slash_commands : undefined;
  const reported: unknown[] = Array.isArray(list) ? list : [];
  const seen = new Set<string>();
  const entries: SlashCommand[] = [];
  for (const item of reported) {
    const command = commandOfEntry(item);
    if (command === null || seen.has(command)) continue;
    seen.add(command);
    entries.push(entryOf(command));
  }
  if (entries.length === 0) return DEFAULT_SLASH_COMMANDS;
  return entries.sort((a, b) => a.name.localeCompare(b.name));
}
