import { act, screen, within } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';

import { given, pointer, renderWithUser } from '../../testing/home-harness';
import { sessionRow } from '../../testing/session-rows';
import { store, useStoreHarness } from '../../testing/store-harness';
import { defaultDisplay } from '../session-table/columns';
import { serializeDisplayConfig } from '../session-table/display-config';
import { ViewInspector } from './view-inspector';

const backend = useStoreHarness();

const shownRows = () => [...document.querySelectorAll('.col-vis .colrow')].map((row) => row.getAttribute('data-column'));
const shownIds = () => store().display.cols.filter((c) => c.on).map((c) => c.id);
const marked = (caption: string) =>
  within(screen.getByText(caption).parentElement as HTMLElement)
    .getAllByRole('button')
    .filter((b) => b.className.includes('on'))
    .map((b) => b.textContent?.trim());

describe('the view panel', () => {
  it('sets layout, grouping and order; the order is hidden on a board but stays in force', async () => {
    given({ rows: [sessionRow({ id: 'a' })] });
    const { user } = renderWithUser(<ViewInspector />);
    expect(marked('Раскладка')).toEqual(['Список']);
    expect(marked('Группировка')).toEqual(['Нет']);
    await user.click(screen.getByRole('button', { name: 'Лейбл' }));
    await user.click(screen.getByRole('button', { name: 'Алфавит' }));
    expect(marked('Порядок внутри групп')).toEqual(['Алфавит']);
    await user.click(screen.getByRole('button', { name: 'Доска' }));
    expect(store().display).toMatchObject({ mode: 'board', group: 'label', order: 'alpha' });
    expect(screen.queryByText('Порядок внутри групп')).toBeNull();
    expect(screen.getByText('Свойства карточек')).toBeTruthy();
    await vi.advanceTimersByTimeAsync(400);
    expect(backend().callsOf('save_view_display').map((c) => c.args)).toEqual([
      { viewId: 'all', config: serializeDisplayConfig(store().display) },
    ]);
  });

  it('a group that names no grouping marks no button', () => {
    given({ display: { ...defaultDisplay(), group: 'repo' } });
    renderWithUser(<ViewInspector />);
    expect(marked('Группировка')).toEqual([]);
  });

  it('hides a column in its place and adds it back after the last shown one', async () => {
    const { user } = renderWithUser(<ViewInspector />);
    expect(screen.getByText('Показаны · 8')).toBeTruthy();
    const model = document.querySelector('[data-column="model"]') as HTMLElement;
    await user.click(within(model).getByTitle('Скрыть'));
    expect(shownIds()).toEqual(['status', 'activity', 'title', 'kind', 'repos', 'autonomy', 'updated']);
    expect(store().display.cols.findIndex((c) => c.id === 'model')).toBe(10);
    expect(screen.getByText('Скрытые · 7')).toBeTruthy();
    await user.click(screen.getByRole('button', { name: 'Модель' }));
    expect(store().display.cols.map((c) => c.id).slice(-3)).toEqual(['created', 'updated', 'model']);
    expect(shownIds().at(-1)).toBe('model');
    // The title row can be neither hidden nor dragged.
    const title = document.querySelector('[data-column="title"]') as HTMLElement;
    expect(within(title).queryByTitle('Скрыть')).toBeNull();
    expect(title.querySelector('.grip')?.className).toBe('grip locked');
  });

  it('"Все колонки показаны" when nothing is hidden', () => {
    given({ display: { ...defaultDisplay(), cols: defaultDisplay().cols.map((c) => ({ ...c, on: true })) } });
    renderWithUser(<ViewInspector />);
    expect(screen.getByText('Все колонки показаны')).toBeTruthy();
  });

  it('drags a column into a new place; a drop far past the end puts it last; on its own slot nothing changes', () => {
    renderWithUser(<ViewInspector />);
    const grip = (id: string) => document.querySelector(`[data-column="${id}"] .grip`) as HTMLElement;
    act(() => pointer(grip('status'), 'pointerdown', { y: 100 }));
    act(() => pointer(window, 'pointermove', { y: 100 + 2 * 44 + 10 }));
    expect(document.querySelector('.colrow.lifted')?.getAttribute('data-column')).toBe('status');
    const offsets = [...document.querySelectorAll<HTMLElement>('.col-vis .colrow')].map((row) => row.style.transform);
    expect(offsets.slice(0, 4)).toEqual(['translateY(98px)', 'translateY(0px)', 'translateY(44px)', 'translateY(132px)']);
    act(() => pointer(window, 'pointerup'));
    expect(shownIds()).toEqual(['activity', 'title', 'status', 'kind', 'repos', 'model', 'autonomy', 'updated']);
    act(() => pointer(grip('activity'), 'pointerdown', { y: 0 }));
    act(() => pointer(window, 'pointermove', { y: 9000 }));
    act(() => pointer(window, 'pointerup'));
    expect(shownIds().at(-1)).toBe('activity');
    const before = store().display.cols;
    act(() => pointer(grip('kind'), 'pointerdown', { y: 0 }));
    act(() => pointer(window, 'pointermove', { y: 15 }));
    act(() => pointer(window, 'pointerup'));
    expect(store().display.cols).toBe(before);
    expect(shownRows()).toHaveLength(8);
  });

  it('the width scrub writes whole pixels between the minimum and 520', () => {
    renderWithUser(<ViewInspector />);
    const scrub = document.querySelector('[data-column="model"] .col-w') as HTMLElement;
    const width = () => store().display.cols.find((c) => c.id === 'model')?.w;
    act(() => pointer(scrub, 'pointerdown', { x: 100 }));
    expect(scrub.className).toBe('col-w scrub');
    act(() => pointer(window, 'pointermove', { x: 110.6 }));
    expect(width()).toBe(95);
    act(() => pointer(window, 'pointermove', { x: 2000 }));
    expect(width()).toBe(520);
    act(() => pointer(window, 'pointermove', { x: -500 }));
    expect(width()).toBe(60);
    act(() => pointer(window, 'pointerup'));
    expect(scrub.className).toBe('col-w');
    expect(scrub.textContent).toBe('60');
  });

  it('on a board, switches card properties, which the table shares; the close mark hides the panel', async () => {
    given({ display: { ...defaultDisplay(), mode: 'board' }, inspector: true });
    const { user } = renderWithUser(<ViewInspector />);
    const rowsOf = () => [...document.querySelectorAll('.proprow')].map((r) => `${r.textContent}${r.classList.contains('off') ? '-' : '+'}`);
    expect(rowsOf()).not.toContain('Заголовок+');
    expect(rowsOf()).toHaveLength(13);
    await user.click(within(document.querySelector('.propgrid') as HTMLElement).getByText('Приоритет'));
    expect(store().display.cols.find((c) => c.id === 'priority')?.on).toBe(true);
    await user.click(screen.getByTitle('Скрыть панель · ⇧V'));
    expect(store().inspector).toBe(false);
  });
});
