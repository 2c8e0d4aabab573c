import { describe, expect, it } from 'vitest';

import { columns, defaultDisplay, effectiveWidth, mergeStoredColumns, resizedWidth, scrubbedWidth } from './columns';
import { parseDisplayConfig, serializeDisplayConfig } from './display-config';

const allHidden = columns.map((c) => ({ id: c.id, on: false, w: 0 }));

describe('parseDisplayConfig', () => {
  it.each<[string, string | null, unknown]>([
    ['null', null, null],
    ['an empty text', '', null],
    ['not JSON', '{"mode":', null],
    ['a number', '3', null],
    ['a text', '"board"', null],
    ['true', 'true', null],
    ['JSON null', 'null', null],
    ['a list reads as an object without members', '[1,2]', { mode: 'list', group: 'none', order: 'manual', cols: allHidden }],
    [
      'only mode "board": ungrouped (the board groups by status), manual, all columns hidden',
      '{"mode":"board"}',
      { mode: 'board', group: 'none', order: 'manual', cols: allHidden },
    ],
    [
      'a mode other than exactly "board" is list; any group and order text is taken',
      '{"mode":"Board","group":"repo","order":"newest"}',
      { mode: 'list', group: 'repo', order: 'newest', cols: allHidden },
    ],
    [
      'group and order of the wrong type',
      '{"group":1,"order":null,"cols":{}}',
      { mode: 'list', group: 'none', order: 'manual', cols: allHidden },
    ],
  ])('%s', (_name, text, expected) => {
    expect(parseDisplayConfig(text)).toStrictEqual(expected);
  });

  it('model without on and w plus an unknown entry: model first, shown, default width; the rest hidden', () => {
    const display = parseDisplayConfig('{"cols":[{"id":"model"},{"id":"repo","on":true,"w":50}]}');
    expect(display?.cols[0]).toStrictEqual({ id: 'model', on: true, w: 0 });
    expect(display?.cols.slice(1)).toStrictEqual(allHidden.filter((c) => c.id !== 'model'));
    expect(display?.cols).toHaveLength(14);
  });

  it('reads on as hidden only when exactly false, w only when a number; skips entries without a text id', () => {
    const display = parseDisplayConfig(
      '{"cols":[{"id":"title","on":0,"w":"300"},{"id":"status","on":false,"w":150},{"on":true},7,{"id":"title","on":false}]}',
    );
    expect(display?.cols.slice(0, 3)).toStrictEqual([
      { id: 'title', on: true, w: 0 },
      { id: 'status', on: false, w: 150 },
      { id: 'id', on: false, w: 0 },
    ]);
  });

  it('reads back what serializeDisplayConfig writes, members in the stored order', () => {
    const display = { ...defaultDisplay(), mode: 'board' as const, group: 'label', order: 'alpha' };
    display.cols = [display.cols[3], ...display.cols.filter((_c, i) => i !== 3)].map((c) =>
      c?.id === 'title' ? { ...c, w: 333 } : c,
    ) as typeof display.cols;
    const text = serializeDisplayConfig(display);
    expect(text.startsWith('{"mode":"board","group":"label","order":"alpha","cols":[{"id":"title","on":true,"w":333},')).toBe(true);
    expect(parseDisplayConfig(text)).toStrictEqual(display);
  });
});

describe('columns', () => {
  it('the default display shows eight columns, in table order, at their default widths', () => {
    const display = defaultDisplay();
    expect(display.cols.map((c) => c.id)).toEqual(columns.map((c) => c.id));
    expect(display.cols.filter((c) => c.on).map((c) => c.id)).toEqual([
      'status', 'activity', 'title', 'kind', 'repos', 'model', 'autonomy', 'updated',
    ]);
    expect(display.cols.every((c) => c.w === 0)).toBe(true);
    expect(defaultDisplay()).not.toBe(display);
  });

  it('an empty stored list yields all fourteen columns hidden', () => {
    expect(mergeStoredColumns([])).toStrictEqual(allHidden);
  });

  it('draws an entry at its width or the default; resizes stop at the minimum, the scrub also at 520', () => {
    expect(effectiveWidth({ id: 'title', w: 0 })).toBe(420);
    expect(effectiveWidth({ id: 'title', w: 300 })).toBe(300);
    expect(resizedWidth('title', 100)).toBe(160);
    expect(resizedWidth('title', 900)).toBe(900);
    expect(scrubbedWidth('title', 900)).toBe(520);
    expect(scrubbedWidth('model', 80.6)).toBe(81);
    expect(scrubbedWidth('model', 10)).toBe(60);
  });
});
