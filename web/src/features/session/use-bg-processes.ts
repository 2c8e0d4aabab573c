// The background processes of the open session, asked while its agent runs
// or the panel is open: at once, then every 1500 ms with the panel open or
// 2500 ms with it closed. An answer that comes back after its polling run was
// stopped is dropped; a failed ask keeps the last list.

import { useCallback, useEffect, useState } from 'react';

import { api } from '../../lib/api';
import { useAppStore } from '../../store/app-store';
import type { BgProcess } from '../../types/records';

export const POLL_OPEN_MS = 1500;
export const POLL_CLOSED_MS = 2500;

export interface BgProcesses {
  processes: BgProcess[];
  kill(pid: number): void;
}

export function useBgProcesses(id: string, live: boolean, panelOpen: boolean): BgProcesses {
  const [processes, setProcesses] = useState<BgProcess[]>([]);
  const pushToast = useAppStore((s) => s.pushToast);

  useEffect(() => {
    if (!live && !panelOpen) {
      setProcesses([]);
      return undefined;
    }
    let cancelled = false;
    const ask = () => {
      api
        .listBgProcesses(id)
        .then((list) => {
          if (!cancelled) setProcesses(list);
        })
        .catch(() => {});
    };
    ask();
    const timer = setInterval(ask, panelOpen ? POLL_OPEN_MS : POLL_CLOSED_MS);
    return () => {
      cancelled = true;
      clearInterval(timer);
    };
  }, [id, live, panelOpen]);

  const kill = useCallback(
    (pid: number) => {
      api
        .killBgProcess(id, pid)
        .then(() => api.listBgProcesses(id))
        .then(setProcesses)
        .catch((error: unknown) => pushToast('kill не удался', String(error)));
    },
    [id, pushToast],
  );

  return { processes, kill };
}
