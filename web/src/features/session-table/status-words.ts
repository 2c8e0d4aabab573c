// How a session's status word is named and coloured everywhere in the list.

export interface StatusLook {
  label: string;
  /** A theme property of the stylesheet or a literal colour. */
  color: string;
}

export const statusWords: Readonly<Record<string, StatusLook>> = {
  executing: { label: 'исполнение', color: 'var(--accent)' },
  planning: { label: 'план', color: '#c8a6ff' },
  waiting_approval: { label: 'согласование', color: 'var(--warn)' },
  ready_for_input: { label: 'ждёт ввода', color: '#9cc0ff' },
  queued: { label: 'в очереди', color: 'var(--warn)' },
  draft: { label: 'черновик', color: 'var(--text-3)' },
  paused: { label: 'пауза', color: 'var(--text-3)' },
  completed: { label: 'готово', color: 'var(--ok)' },
  archived: { label: 'архив', color: 'var(--text-3)' },
};

/** The order of status groups and board columns: what needs the operator first. */
export const statusOrder: readonly string[] = [
  'waiting_approval',
  'ready_for_input',
  'executing',
  'planning',
  'queued',
  'draft',
  'paused',
  'completed',
  'archived',
];

/** The look of a word; one outside the table is shown as itself. */
export function statusLook(word: string): StatusLook {
  return Object.hasOwn(statusWords, word)
    ? (statusWords[word] as StatusLook)
    : { label: word, color: 'var(--text-3)' };
}
