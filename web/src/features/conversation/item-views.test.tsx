import { describe, expect, it } from 'vitest';

import { useStoreHarness } from '../../testing/store-harness';
import { prose, renderStream, think, tool, useStreamPage } from '../../testing/stream-harness';
import type { FeedItem } from '../feed/feed-item';

useStoreHarness();
useStreamPage();

const row = (id: string) => document.querySelector(`[data-feed-id="${id}"]`) as HTMLElement;

describe('tool calls', () => {
  it('without body or diff: no chevron and no opening', async () => {
    const { user } = renderStream({ events: [tool(1, { status: 'running', arg: 'ls -la' })], instantUpTo: 1 });
    expect(row('tool-1').querySelector('.chev')).toBeNull();
    expect(row('tool-1').querySelector('.tool-status')?.textContent).toBe(' выполняется');
    await user.click(row('tool-1').querySelector('.tool-head') as HTMLElement);
    expect(row('tool-1').querySelector('.tool-body')).toBeNull();
  });

  it('an Edit opens on its diff; a result body opens on a click', async () => {
    const edit = tool(1, { name: 'Edit', diff: { file: 'a.ts', old: 'x', new: 'y' } });
    const run = tool(2, { body: 'total 0', status: 'error' });
    const { user } = renderStream({ events: [edit, run], instantUpTo: 2 });
    expect(row('tool-1').querySelector('.tool-body.pad0 .test-diff')?.textContent).toBe('y');
    expect(row('tool-2').querySelector('.tool-body')).toBeNull();
    await user.click(row('tool-2').querySelector('.tool-head') as HTMLElement);
    expect(row('tool-2').querySelector('.tool-body pre')?.textContent).toBe('total 0');
    expect(row('tool-2').querySelector('.chev.open')).not.toBeNull();
    await user.click(row('tool-1').querySelector('.tool-head') as HTMLElement);
    expect(row('tool-1').querySelector('.tool-body')).toBeNull();
  });
});

describe('thinking notes', () => {
  it.each([
    [140, false],
    [141, true],
  ])('a text of %i characters is cut: %s; a click shows it whole', async (length, cut) => {
    const text = 'ж'.repeat(length);
    const { user } = renderStream({ events: [think(1, text)], instantUpTo: 1 });
    expect(row('think-1').querySelector('.think-preview')?.textContent).toBe(cut ? `${'ж'.repeat(140)}…` : text);
    await user.click(row('think-1').querySelector('.lab') as HTMLElement);
    expect(row('think-1').querySelector('.think-preview')).toBeNull();
    expect(row('think-1').textContent).toBe(`размышление${text}`);
  });
});

describe('the other items', () => {
  it('plans, documents, waves, marks, images and messages with their texts', () => {
    const events: FeedItem[] = [
      { kind: 'wave', id: '1', seq: 1, text: 'Волна 2' },
      { kind: 'done-mark', id: '2', seq: 2 },
      {
        kind: 'plan',
        id: 'p',
        seq: 3,
        title: 'План',
        todos: [
          { t: 'сделано', status: 'done' },
          { t: 'идёт', status: 'run', repo: 'selvo' },
          { t: 'потом', status: 'todo' },
        ],
      },
      { kind: 'plan-doc', id: 'd', seq: 4, title: 'План (plan-файл)', text: '## Шаги' },
      { kind: 'image', id: 'i', seq: 5, who: 'user', url: 'data:image/png;base64,AA' },
      prose(6, 'user', '**не markdown?**'),
    ];
    renderStream({ events, instantUpTo: 6 });
    expect(row('1').textContent).toBe('Волна 2');
    expect(row('2').textContent).toBe('все волны завершены · PR-черновики открыты');
    expect(row('p').querySelector('.plan-head')?.textContent).toBe('План3 пунктов · приблизительно');
    expect([...row('p').querySelectorAll('.todo')].map((todo) => todo.className)).toEqual(['todo done', 'todo run', 'todo']);
    expect(row('p').querySelector('.todo.run .repo-chip')?.textContent).toBe('selvo');
    expect(row('d').querySelector('.plan-head')?.textContent).toBe('План (plan-файл)read-only · исполнение по ExitPlanMode');
    expect(row('d').querySelector('.plan-doc-body.md h2')?.textContent).toBe('Шаги');
    const image = row('i').querySelector('img') as HTMLImageElement;
    expect([image.alt, image.getAttribute('loading'), row('i').querySelector('.ava.user')?.textContent]).toEqual(['вложение', 'lazy', 'Я']);
    expect(row('prose-6').querySelector('.who')?.textContent).toBe('Ты');
    expect(row('prose-6').querySelector('.prose.md strong')?.textContent).toBe('не markdown?');
  });

  it('with lanes, a laned item sits beside its repository bar; waves never do', () => {
    const events: FeedItem[] = [tool(1, { repo: 'orrin' }), { kind: 'wave', id: 'w', seq: 2, text: 'W' }, tool(3)];
    renderStream({ events, instantUpTo: 3, lanes: true });
    expect(row('tool-1').querySelector<HTMLElement>('.repo-lane-bar')?.title).toBe('orrin');
    expect(row('w').querySelector('.repo-lane-bar')).toBeNull();
    expect(row('tool-3').querySelector('.repo-lane-bar')).toBeNull();
  });
});
