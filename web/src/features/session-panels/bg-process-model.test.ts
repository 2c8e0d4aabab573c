import { describe, expect, it } from 'vitest';

import { clampSelection, formatAge, panelKeyAction, processAge, processText } from './bg-process-model';

describe('processText', () => {
  it.each([
    ['the label first', { label: 'dev server', cmd: ['npm', 'run', 'dev'], name: 'node' }, 'dev server'],
    ['the command line when the label is empty', { label: '', cmd: [' npm', 'run', 'dev '], name: 'node' }, 'npm run dev'],
    ['the command line without a label', { label: null, cmd: ['sleep', '60'], name: 'sleep' }, 'sleep 60'],
    ['the name when the command is blank', { label: null, cmd: [' ', ''], name: 'watcher' }, 'watcher'],
    ['the name without a command', { label: null, cmd: [], name: 'watcher' }, 'watcher'],
  ])('%s', (_name, proc, text) => {
    expect(processText(proc)).toBe(text);
  });
});

describe('ages', () => {
  it.each([
    [0, '0s'],
    [42, '42s'],
    [59.9, '59s'],
    [60, '1m0s'],
    [303, '5m3s'],
    [3599, '59m59s'],
    [3600, '1h0m'],
    [7500, '2h5m'],
    [-30, '0s'],
  ])('%d seconds read %s', (seconds, text) => {
    expect(formatAge(seconds)).toBe(text);
  });

  it('counts from the start to the clock; a start in the future is 0s', () => {
    expect(processAge(1_000, { start_time: 958 })).toBe('42s');
    expect(processAge(1_000, { start_time: 1_005 })).toBe('0s');
  });
});

describe('selection and keys', () => {
  it.each([
    [0, 0, 0],
    [5, 0, 0],
    [5, 3, 2],
    [-1, 3, 0],
    [1, 3, 1],
  ])('index %d in a list of %d is %d', (index, count, clamped) => {
    expect(clampSelection(index, count)).toBe(clamped);
  });

  it.each([
    ['Escape', 2, { kind: 'close' }],
    ['Escape', 0, { kind: 'close' }],
    ['ArrowDown', 2, { kind: 'move', by: 1 }],
    ['j', 2, { kind: 'move', by: 1 }],
    ['ArrowUp', 2, { kind: 'move', by: -1 }],
    ['k', 0, { kind: 'move', by: -1 }],
    ['x', 2, { kind: 'kill' }],
    ['X', 2, { kind: 'kill' }],
    ['Delete', 2, { kind: 'kill' }],
    ['Backspace', 2, { kind: 'kill' }],
    ['Backspace', 0, null],
    ['x', 0, null],
    ['J', 2, null],
    ['Enter', 2, null],
  ])('%s with %d processes', (key, count, action) => {
    expect(panelKeyAction(key, count)).toEqual(action);
  });
});
