import { act, fireEvent, screen } from '@testing-library/react';
import { describe, expect, it } from 'vitest';

import { renderApp, store, useAppHarness } from '../../testing/app-harness';
import { sessionRow } from '../../testing/session-rows';

const backend = useAppHarness();

const sections = () => [...document.querySelectorAll('.sc-sec')].map((e) => e.textContent);
const field = () => screen.getByPlaceholderText('Поиск шортката…') as HTMLInputElement;

describe('the shortcuts overlay', () => {
  it('opens on ? with the focus in its search, which then takes ? as text', async () => {
    const { user } = await renderApp(backend());
    await user.keyboard('?');
    expect(store().overlay).toBe('shortcuts');
    expect(document.activeElement).toBe(field());
    expect(sections()).toEqual(['Глобальные', 'Список сессий', 'Внутри сессии']);
    const caps = [...document.querySelectorAll('.sc-item')][1]?.querySelectorAll('.kbd-chip');
    expect([...(caps ?? [])].map((c) => c.textContent)).toEqual(['⌘', 'K']);

    await user.keyboard('?');
    expect(field().value).toBe('?');
    expect(sections()).toEqual([]);
    expect(store().overlay).toBe('shortcuts');
  });

  it('filters by label, and once the focus has left the field the home keys do nothing and ? closes it', async () => {
    const rows = [sessionRow({ id: 's1' }), sessionRow({ id: 's2' })];
    const { user } = await renderApp(backend(), { rows });
    await user.click(screen.getByTitle('Шорткаты (?)'));
    await user.type(field(), 'фильтр');
    expect(sections()).toEqual(['Список сессий']);
    expect(document.querySelectorAll('.sc-item')).toHaveLength(4);

    act(() => field().blur());
    await user.keyboard('jc');
    expect(store()).toMatchObject({ cursorIdx: 0, modal: null });
    await user.keyboard('?');
    expect(store().overlay).toBeNull();
  });

  it('closes by Escape in its field, by its close mark and by its backdrop', async () => {
    const { user } = await renderApp(backend());
    act(() => store().setOverlay('shortcuts'));
    await user.keyboard('{Escape}');
    expect(store().overlay).toBeNull();

    act(() => store().setOverlay('shortcuts'));
    await user.click(screen.getByRole('button', { name: 'Закрыть' }));
    expect(store().overlay).toBeNull();

    act(() => store().setOverlay('shortcuts'));
    fireEvent.mouseDown(field());
    expect(store().overlay).toBe('shortcuts');
    fireEvent.mouseDown(document.querySelector('.sc-overlay') as Element);
    expect(store().overlay).toBeNull();
  });
});
