import { act, renderHook } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';

import { deferred, settle, store, useStoreHarness } from '../../testing/store-harness';
import type { BgProcess } from '../../types/records';
import { useBgProcesses } from './use-bg-processes';

const backend = useStoreHarness();

const proc = (pid: number): BgProcess => ({ pid, ppid: 1, name: 'node', cmd: ['node', 'dev.js'], start_time: 0, label: null, background: false });
const asks = () => backend().callsOf('list_bg_processes').length;

describe('useBgProcesses', () => {
  it('asks at once, then every 2.5 s while live and every 1.5 s with the panel open', async () => {
    backend().answer('list_bg_processes', [proc(7)]);
    const { result, rerender } = renderHook(({ live, open }) => useBgProcesses('s-1', live, open), {
      initialProps: { live: true, open: false },
    });
    await act(settle);
    expect(asks()).toBe(1);
    expect(result.current.processes.map((p) => p.pid)).toEqual([7]);
    act(() => vi.advanceTimersByTime(2499));
    expect(asks()).toBe(1);
    act(() => vi.advanceTimersByTime(1));
    expect(asks()).toBe(2);

    rerender({ live: true, open: true });
    expect(asks()).toBe(3);
    act(() => vi.advanceTimersByTime(1500));
    expect(asks()).toBe(4);

    // Neither live nor open: nothing is asked and the list empties.
    rerender({ live: false, open: false });
    act(() => vi.advanceTimersByTime(10_000));
    expect(asks()).toBe(4);
    expect(result.current.processes).toEqual([]);
    expect(backend().callsOf('list_bg_processes')[0]?.args).toEqual({ sessionKey: 's-1' });
  });

  it('drops an answer that comes after its polling stopped, and keeps the list when an ask fails', async () => {
    const late = deferred<BgProcess[]>();
    backend().handle('list_bg_processes', () => late.promise);
    const { result, rerender } = renderHook(({ live }) => useBgProcesses('s-1', live, false), { initialProps: { live: true } });
    rerender({ live: false });
    late.resolve([proc(9)]);
    await act(settle);
    expect(result.current.processes).toEqual([]);

    backend().answer('list_bg_processes', [proc(3)]);
    rerender({ live: true });
    await act(settle);
    backend().fail('list_bg_processes', 'boom');
    act(() => vi.advanceTimersByTime(2500));
    await act(settle);
    expect(result.current.processes.map((p) => p.pid)).toEqual([3]);
  });

  it('kills, then lists again; a failed kill toasts', async () => {
    backend().answer('list_bg_processes', [proc(3), proc(4)]);
    backend().answer('kill_bg_process', null);
    const { result } = renderHook(() => useBgProcesses('s-1', false, true));
    await act(settle);
    backend().answer('list_bg_processes', [proc(4)]);
    act(() => result.current.kill(3));
    await act(settle);
    expect(backend().callsOf('kill_bg_process').map((c) => c.args)).toEqual([{ sessionKey: 's-1', pid: 3 }]);
    expect(result.current.processes.map((p) => p.pid)).toEqual([4]);

    backend().fail('kill_bg_process', 'pid 4 is not a descendant of session root 1 — refused');
    act(() => result.current.kill(4));
    await act(settle);
    expect(store().toasts.map((t) => [t.title, t.body])).toEqual([
      ['kill не удался', 'pid 4 is not a descendant of session root 1 — refused'],
    ]);
  });
});
