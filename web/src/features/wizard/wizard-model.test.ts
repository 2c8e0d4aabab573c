import { describe, expect, it } from 'vitest';

import type { TreeNode } from '../../types/records';
import { draftArgs, expandHome } from './draft-args';
import { folderCompletions } from './folder-completions';
import { flattenLinearTree, lookupKeyOf, NO_TARGET_ROW, targetRows, type FlatTreeRow } from './linear-targets';
import { sessionTypeOf, type WizardSessionType } from './session-types';
import { createAllowed, folderName, folderPath, footHint, shownStepIndex, wizardSteps } from './wizard-steps';

const node = (kind: TreeNode['kind'], key: string, name: string, children: TreeNode[] = [], free: boolean | null = null): TreeNode => ({
  kind,
  id: `id-${key || name}`,
  key,
  name,
  free,
  children,
});

describe('folder path and name', () => {
  it.each([
    ['/srv/x/', '/srv/x', 'x'],
    ['/srv/work///', '/srv/work', 'work'],
    ['/', '/', '/'],
    ['///', '/', '/'],
    ['~/', '~', '~'],
    ['~/dev/kelm', '~/dev/kelm', 'kelm'],
    ['relative', 'relative', 'relative'],
  ])('%j gives the path %j and the name %j', (text, path, name) => {
    expect(folderPath(text)).toBe(path);
    expect(folderName(folderPath(text))).toBe(name);
  });
});

describe('steps of a type', () => {
  it.each([
    ['regular', ['folder', 'type', 'name']],
    ['task', ['folder', 'type', 'name', 'target']],
    ['research', ['folder', 'type', 'name', 'target']],
    ['hunt', ['folder', 'type', 'name', 'target']],
  ] as const)('%s: %j', (id, steps) => {
    expect(wizardSteps(sessionTypeOf(id))).toEqual(steps);
  });

  it('an index past the steps of a regular session shows its last step', () => {
    expect(shownStepIndex(3, wizardSteps(sessionTypeOf('regular')))).toBe(2);
    expect(shownStepIndex(3, wizardSteps(sessionTypeOf('task')))).toBe(3);
  });
});

describe('create allowed and the foot hint', () => {
  const target = { kind: 'issue', key: 'DRAVO-1', name: 'Вход' };
  it.each([
    ['', 'regular', null, false, 'Укажи папку проекта'],
    ['   ', 'hunt', null, false, 'Укажи папку проекта'],
    ['/srv/', 'task', null, false, 'TASK требует цель Linear'],
    ['/srv/', 'task', target, true, 'нужна цель Linear'],
    ['/srv/', 'research', null, true, 'свободное исследование'],
    ['/srv/', 'regular', null, true, 'свободный чат, без Linear'],
  ] as const)('folder %j, type %s, target %j', (folder, type, chosen, allowed, hint) => {
    expect(createAllowed(folder, sessionTypeOf(type), chosen)).toBe(allowed);
    expect(footHint(folder, sessionTypeOf(type), chosen)).toBe(hint);
  });
});

describe('folder completions', () => {
  it('drop the typed folder itself and keep the first six, named by their last segment', () => {
    const answer = ['/srv', '/srv/a', '/srv/b', '/srv/c', '/srv/d', '/srv/e', '/srv/f', '/srv/g'];
    expect(folderCompletions(answer, '/srv/')).toEqual(
      ['a', 'b', 'c', 'd', 'e', 'f'].map((name) => ({ path: `/srv/${name}`, name })),
    );
  });

  it('a path whose last segment is empty is named by itself; a reply that is no list gives none', () => {
    expect(folderCompletions(['/'], '')).toEqual([{ path: '/', name: '/' }]);
    expect(folderCompletions(null, '/srv/')).toEqual([]);
  });
});

describe('lookup key of the target query', () => {
  it.each([
    ['590', '590'],
    ['  590 ', '590'],
    ['dravo-590', 'DRAVO-590'],
    ['AB-12', 'AB-12'],
    ['dravo', null],
    ['DRAVO-', null],
    ['590a', null],
    ['a-b-1', null],
    ['', null],
  ])('%j looks up %j', (query, key) => {
    expect(lookupKeyOf(query)).toBe(key);
  });
});

describe('flattenLinearTree', () => {
  it('lists nodes depth first with their parents, three levels deep', () => {
    const tree = [
      node('init', '', 'Платежи', [
        node('proj', 'a1b2c3d4e5f6', 'Касса', [node('issue', 'DRAVO-7', 'Чек', [node('issue', 'DRAVO-8', 'глубже')], true)]),
        node('proj', 'bbbbbbbbbbbb', 'Возвраты'),
      ]),
      node('init', '', 'Без initiative', [node('proj', 'cccccccccccc', 'Сайт')]),
    ];
    expect(flattenLinearTree(tree)).toEqual([
      { kind: 'init', key: '', name: 'Платежи', parent: 'Initiative', free: null },
      { kind: 'proj', key: 'a1b2c3d4e5f6', name: 'Касса', parent: 'Платежи', free: null },
      { kind: 'issue', key: 'DRAVO-7', name: 'Чек', parent: 'Касса', free: true },
      { kind: 'proj', key: 'bbbbbbbbbbbb', name: 'Возвраты', parent: 'Платежи', free: null },
      { kind: 'init', key: '', name: 'Без initiative', parent: 'Initiative', free: null },
      { kind: 'proj', key: 'cccccccccccc', name: 'Сайт', parent: 'Без initiative', free: null },
    ]);
  });

  it('reads nodes without a children list as leaves, and no list as an empty tree', () => {
    const leaf = { ...node('proj', 'k', 'Лист'), children: null } as unknown as TreeNode;
    expect(flattenLinearTree([leaf])).toHaveLength(1);
    expect(flattenLinearTree(null as unknown as TreeNode[])).toEqual([]);
  });
});

describe('target rows', () => {
  const proj = (i: number): FlatTreeRow => ({ kind: 'proj', key: `p${i}`, name: `Проект ${i}`, parent: 'Init', free: null });
  const tree = Array.from({ length: 10 }, (_, i) => proj(i));

  it('filter by name and key, lower-cased, and cut to seven', () => {
    expect(targetRows({ tree, query: '', found: null, optionalTarget: false })).toHaveLength(7);
    expect(targetRows({ tree, query: ' ПРОЕКТ 3 ', found: null, optionalTarget: false })).toEqual([proj(3)]);
    expect(targetRows({ tree, query: 'p4', found: null, optionalTarget: false })).toEqual([proj(4)]);
    expect(targetRows({ tree: null, query: '', found: null, optionalTarget: false })).toEqual([]);
  });

  it('put the looked-up issue first, from "Linear", without its copy from the tree', () => {
    const issue: FlatTreeRow = { kind: 'issue', key: 'DRAVO-590', name: 'Чек', parent: 'Касса', free: false };
    const found = node('issue', 'DRAVO-590', 'Чек', [], false);
    const rows = targetRows({ tree: [issue, ...tree], query: '590', found, optionalTarget: false });
    expect(rows).toEqual([{ ...issue, parent: 'Linear' }]);
  });

  it('offer "no target" first for an optional target, and six rows after it', () => {
    const rows = targetRows({ tree, query: '', found: null, optionalTarget: true });
    expect(rows).toHaveLength(7);
    expect(rows[0]).toBe(NO_TARGET_ROW);
    expect(rows[1]).toEqual(proj(0));
    expect(targetRows({ tree, query: 'nothing', found: null, optionalTarget: true })).toEqual([NO_TARGET_ROW]);
  });
});

describe('draft arguments', () => {
  const args = (
    fields: { name?: string; target?: { kind: string; key: string; name: string } | null; folder: string; type?: WizardSessionType },
    home: string | null = '/home/op',
  ) =>
    draftArgs({
      name: fields.name ?? '',
      target: fields.target ?? null,
      folderText: fields.folder,
      type: sessionTypeOf(fields.type ?? 'regular'),
      home,
    });

  type Fields = Parameters<typeof args>[0];
  it.each<[string, Fields, readonly [string, string, string, string]]>([
    ['no name, no target: the folder name', { folder: '/srv/kelm/' }, ['kelm', 'Adhoc', '', '/srv/kelm']],
    ['the root folder', { folder: '/' }, ['/', 'Adhoc', '', '/']],
    ['a name, trimmed, wins', { name: '  Починить вход ', folder: '/srv/kelm' }, ['Починить вход', 'Adhoc', '', '/srv/kelm']],
    [
      'a project target names the session when no name is given',
      { target: { kind: 'proj', key: 'a1b2c3d4e5f6', name: 'Касса' }, folder: '/srv/kelm/', type: 'task' },
      ['Касса', 'Project', 'a1b2c3d4e5f6', '/srv/kelm'],
    ],
    [
      'an initiative target',
      { target: { kind: 'init', key: '', name: 'Платежи' }, folder: '/srv/kelm', type: 'research' },
      ['Платежи', 'Initiative', '', '/srv/kelm'],
    ],
    [
      'an issue target under a typed name',
      { name: 'мой вариант', target: { kind: 'issue', key: 'DRAVO-590', name: 'Чек' }, folder: '/srv/kelm', type: 'hunt' },
      ['мой вариант', 'Issue', 'DRAVO-590', '/srv/kelm'],
    ],
  ])('%s', (_, fields, [title, kind, key, workdir]) => {
    expect(args(fields)).toEqual({ title, kind, key, repos: [], workdir, sessionType: fields.type ?? 'regular' });
  });

  it.each([
    ['~/', '/home/op', 'op'],
    ['~', '/home/op', 'op'],
    ['~/dev/kelm/', '/home/op/dev/kelm', 'kelm'],
    ['~user/x', '~user/x', 'x'],
    ['/srv/~/x', '/srv/~/x', 'x'],
  ])('%j is stored as %j, never with a "~" the agent cannot start in', (folder, workdir, title) => {
    expect(args({ folder })).toMatchObject({ workdir, title });
  });

  it('a home folder with a trailing slash, or the root as home', () => {
    expect(expandHome('~/a', '/home/op/')).toBe('/home/op/a');
    expect(expandHome('~', '/')).toBe('/');
    expect(expandHome('~/a', '/')).toBe('/a');
  });

  it('without a known home folder "~" cannot be written out', () => {
    expect(args({ folder: '~/dev' }, null)).toBeNull();
    expect(args({ folder: '/srv/dev' }, null)).toMatchObject({ workdir: '/srv/dev' });
  });
});
