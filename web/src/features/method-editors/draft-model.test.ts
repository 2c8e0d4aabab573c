import { describe, expect, it } from 'vitest';

import { parseMethodDraft, type MethodDraft } from '../method/reports';
import { addIssue, dropIssue, kindOptions, patchIssue, patchProject } from './draft-edits';
import { draftTimeline } from './draft-timeline';
import { acRows, parseAcText, parseBlockedByText } from './list-text';

const draft = (): MethodDraft =>
  parseMethodDraft({
    title: 'Вход',
    projects: [
      {
        key: 'P-A',
        name: 'Авторизация',
        start: '2027-01-10',
        target: '2027-01-20',
        issues: [
          { title: 'Форма', due: '2027-01-12' },
          { title: 'Токены' },
          { key: 'X-3', title: '', due: '2027-01-12' },
        ],
      },
      { name: '', start: '2027-01-05', target: '2027-01-05', issues: [] },
    ],
  })!;

describe('list text of the draft editor', () => {
  it.each([
    ['A-1, , B-2, ', ['A-1', 'B-2']],
    [' A-1 ,B-2', ['A-1', 'B-2']],
    [',,', []],
    ['', []],
  ])('blocked-by %j', (text, list) => {
    expect(parseBlockedByText(text)).toEqual(list);
  });

  it.each([
    ['войти паролем\n\n  выйти ', ['войти паролем', '  выйти ']],
    ['a\r\nb\n   \n', ['a', 'b']],
    ['', []],
  ])('ac %j', (text, list) => {
    expect(parseAcText(text)).toEqual(list);
  });

  it.each([
    [0, 2],
    [1, 2],
    [2, 3],
    [5, 6],
  ])('ac with %i items has %i rows', (items, rows) => {
    expect(acRows(items)).toBe(rows);
  });
});

describe('draft edits', () => {
  it('adds an issue keyed after the project position and issue count', () => {
    const added = addIssue(draft(), 0);
    expect(added.projects[0]!.issues[3]).toEqual({
      key: 'I1.4',
      title: '',
      kind: 'feature',
      ac: [],
      blockedBy: [],
      isNew: true,
    });
    expect(addIssue(draft(), 1).projects[1]!.issues[0]!.key).toBe('I2.1');
  });

  it('drops an issue and leaves the other keys alone', () => {
    const keys = dropIssue(draft(), 0, 1).projects[0]!.issues.map((i) => i.key);
    expect(keys).toEqual(['I1.1', 'X-3']);
  });

  it('an emptied date leaves the key out; a date set again sits in its place', () => {
    const cleared = patchProject(draft(), 0, { start: '' });
    expect(Object.keys(cleared.projects[0]!)).toEqual(['key', 'name', 'isNew', 'target', 'issues']);
    expect(JSON.stringify(cleared.projects[0])).not.toContain('"start"');
    const again = patchProject(cleared, 0, { start: '2027-02-01' });
    expect(Object.keys(again.projects[0]!)).toEqual(['key', 'name', 'isNew', 'start', 'target', 'issues']);
    const noDue = patchIssue(draft(), 0, 0, { due: '' });
    expect(Object.keys(noDue.projects[0]!.issues[0]!)).toEqual(['key', 'title', 'kind', 'ac', 'blockedBy', 'isNew']);
    const due = patchIssue(noDue, 0, 0, { due: '2027-03-01' });
    expect(Object.keys(due.projects[0]!.issues[0]!)).toEqual(['key', 'title', 'kind', 'ac', 'blockedBy', 'due', 'isNew']);
  });

  it('a patch changes only its own record and leaves the old draft as it was', () => {
    const before = draft();
    const after = patchIssue(before, 0, 1, { title: 'Refresh', blockedBy: ['I1.1'] });
    expect(after.projects[0]!.issues[1]).toMatchObject({ title: 'Refresh', blockedBy: ['I1.1'], key: 'I1.2' });
    expect(after.projects[0]!.issues[0]).toBe(before.projects[0]!.issues[0]);
    expect(after.projects[1]).toBe(before.projects[1]);
    expect(before.projects[0]!.issues[1]!.title).toBe('Токены');
  });

  it('a position outside the draft changes nothing', () => {
    const d = draft();
    expect(patchProject(d, 5, { name: 'x' })).toBe(d);
    expect(addIssue(d, -1)).toBe(d);
  });

  it('offers an unknown kind beside the four', () => {
    expect(kindOptions('bug')).toEqual(['feature', 'bug', 'chore', 'docs']);
    expect(kindOptions('spike')).toEqual(['feature', 'bug', 'chore', 'docs', 'spike']);
  });
});

describe('draftTimeline', () => {
  it('groups the dates in calendar order, items in the order met', () => {
    expect(draftTimeline(draft())).toEqual([
      {
        date: '2027-01-05',
        items: [
          { label: 'P2', tag: 'start', key: 'P2' },
          { label: 'P2', tag: 'target', key: 'P2' },
        ],
      },
      { date: '2027-01-10', items: [{ label: 'Авторизация', tag: 'start', key: 'P-A' }] },
      {
        date: '2027-01-12',
        items: [
          { label: 'Форма', tag: 'due', key: 'I1.1' },
          { label: 'X-3', tag: 'due', key: 'X-3' },
        ],
      },
      { date: '2027-01-20', items: [{ label: 'Авторизация', tag: 'target', key: 'P-A' }] },
    ]);
  });

  it('is empty for a draft without dates', () => {
    expect(draftTimeline(parseMethodDraft({ projects: [{ issues: [{}] }] })!)).toEqual([]);
  });
});
