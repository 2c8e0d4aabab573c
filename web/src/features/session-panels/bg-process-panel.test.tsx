import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { useAppStore } from '../../store/app-store';
import { START_MS, useStoreHarness } from '../../testing/store-harness';
import type { BgProcess } from '../../types/records';
import { BgProcessPanel } from './bg-process-panel';

useStoreHarness();

const NOW_S = START_MS / 1000;

const proc = (pid: number, fields: Partial<BgProcess> = {}): BgProcess => ({
  pid,
  ppid: 1,
  name: `proc-${pid}`,
  cmd: ['sleep', String(pid)],
  start_time: NOW_S - 42,
  label: null,
  background: true,
  ...fields,
});

const PROCS = [
  proc(101, { label: 'dev server', cmd: ['npm', 'run', 'dev'] }),
  proc(102, { start_time: NOW_S - 303, background: false }),
  proc(103, { cmd: [], start_time: NOW_S + 30 }),
];

let onKill: ReturnType<typeof vi.fn<(pid: number) => void>>;
let onClose: ReturnType<typeof vi.fn<() => void>>;
/** Keys that got past the panel to the window's bubbling listeners. */
let passed: string[];
const recordPassed = (event: KeyboardEvent) => passed.push(event.key);

beforeEach(() => {
  onKill = vi.fn<(pid: number) => void>();
  onClose = vi.fn<() => void>();
  passed = [];
  window.addEventListener('keydown', recordPassed);
});

afterEach(() => {
  window.removeEventListener('keydown', recordPassed);
  cleanup();
});

const show = (procs: BgProcess[] = PROCS) => render(<BgProcessPanel procs={procs} onKill={onKill} onClose={onClose} />);

const rowTexts = () =>
  [...document.querySelectorAll('.bg-row')].map((row) => [
    row.className,
    row.querySelector('.bg-dot')?.className,
    row.querySelector('.bg-cmd')?.textContent,
    row.querySelector('.bg-cmd')?.getAttribute('title'),
    row.querySelector('.bg-meta')?.textContent,
  ]);

const selectedIndex = () => [...document.querySelectorAll('.bg-row')].findIndex((row) => row.classList.contains('on'));

/** A key pressed on the target; whether its default was prevented. */
const press = (key: string, target: Element = document.body) => !fireEvent.keyDown(target, { key });

describe('BgProcessPanel', () => {
  it('lists the processes with their text, command line, pid and age', () => {
    show();
    const panel = screen.getByRole('dialog', { name: 'Фоновые процессы сессии' });
    expect(panel.className).toBe('bg-panel');
    expect(panel.querySelector('.bg-head')?.textContent).toBe('Фоновые процессы 3');
    expect(rowTexts()).toEqual([
      ['bg-row on', 'bg-dot live', 'dev server', 'npm run dev', 'pid 101 · 42s'],
      ['bg-row muted', 'bg-dot', 'sleep 102', 'sleep 102', 'pid 102 · 5m3s'],
      // No command: the name; started in the future: 0s.
      ['bg-row', 'bg-dot live', 'proc-103', '', 'pid 103 · 0s'],
    ]);
    expect(screen.getAllByTitle('Убить процесс · X')).toHaveLength(3);
  });

  it('says so when there are no processes', () => {
    show([]);
    expect(document.querySelector('.bg-head')?.textContent).toBe('Фоновые процессы 0');
    expect(document.querySelector('.bg-empty')?.textContent).toBe('Нет фоновых процессов');
  });

  it('ticks its clock every second while shown', () => {
    show([proc(7, { start_time: NOW_S - 58 })]);
    expect(document.querySelector('.bg-meta')?.textContent).toBe('pid 7 · 58s');
    act(() => vi.advanceTimersByTime(2_000));
    expect(document.querySelector('.bg-meta')?.textContent).toBe('pid 7 · 1m0s');
  });

  it('closes by its button and kills by a row button without the click going further', () => {
    const outside = vi.fn();
    document.body.addEventListener('click', outside);
    show();
    fireEvent.click(screen.getByTitle('Закрыть · Esc'));
    expect(onClose).toHaveBeenCalledTimes(1);
    fireEvent.click(screen.getAllByTitle('Убить процесс · X')[1] as Element);
    expect(onKill).toHaveBeenCalledWith(102);
    expect(outside).toHaveBeenCalledTimes(1);
    document.body.removeEventListener('click', outside);
  });

  it('selects the row under the pointer', () => {
    show();
    fireEvent.mouseEnter(document.querySelectorAll('.bg-row')[2] as Element);
    expect(selectedIndex()).toBe(2);
  });

  describe('keys', () => {
    it('moves the selection within the list and lets the moves through', () => {
      show();
      expect([press('ArrowDown'), selectedIndex()]).toEqual([true, 1]);
      expect([press('j'), selectedIndex()]).toEqual([true, 2]);
      expect([press('j'), selectedIndex()]).toEqual([true, 2]);
      expect([press('ArrowUp'), selectedIndex()]).toEqual([true, 1]);
      expect([press('k'), press('k'), selectedIndex()]).toEqual([true, true, 0]);
      // Not stopped: the shell and the screen see them too (j and k move the feed).
      expect(passed).toEqual(['ArrowDown', 'j', 'j', 'ArrowUp', 'k', 'k']);
    });

    it.each(['x', 'X', 'Delete', 'Backspace'])('%s kills the selected process and stops there', (key) => {
      show();
      press('ArrowDown');
      expect(press(key)).toBe(true);
      expect(onKill).toHaveBeenCalledWith(102);
      expect(passed).toEqual(['ArrowDown']);
    });

    it('leaves the kill keys alone with an empty list', () => {
      show([]);
      expect([press('x'), press('Backspace')]).toEqual([false, false]);
      expect(onKill).not.toHaveBeenCalled();
      expect(passed).toEqual(['x', 'Backspace']);
    });

    it('Escape closes and stops there', () => {
      show();
      expect(press('Escape')).toBe(true);
      expect(onClose).toHaveBeenCalledTimes(1);
      expect(passed).toEqual([]);
    });

    it('keeps the selection in the list when processes end', () => {
      const { rerender } = show();
      press('j');
      press('j');
      rerender(<BgProcessPanel procs={PROCS.slice(0, 1)} onKill={onKill} onClose={onClose} />);
      expect(selectedIndex()).toBe(0);
      press('x');
      expect(onKill).toHaveBeenCalledWith(101);
    });

    it('uses the latest list and callbacks', () => {
      const { rerender } = show();
      const laterKill = vi.fn<(pid: number) => void>();
      rerender(<BgProcessPanel procs={[proc(900), ...PROCS]} onKill={laterKill} onClose={onClose} />);
      press('Delete');
      expect(laterKill).toHaveBeenCalledWith(900);
      expect(onKill).not.toHaveBeenCalled();
    });

    it('stops listening when it closes', () => {
      const { unmount } = show();
      unmount();
      expect(press('Escape')).toBe(false);
      expect(onClose).not.toHaveBeenCalled();
    });
  });

  describe('keys meant for something else', () => {
    /** Puts a field in the page; gives it and the key's target inside it. */
    const field = (html: string, target: string) => (): [Element, Element] => {
      const root = document.createElement('div');
      root.innerHTML = html;
      document.body.appendChild(root);
      return [root, root.querySelector(target) as Element];
    };
    const fields: [string, () => [Element, Element]][] = [
      ['an input', field('<input type="text">', 'input')],
      ['a text area (the composer)', field('<textarea data-composer></textarea>', 'textarea')],
      ['editable content', field('<div contenteditable="true"><b>text</b></div>', 'b')],
    ];

    it.each(fields)('typed into %s: no key acts, each reaches the field', (_name, make) => {
      const [root, target] = make();
      show();
      const keys = ['x', 'X', 'Delete', 'Backspace', 'Escape', 'j', 'k', 'ArrowDown', 'ArrowUp'];
      expect(keys.map((key) => press(key, target))).toEqual(keys.map(() => false));
      expect(onKill).not.toHaveBeenCalled();
      expect(onClose).not.toHaveBeenCalled();
      expect(selectedIndex()).toBe(0);
      expect(passed).toEqual(keys);
      root.remove();
    });

    it.each([
      ['a modal is open', () => useAppStore.setState({ modal: { kind: 'palette' } })],
      ['the shortcuts overlay is open', () => useAppStore.setState({ overlay: 'shortcuts' })],
    ])('while %s: no key acts', (_name, open) => {
      show();
      act(open);
      const keys = ['x', 'Backspace', 'Escape', 'j', 'ArrowDown'];
      expect(keys.map((key) => press(key))).toEqual(keys.map(() => false));
      expect(onKill).not.toHaveBeenCalled();
      expect(onClose).not.toHaveBeenCalled();
      expect(selectedIndex()).toBe(0);
      expect(passed).toEqual(keys);

      // Once it closes, the panel's keys act again.
      act(() => useAppStore.setState({ modal: null, overlay: null }));
      press('x');
      expect(onKill).toHaveBeenCalledWith(101);
    });
  });
});
