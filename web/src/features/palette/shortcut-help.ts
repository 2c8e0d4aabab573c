// The shortcuts overlay's help table, in full and in order.

export interface ShortcutItem {
  /** Label. */
  lab: string;
  /** One key cap per text. */
  keys: readonly string[];
}

export interface ShortcutSection {
  sec: string;
  items: readonly ShortcutItem[];
}

export const shortcutHelp: readonly ShortcutSection[] = [
  {
    sec: 'Глобальные',
    items: [
      { lab: 'Показать шорткаты', keys: ['?'] },
      { lab: 'Палитра команд', keys: ['⌘', 'K'] },
      { lab: 'Создать новую сессию', keys: ['C'] },
      { lab: 'К «All sessions»', keys: ['G', 'S'] },
      { lab: 'К архиву (системный view)', keys: ['G', 'E'] },
      { lab: 'Прыжок к ждущей сессии', keys: ['⌘', 'U'] },
      { lab: 'Переключить автономию', keys: ['⌃', '⌥', 'A'] },
      { lab: 'Linear-метод', keys: ['⌘', 'L'] },
    ],
  },
  {
    sec: 'Список сессий',
    items: [
      { lab: 'Вниз / Вверх', keys: ['J', 'K'] },
      { lab: 'В начало / в конец', keys: ['G G', '⇧ G'] },
      { lab: 'Открыть сессию', keys: ['Enter'] },
      { lab: 'Следующий / предыдущий view', keys: ['Tab', '⇧ Tab'] },
      { lab: 'Выбрать view по номеру', keys: ['1–9'] },
      { lab: 'Фильтр (ещё фильтр)', keys: ['F'] },
      { lab: 'Снять последний фильтр', keys: ['⇧', 'F'] },
      { lab: 'Снять все фильтры', keys: ['⌥', '⇧', 'F'] },
      { lab: 'Сохранить фильтры как view', keys: ['⌥', 'V'] },
      { lab: 'Меню активного view (R/E/D)', keys: ['V'] },
      { lab: 'Панель «Вид» (раскладка/колонки)', keys: ['⇧', 'V'] },
      { lab: 'Архивировать', keys: ['E'] },
      { lab: 'Переименовать', keys: ['⇧', 'R'] },
      { lab: 'Открыть цель в Linear', keys: ['L'] },
      { lab: 'Удалить (конфирм: A — да, D — нет)', keys: ['X'] },
    ],
  },
  {
    sec: 'Внутри сессии',
    items: [
      { lab: 'Закрыть, к сессиям', keys: ['Esc'] },
      { lab: 'Следующее / пред. событие', keys: ['J', 'K'] },
      { lab: 'В конец диалога', keys: ['⇧G', '⌘↓'] },
      { lab: 'К последнему вопросу', keys: ['U'] },
      { lab: 'Approve / Deny гейт', keys: ['A', 'D'] },
      { lab: 'Выход из plan-mode: авто / гейт-на-правки / план', keys: ['A', 'S', 'D'] },
      { lab: 'Продолжить (сессия спит, план не закрыт)', keys: ['A'] },
      { lab: 'Открыть цель в Linear', keys: ['L'] },
      { lab: 'Адресовать репо (@repo)', keys: ['@'] },
      { lab: 'Фоновые процессы (список + kill)', keys: ['⌃', 'B'] },
      { lab: 'Прервать сессию', keys: ['⌘', 'X'] },
      { lab: 'Фокус в композер', keys: ['Enter'] },
    ],
  },
];

/** Sections with the items whose label holds the search text, case aside. */
export function filterShortcuts(search: string): ShortcutSection[] {
  const needle = search.toLowerCase();
  return shortcutHelp
    .map((section) => ({ ...section, items: section.items.filter((item) => item.lab.toLowerCase().includes(needle)) }))
    .filter((section) => section.items.length > 0);
}
