import { describe, expect, it } from 'vitest';

import { paletteCommands, visiblePaletteCommands } from './palette-commands';
import { filterShortcuts, shortcutHelp } from './shortcut-help';

const ALL = paletteCommands.map((c) => c.t);

describe('the palette ranking', () => {
  it.each([
    { query: '', titles: ALL },
    { query: '   ', titles: ALL },
    {
      query: 'Linear-метод',
      titles: ['Linear-метод: Plan', 'Linear-метод: Triage', 'Linear-метод: Hunt → fixes', 'Linear-метод: Schedule'],
    },
    { query: 'settings', titles: [] },
    { query: 'настр', first: 'Настройки' },
    { query: 'НАСТР', first: 'Настройки' },
    { query: 'handoff', first: 'Handoff текущей сессии' },
    { query: 'zzzz', titles: [] },
  ])('"$query"', ({ query, titles, first }) => {
    const shown = visiblePaletteCommands(query).map((c) => c.t);
    if (titles !== undefined) expect(shown).toEqual(titles);
    if (first !== undefined) expect(shown[0]).toBe(first);
  });

  it('ranks a query written in capitals as its lower-case form', () => {
    expect(visiblePaletteCommands('ПРЫЖОК')).toEqual(visiblePaletteCommands('прыжок'));
  });
});

describe('the shortcuts overlay filter', () => {
  const titles = (search: string) => filterShortcuts(search).map((s) => [s.sec, s.items.map((i) => i.lab)]);

  it.each([
    {
      search: 'фильтр',
      shown: [
        [
          'Список сессий',
          ['Фильтр (ещё фильтр)', 'Снять последний фильтр', 'Снять все фильтры', 'Сохранить фильтры как view'],
        ],
      ],
    },
    { search: 'ФИЛЬТР', shown: titles('фильтр') },
    {
      search: 'linear',
      shown: [
        ['Глобальные', ['Linear-метод']],
        ['Список сессий', ['Открыть цель в Linear']],
        ['Внутри сессии', ['Открыть цель в Linear']],
      ],
    },
    { search: '?', shown: [] },
    { search: 'нет такого', shown: [] },
  ])('"$search"', ({ search, shown }) => {
    expect(titles(search)).toEqual(shown);
  });

  it('shows all three sections in full for an empty search', () => {
    expect(filterShortcuts('')).toEqual(shortcutHelp);
    expect(shortcutHelp.map((s) => [s.sec, s.items.length])).toEqual([
      ['Глобальные', 8],
      ['Список сессий', 15],
      ['Внутри сессии', 12],
    ]);
  });
});
