import { cleanup, render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { useState } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { useAppStore } from '../../store/app-store';
import type { ScheduleDraft, ScheduleProject } from '../method/reports';
import { ScheduleGantt } from './schedule-gantt';
import { issue, project } from './schedule-fixture';

// 2026-03-10, a Tuesday, in the afternoon.
const NOW = Date.UTC(2026, 2, 10, 15, 30);

let changes: ScheduleDraft[] = [];

function Chart({ initial, readOnly = false }: { initial: ScheduleProject[]; readOnly?: boolean }) {
  const [schedule, setSchedule] = useState<ScheduleDraft>({ title: 'Q2', projects: initial });
  return (
    <ScheduleGantt
      schedule={schedule}
      readOnly={readOnly}
      onChange={(next) => {
        changes.push(next);
        setSchedule(next);
      }}
    />
  );
}

function show(projects: ScheduleProject[], readOnly = false) {
  render(<Chart initial={projects} readOnly={readOnly} />);
  return userEvent.setup();
}

const all = (css: string) => [...document.querySelectorAll<HTMLElement>(css)];
const one = (css: string) => document.querySelector<HTMLElement>(css) as HTMLElement;
const rowNames = () => all('.gnt-row:not(.head) .gnt-name').map((name) => name.textContent);
const lastProjects = () => changes.at(-1)?.projects.map((p) => [p.key, p.start, p.target]);

beforeEach(() => {
  changes = [];
  useAppStore.setState({ now: NOW });
  // The web view captures pointers; the test page has no such call.
  HTMLElement.prototype.setPointerCapture = vi.fn();
});

afterEach(() => {
  cleanup();
  delete (HTMLElement.prototype as Partial<HTMLElement>).setPointerCapture;
});

describe('the shown days', () => {
  it('runs 17 days around today when no project has dates', () => {
    show([project('A', { name: 'Alpha' }), project('B')]);
    const heads = all('.gnt-day');
    expect(heads).toHaveLength(17);
    expect(heads.map((day) => day.textContent)).toEqual(
      ['9', '10', '11', '12', '13', '14', '15', '16', '17', '18', '19', '20', '21', '22', '23', '24', '25'],
    );
    expect(heads[1]?.className).toBe('gnt-day today');
    expect(heads[5]?.className).toBe('gnt-day we'); // Saturday the 14th
    expect(heads[3]?.style.left).toBe(`${3 * 26}px`);
    expect(one('.gnt-grid').style.width).toBe(`${200 + 17 * 26}px`);
    expect(all('.gnt-nodate').map((text) => text.textContent)).toEqual(['без дат', 'без дат']);
    expect(all('.gnt-row:not(.head)')[0]?.querySelectorAll('.gnt-cell.today')).toHaveLength(1);
    expect(screen.queryByText(/диапазон обрезан/)).toBeNull();
  });

  it('cuts dates 100 days apart to 92 columns with the note', () => {
    show([project('A', { start: '2026-01-01', target: '2026-04-11' })]);
    expect(all('.gnt-day')).toHaveLength(92);
    expect(one('.gnt-cut').textContent).toBe('диапазон обрезан до 92 дней');
  });
});

describe('bars and markers', () => {
  it.each([
    ['one day', '2026-03-05', '2026-03-05', 22],
    ['two days', '2026-03-05', '2026-03-06', 48],
    ['a week', '2026-03-05', '2026-03-11', 178],
  ])('a project of %s gets a bar of %s px from its first day', (_, start, target, width) => {
    show([project('A', { start, target }), project('Z', { start: '2026-03-01' })]);
    const bar = one('.gnt-bar');
    // The first shown day is 2026-02-28, a day before the earliest date.
    expect([bar.style.left, bar.style.width]).toEqual([`${5 * 26 + 2}px`, `${width}px`]);
    expect(bar.title).toBe(`${start} → ${target}`);
    expect(bar.querySelector('.gnt-bart')?.textContent).toBe(`${start} → ${target}`);
  });

  it('shows "без дат" for a target before the start, and still the due markers', () => {
    show([
      project('A', {
        start: '2026-03-08',
        target: '2026-03-06',
        issues: [issue('I1', '2026-03-07'), issue('I2'), issue('I3', 'скоро')],
      }),
    ]);
    expect(all('.gnt-bar')).toHaveLength(0);
    expect(one('.gnt-nodate').textContent).toBe('без дат');
    const markers = all('.gnt-due');
    expect(markers.map((m) => [m.style.left, m.title])).toEqual([[`${2 * 26 + 13 - 3}px`, 'I1 · I1 title · due 2026-03-07']]);
  });
});

async function dragBy(user: ReturnType<typeof userEvent.setup>, bar: HTMLElement, dx: number, check?: () => void) {
  await user.pointer([
    { keys: '[MouseLeft>]', target: bar, coords: { clientX: 300, clientY: 10 } },
    { coords: { clientX: 300 + dx, clientY: 10 } },
  ]);
  check?.();
  await user.pointer({ keys: '[/MouseLeft]', coords: { clientX: 300 + dx, clientY: 10 } });
}

describe('dragging a bar', () => {
  const a = project('A', { start: '2026-03-01', target: '2026-03-10', issues: [issue('A1', '2026-03-04')] });
  const b = project('B', { start: '2026-03-10', target: '2026-03-13', blockedBy: ['A'] });

  it.each([
    [12, null],
    [13, ['2026-03-02', '2026-03-11']],
    [-13, null],
    [-14, ['2026-02-28', '2026-03-09']],
    [40, ['2026-03-03', '2026-03-12']],
  ])('by %i px moves whole days, a half towards the later date', async (dx, dates) => {
    const user = show([a]);
    await dragBy(user, one('.gnt-bar'), dx);
    expect(lastProjects()).toEqual(dates ? [['A', ...dates]] : undefined);
  });

  it('draws only the dragged row shifted while it moves, then cascades its dependants', async () => {
    const user = show([b, a]);
    const barA = all('.gnt-bar')[0] as HTMLElement;
    expect(rowNames()).toEqual(['A', 'B']);
    await dragBy(user, barA, 3 * 26, () => {
      const bars = all('.gnt-bar');
      expect(bars[0]?.className).toBe('gnt-bar drag');
      expect(bars[0]?.textContent).toBe('2026-03-04 → 2026-03-13');
      expect(one('.gnt-due').title).toBe('A1 · A1 title · due 2026-03-07');
      expect(bars[1]?.textContent).toBe('2026-03-10 → 2026-03-13');
      expect(changes).toEqual([]);
    });
    expect(changes).toHaveLength(1);
    expect(changes[0]?.title).toBe('Q2');
    expect(lastProjects()).toEqual([
      ['B', '2026-03-13', '2026-03-16'],
      ['A', '2026-03-04', '2026-03-13'],
    ]);
    expect(changes[0]?.projects[1]?.issues[0]?.due).toBe('2026-03-07');
    expect(one('.gnt-bar').className).toBe('gnt-bar');
  });

  it('puts a project dragged before its blocker’s target back on that target', async () => {
    const user = show([a, b]);
    await dragBy(user, all('.gnt-bar')[1] as HTMLElement, -2 * 26);
    expect(changes).toHaveLength(1);
    expect(lastProjects()).toEqual([
      ['A', '2026-03-01', '2026-03-10'],
      ['B', '2026-03-10', '2026-03-13'],
    ]);
  });

  it('does not move in read-only mode', async () => {
    const user = show([a], true);
    const bar = one('.gnt-bar');
    expect(bar.className).toBe('gnt-bar ro');
    await dragBy(user, bar, 60, () => expect(one('.gnt-bar').className).toBe('gnt-bar ro'));
    expect(changes).toEqual([]);
    expect(HTMLElement.prototype.setPointerCapture).not.toHaveBeenCalled();
  });
});

describe('blocker edges', () => {
  const a = project('A', { name: 'Alpha', start: '2026-03-01', target: '2026-03-10' });
  const b = project('B', { start: '2026-03-02', target: '2026-03-03', blockedBy: ['GONE'] });
  const c = project('C', { name: 'Gamma' });

  it('shows chips and offers the other projects not yet blocking', () => {
    show([b, a, c]);
    const rowB = all('.gnt-row:not(.head)').find((row) => row.querySelector('.gnt-name')?.textContent === 'B');
    const chip = rowB?.querySelector<HTMLElement>('.gnt-edge');
    expect([chip?.textContent, chip?.title]).toEqual(['⊣ GONE', 'blocked-by GONE']);
    const list = rowB?.querySelector<HTMLSelectElement>('select.gnt-add');
    expect(list?.title).toBe('добавить blocked-by ребро');
    expect([...(list?.options ?? [])].map((o) => o.textContent)).toEqual(['+ блокер', 'Alpha', 'Gamma']);
    expect(one('.gnt-name').title).toBe('B');
  });

  it('adds an edge through the list and cascades; the cross removes it and nothing moves back', async () => {
    const user = show([b, a, c]);
    const list = () => all('.gnt-row:not(.head)')[0]?.querySelector('select') as HTMLSelectElement;
    await user.selectOptions(list(), 'A');
    expect(changes.at(-1)?.projects[0]).toEqual({ ...b, start: '2026-03-10', target: '2026-03-11', blockedBy: ['GONE', 'A'] });
    expect(rowNames()).toEqual(['Alpha', 'Gamma', 'B']);
    expect(list().value).toBe('');
    await user.click(screen.getByRole('button', { name: 'убрать blocked-by A' }));
    expect(changes.at(-1)?.projects[0]).toEqual({ ...b, start: '2026-03-10', target: '2026-03-11' });
  });

  it('shows the cycle warning and keeps cycle rows after the free ones, in input order', async () => {
    const user = show([project('A', { blockedBy: ['B'] }), project('B'), c]);
    expect(screen.queryByText(/цикл в blocked-by/)).toBeNull();
    await user.selectOptions(all('.gnt-row:not(.head)')[0]?.querySelector('select') as HTMLSelectElement, 'A');
    expect(one('.lm3-err').textContent).toBe('цикл в blocked-by — порядок частично произвольный');
    expect(rowNames()).toEqual(['Gamma', 'A', 'B']);
  });

  it('draws both projects of a repeated key, and drags each on its own', async () => {
    const user = show([project('A', { name: 'first', start: '2026-03-01', target: '2026-03-02' }), project('A', { name: 'second' })]);
    expect(rowNames()).toEqual(['first', 'second']);
    expect(all('.lm3-err')).toHaveLength(0);
    await dragBy(user, one('.gnt-bar'), 26);
    expect(changes.at(-1)?.projects.map((p) => [p.name, p.start])).toEqual([['first', '2026-03-02'], ['second', undefined]]);
  });

  it('has no list with one project, and no crosses nor list when read-only', () => {
    show([b]);
    expect(all('.gnt-add')).toHaveLength(0);
    expect(all('.gnt-edge button')).toHaveLength(1);
    cleanup();
    show([b, a], true);
    expect(all('.gnt-add')).toHaveLength(0);
    expect(all('.gnt-edge button')).toHaveLength(0);
    expect(one('.gnt-hint').textContent).toBe('запись идёт…');
  });

  it('hints at dragging when editable', () => {
    show([a]);
    expect(one('.gnt-hint').textContent).toBe(' тащи бар — каскад сдвинет зависимые; рёбра — чипами слева');
    expect(one('.gnt-hint svg')).not.toBeNull();
  });
});
