import { act, cleanup } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { useStoreHarness } from '../../testing/store-harness';
import { footerShown, gate, prose, renderStream, rowIds, think, tool, useStreamPage } from '../../testing/stream-harness';
import type { FeedItem } from '../feed/feed-item';

const backend = useStoreHarness();
useStreamPage();
beforeEach(() => {
  vi.spyOn(Math, 'random').mockReturnValue(0);
});
afterEach(() => {
  vi.restoreAllMocks();
});

const wait = (ms: number) => act(() => vi.advanceTimersByTime(ms));
const history = [tool(1), think(2), prose(3, 'agent', 'готово')];

describe('history', () => {
  it('shows every loaded item at once, without the entry animation, and then the footer', () => {
    renderStream({ events: history, instantUpTo: 3 });
    expect(rowIds()).toEqual(['tool-1', 'think-2', 'prose-3']);
    expect(document.querySelector('.prose.md')?.textContent).toBe('готово');
    expect(document.querySelectorAll('.fade-in')).toHaveLength(0);
    expect(footerShown()).toBe(true);
  });

  it('a later visit shows at once what an earlier one revealed', () => {
    const first = renderStream({ events: [tool(1), tool(2)], instantUpTo: 0 });
    expect(rowIds()).toEqual(['tool-1']);
    wait(420);
    wait(420);
    expect(footerShown()).toBe(true);
    first.unmount();
    renderStream({ events: [tool(1), tool(2), tool(3)], instantUpTo: 0 });
    expect(rowIds()).toEqual(['tool-1', 'tool-2', 'tool-3']);
    expect(footerShown()).toBe(false);
  });

  it('another session starts from its own instant count', () => {
    const view = renderStream({ events: [tool(1), tool(2)], instantUpTo: 0 });
    view.update({ sessionId: 's-2', events: [tool(5), tool(6), tool(7)], instantUpTo: 6 });
    expect(rowIds()).toEqual(['tool-5', 'tool-6', 'tool-7']);
  });
});

describe('reveal of new items', () => {
  // Each new item, followed by a plain tool call: the tool call shows exactly
  // after the new item's pause.
  it.each<[string, FeedItem, number]>([
    ['a tool call', tool(2), 420],
    ['a thinking note', think(2), 360],
    ['a wave', { kind: 'wave', id: '2', seq: 2, text: 'Волна 1' }, 380],
    ['an operator message', prose(2, 'user', 'сделай'), 40],
    ['an operator image', { kind: 'image', id: 'i', seq: 2, who: 'user', url: 'data:image/png;base64,AA' }, 40],
    ['an agent image', { kind: 'image', id: 'i', seq: 2, who: 'agent', url: 'data:image/png;base64,AA' }, 200],
    ['a plan', { kind: 'plan', id: 'p', seq: 2, title: 'План', todos: [{ t: 'a', status: 'todo' }] }, 200],
    ['a plan document', { kind: 'plan-doc', id: 'd', seq: 2, title: 'План (ExitPlanMode)', text: '# План' }, 200],
    ['a done mark', { kind: 'done-mark', id: '2', seq: 2 }, 200],
    ['a decided gate', gate(2, { resolved: 'approve' }), 200],
  ])('%s stays the last for its pause', (_name, item, ms) => {
    const view = renderStream({ events: [tool(1)], instantUpTo: 1 });
    view.update({ events: [tool(1), item, tool(9)] });
    expect(rowIds()).toEqual(['tool-1', item.id]);
    expect(document.querySelector(`[data-feed-id="${item.id}"] .fade-in`)).not.toBeNull();
    wait(ms - 1);
    expect(rowIds()).toHaveLength(2);
    wait(1);
    expect(rowIds()).toEqual(['tool-1', item.id, 'tool-9']);
  });

  it('tool, thinking, operator and agent messages in order; the agent types before anything follows', () => {
    const view = renderStream({ events: history, instantUpTo: 3 });
    const text = 'Первый абзац.\n\nДва!!';
    view.update({ events: [...history, tool(4), think(5), prose(6, 'user', 'ну?'), prose(7, 'agent', text), tool(8)] });
    expect(rowIds().slice(3)).toEqual(['tool-4']);
    wait(420);
    expect(rowIds().slice(3)).toEqual(['tool-4', 'think-5']);
    wait(360);
    expect(rowIds().slice(3)).toEqual(['tool-4', 'think-5', 'prose-6']);
    wait(40);
    expect(rowIds().slice(3)).toEqual(['tool-4', 'think-5', 'prose-6', 'prose-7']);
    const typed = () => document.querySelector('[data-feed-id="prose-7"] .prose') as HTMLElement;
    expect(typed().className).toBe('prose');
    expect(typed().textContent).toBe('');
    // 20 characters, 2 a step: the first step after 60 ms, then one each 6 ms.
    wait(60);
    expect(typed().textContent).toBe('Пе');
    wait(6 * 8);
    expect(typed().textContent).toBe('Первый абзац.Два');
    expect(typed().querySelectorAll('p')).toHaveLength(2);
    expect(typed().querySelectorAll('p')[1]?.querySelector('.cursor')).not.toBeNull();
    expect(rowIds()).not.toContain('tool-8');
    wait(6);
    expect(typed().className).toBe('prose md');
    expect(typed().querySelectorAll('.cursor')).toHaveLength(0);
    expect(rowIds()).toContain('tool-8');
    expect(footerShown()).toBe(false);
    wait(420);
    expect(footerShown()).toBe(true);
  });

  it('every new item starts the active item\'s pause afresh', () => {
    const view = renderStream({ events: [tool(1)], instantUpTo: 1 });
    view.update({ events: [tool(1), tool(2), tool(3)] });
    wait(300);
    view.update({ events: [tool(1), tool(2), tool(3), tool(4)] });
    wait(300);
    expect(rowIds()).toEqual(['tool-1', 'tool-2']);
    wait(120);
    expect(rowIds()).toEqual(['tool-1', 'tool-2', 'tool-3']);
  });

  it('a flood is shown at once but for the newest few, which are paced', () => {
    const view = renderStream({ events: [tool(1)], instantUpTo: 1 });
    const flood = Array.from({ length: 200 }, (_, index) => tool(index + 2));
    view.update({ events: [tool(1), ...flood] });
    expect(rowIds().at(-1)).toBe('tool-190');
    wait(420);
    expect(rowIds().at(-1)).toBe('tool-191');
  });
});

describe('gates', () => {
  it('an undecided gate holds the stream and hides the footer until it is decided', () => {
    const view = renderStream({ events: [tool(1)], instantUpTo: 1 });
    view.update({ events: [tool(1), gate(2), tool(3)] });
    wait(60_000);
    expect(rowIds()).toEqual(['tool-1', 'gate-2']);
    expect(footerShown()).toBe(false);
    view.update({ events: [tool(1), gate(2, { resolved: 'deny' }), tool(3)] });
    expect(document.querySelector('.gate.resolved-deny')).not.toBeNull();
    wait(199);
    expect(rowIds()).toEqual(['tool-1', 'gate-2']);
    wait(1);
    expect(rowIds()).toEqual(['tool-1', 'gate-2', 'tool-3']);
    wait(420);
    expect(footerShown()).toBe(true);
  });

  it('a gate of an already revealed tool call counts as seen and does not hold', () => {
    const view = renderStream({ events: [tool(1)], instantUpTo: 1 });
    view.update({ events: [tool(1), tool(2, { id: 'tu-1', status: 'running' })] });
    wait(420);
    view.update({ events: [tool(1), tool(2, { id: 'tu-1', status: 'running' }), gate(3, { id: 'tu-1' }), tool(4)] });
    expect(rowIds()).toEqual(['tool-1', 'tu-1', 'tu-1', 'tool-4']);
    expect(document.querySelectorAll('.gate-actions')).toHaveLength(1);
  });
});

describe('the rendered window', () => {
  const many = Array.from({ length: 10_000 }, (_, index) => tool(index + 1));

  it('renders the newest items of a long history, the last one among them', () => {
    renderStream({ events: many, instantUpTo: 10_000 });
    const ids = rowIds();
    expect(ids.length).toBeLessThanOrEqual(40);
    expect(ids.at(-1)).toBe('tool-10000');
    expect(footerShown()).toBe(true);
  });

  it('renders the neighbourhood of a selected item far up; new items bring back the newest', () => {
    const view = renderStream({ events: many, instantUpTo: 10_000 });
    view.update({ selectedId: 'tool-1' });
    expect(rowIds()[0]).toBe('tool-1');
    expect(document.querySelector('.feed-row.sel')?.getAttribute('data-feed-id')).toBe('tool-1');
    expect(rowIds().length).toBeLessThanOrEqual(40);
    expect(footerShown()).toBe(false);
    view.update({ selectedId: 'tool-2' });
    expect(rowIds()[0]).toBe('tool-1');
    view.update({ events: [...many, tool(10_001)], instantUpTo: 10_001 });
    expect(rowIds().at(-1)).toBe('tool-10001');
    expect(footerShown()).toBe(true);
  });

  it('keeps a window the operator moved on its items when older ones come in above', () => {
    const newest = many.slice(-500);
    const view = renderStream({ events: newest, instantUpTo: 10_000 });
    view.update({ selectedId: 'tool-9600' });
    const before = rowIds();
    expect(before).toContain('tool-9600');
    // The rest of the history arrives: the same newest item, 9,500 more above it.
    view.update({ events: many });
    expect(rowIds()).toEqual(before);
    view.update({ events: [...many, tool(10_001)], instantUpTo: 10_001 });
    expect(rowIds().at(-1)).toBe('tool-10001');
  });
});

describe('links and raw HTML in the agent\'s text', () => {
  const markdown = [
    '[web](https://example.test/a)',
    '[linear](linear://dravo/issue/DRAVO-7)',
    '[js](javascript:alert(1))',
    '[file](file:///etc/passwd)',
    '[rel](docs/page.html)',
    '[plain](http://example.test)',
  ].join(' ');

  it('hands https and Linear links to the desktop and drops every other one', () => {
    backend().answer('open_external', null);
    renderStream({ events: [prose(1, 'agent', markdown)], instantUpTo: 1 });
    const links = [...document.querySelectorAll<HTMLAnchorElement>('.prose.md a')];
    expect(links.map((link) => link.textContent)).toEqual(['web', 'linear', 'js', 'file', 'rel', 'plain']);
    const followed = links.map((link) => link.dispatchEvent(new MouseEvent('click', { bubbles: true, cancelable: true })));
    expect(followed).toEqual([false, false, false, false, false, false]);
    expect(backend().callsOf('open_external').map((call) => call.args.url)).toEqual([
      'https://example.test/a',
      'linear://dravo/issue/DRAVO-7',
    ]);
    const middle = links[0]?.dispatchEvent(new MouseEvent('auxclick', { bubbles: true, cancelable: true, button: 1 }));
    expect(middle).toBe(false);
    expect(backend().callsOf('open_external')).toHaveLength(2);
  });

  it('shows raw HTML as literal text', () => {
    const html = 'до <script>window.hacked = 1</script> и <img src="x" onerror="window.hacked = 2"> после';
    renderStream({ events: [prose(1, 'agent', html)], instantUpTo: 1 });
    const body = document.querySelector('.prose.md') as HTMLElement;
    expect(body.querySelector('script, img')).toBeNull();
    expect(body.textContent).toContain('<script>window.hacked = 1</script>');
    expect(body.textContent).toContain('<img src="x" onerror="window.hacked = 2">');
    cleanup();
  });
});
