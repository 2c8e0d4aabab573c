import { act, cleanup, render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { useState } from 'react';
import { afterEach, describe, expect, it } from 'vitest';

import { parseMethodDraft, type MethodDraft } from '../method/reports';
import { DraftEditor } from './draft-editor';

afterEach(cleanup);

const PAYLOAD = {
  title: 'Вход',
  initiative: { key: 'INI-1', name: 'Доступ', isNew: true },
  projects: [
    {
      key: 'P-A',
      name: 'Авторизация',
      isNew: true,
      start: '2027-01-10',
      target: '2027-01-10',
      issues: [
        { title: 'Форма', kind: 'spike', ac: ['вводит пароль'], blockedBy: ['X-9'], due: '2027-01-12' },
        { title: 'Токены', kind: 'bug' },
        { title: 'Выход', kind: 'docs' },
      ],
    },
  ],
};

let held: MethodDraft | null = null;
let replaceDraft: (draft: MethodDraft) => void = () => {};

function Holder({ readOnly = false }: { readOnly?: boolean }) {
  const [draft, setDraft] = useState<MethodDraft | null>(() => parseMethodDraft(PAYLOAD));
  held = draft;
  replaceDraft = setDraft;
  if (!draft) return null;
  return (
    <>
      <DraftEditor draft={draft} readOnly={readOnly} onEdit={(edit) => setDraft((d) => d && edit(d))} />
      <button type="button">elsewhere</button>
    </>
  );
}

const issueRows = () => [...document.querySelectorAll<HTMLElement>('.lm3-issue')];
const issue = (n: number) => held!.projects[0]!.issues[n]!;

async function openIssue(user: ReturnType<typeof userEvent.setup>, n: number) {
  await user.click(issueRows()[n]!.querySelector('.tw')!);
  return within(issueRows()[n]!);
}

describe('the draft editor', () => {
  it('shows the initiative, the project and its issues with keys and badges', () => {
    render(<Holder />);
    const head = document.querySelector('.lm3-tree .pv-node .pv-h')!;
    expect(head.textContent).toBe('ДоступINI-1new initiative');
    expect(issueRows().map((row) => row.querySelector('.pv-key')?.textContent)).toEqual(['I1.1', 'I1.2', 'I1.3']);
    expect(screen.getAllByTitle('убрать из черновика')).toHaveLength(3);
    expect(document.querySelectorAll('.lm3-idet')).toHaveLength(0);
  });

  it('keeps separators while typing a list and stores the parsed list on blur', async () => {
    const user = userEvent.setup();
    render(<Holder />);
    const row = await openIssue(user, 0);
    const blockers = row.getByLabelText('blocked-by (через запятую)');
    expect(blockers).toHaveProperty('value', 'X-9');
    await user.clear(blockers);
    await user.type(blockers, 'A-1, , B-2, ');
    // Still focused: the trailing comma and space stand, nothing is stored yet.
    expect(blockers).toHaveProperty('value', 'A-1, , B-2, ');
    expect(issue(0).blockedBy).toEqual(['X-9']);
    await user.click(screen.getByText('elsewhere'));
    expect(issue(0).blockedBy).toEqual(['A-1', 'B-2']);
    expect(blockers).toHaveProperty('value', 'A-1, B-2');

    const ac = row.getByLabelText('Acceptance criteria (строка = пункт)');
    await user.clear(ac);
    await user.type(ac, 'первое{Enter}{Enter}второе{Enter}');
    expect(ac).toHaveProperty('value', 'первое\n\nвторое\n');
    expect(issue(0).ac).toEqual(['вводит пароль']);
    await user.tab();
    expect(issue(0).ac).toEqual(['первое', 'второе']);
    expect(ac).toHaveProperty('value', 'первое\nвторое');
    expect(ac.getAttribute('rows')).toBe('3');
  });

  it('drops the typed text when a new proposal replaces the list being edited', async () => {
    const user = userEvent.setup();
    render(<Holder />);
    const row = await openIssue(user, 0);
    const blockers = row.getByLabelText('blocked-by (через запятую)');
    await user.type(blockers, ', Z-1');
    const next = { ...PAYLOAD, projects: [{ ...PAYLOAD.projects[0]!, issues: [{ title: 'Форма', blockedBy: ['N-1'] }] }] };
    act(() => replaceDraft(parseMethodDraft(next)!));
    expect(blockers).toHaveProperty('value', 'N-1');
    await user.click(screen.getByText('elsewhere'));
    expect(issue(0).blockedBy).toEqual(['N-1']);
  });

  it('leaves an item holding a separator alone until the field is edited', async () => {
    const user = userEvent.setup();
    const payload = { projects: [{ issues: [{ title: 'x', ac: ['шаг 1\nшаг 2'], blockedBy: ['A, B'] }] }] };
    function Lone() {
      const [draft, setDraft] = useState(() => parseMethodDraft(payload)!);
      held = draft;
      return <DraftEditor draft={draft} readOnly={false} onEdit={(edit) => setDraft(edit)} />;
    }
    render(<Lone />);
    const row = await openIssue(user, 0);
    await user.click(row.getByLabelText('Acceptance criteria (строка = пункт)'));
    await user.click(row.getByLabelText('blocked-by (через запятую)'));
    await user.tab();
    expect(issue(0)).toMatchObject({ ac: ['шаг 1\nшаг 2'], blockedBy: ['A, B'] });
  });

  it('keeps a kind outside the list until another is picked', async () => {
    const user = userEvent.setup();
    render(<Holder />);
    const kind = issueRows()[0]!.querySelector('select')!;
    expect(kind.value).toBe('spike');
    expect([...kind.options].map((o) => o.value)).toEqual(['feature', 'bug', 'chore', 'docs', 'spike']);
    await user.type(issueRows()[0]!.querySelector<HTMLInputElement>('.lm3-in.grow')!, '!');
    expect(issue(0)).toMatchObject({ kind: 'spike', title: 'Форма!' });
    await user.selectOptions(kind, 'chore');
    expect(issue(0).kind).toBe('chore');
    expect([...kind.options].map((o) => o.value)).toEqual(['feature', 'bug', 'chore', 'docs']);
  });

  it('adds, drops and dates issues and projects', async () => {
    const user = userEvent.setup();
    render(<Holder />);
    await user.click(screen.getByRole('button', { name: 'issue' }));
    expect(held!.projects[0]!.issues.map((i) => i.key)).toEqual(['I1.1', 'I1.2', 'I1.3', 'I1.4']);
    await user.click(within(issueRows()[1]!).getByTitle('убрать из черновика'));
    expect(held!.projects[0]!.issues.map((i) => i.key)).toEqual(['I1.1', 'I1.3', 'I1.4']);
    await user.clear(screen.getByTitle('start'));
    expect(JSON.stringify(held)).not.toContain('"start"');
    expect(held!.projects[0]!.target).toBe('2027-01-10');
  });

  it('an open issue stays open when one above it is dropped', async () => {
    const user = userEvent.setup();
    render(<Holder />);
    await openIssue(user, 2);
    await user.click(within(issueRows()[0]!).getByTitle('убрать из черновика'));
    const open = issueRows().map((row) => row.querySelector('.lm3-idet') !== null);
    expect(open).toEqual([false, true]);
  });

  it('read-only disables every field and hides add and drop, the chevrons still work', async () => {
    const user = userEvent.setup();
    render(<Holder readOnly />);
    await openIssue(user, 0);
    const fields = [...document.querySelectorAll<HTMLInputElement>('.lm3-tree input, .lm3-tree select, .lm3-tree textarea')];
    expect(fields.length).toBe(12);
    expect(fields.every((f) => f.disabled)).toBe(true);
    expect(screen.queryByTitle('убрать из черновика')).toBeNull();
    expect(screen.queryByRole('button', { name: 'issue' })).toBeNull();
    await user.click(document.querySelector('.pv-node + .pv-node .tw')!);
    expect(issueRows()).toHaveLength(0);
  });

  it('the timeline follows the edits', async () => {
    const user = userEvent.setup();
    render(<Holder />);
    const days = () =>
      [...document.querySelectorAll('.lm3-day')].map((day) => [
        day.querySelector('.lm3-date')?.textContent,
        [...day.querySelectorAll('.lm3-ti')].map((ti) => `${ti.className}|${ti.textContent}`),
      ]);
    expect(days()).toEqual([
      ['2027-01-10', ['lm3-ti start|startАвторизация', 'lm3-ti target|targetАвторизация']],
      ['2027-01-12', ['lm3-ti due|dueФорма']],
    ]);
    await user.clear(screen.getByTitle('start'));
    await user.clear(screen.getByTitle('target'));
    await openIssue(user, 0);
    await user.clear(within(issueRows()[0]!).getByLabelText('due'));
    expect(days()).toEqual([]);
    expect(document.querySelector('.lm3-rail')?.textContent).toBe('Таймлайн · день-по-днюдат в черновике нет');
  });
});
