// The page side of the shell's updater plugin. It is its own small script,
// fetched on the first update check, so the main script does not carry it.
//
// check gives null or the offered update with its resource handle;
// download_and_install takes that handle and a channel id, and the shell
// sends the download's progress as the event "kelm://channel/<id>".

import { invoke, listen } from '../../lib/bridge';

/** An update the updater offers; `rid` is its handle in the shell. */
export interface Update {
  rid: number;
  currentVersion: string;
  version: string;
  date: string;
  /** The release notes; absent when the update has none. */
  body?: string;
  rawJson: unknown;
}

export type DownloadEvent =
  | { event: 'Started'; data: { contentLength?: number } }
  | { event: 'Progress'; data: { chunkLength: number } }
  | { event: 'Finished' };

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

function readUpdate(value: unknown): Update | null {
  if (value === null) return null;
  if (!isRecord(value) || typeof value.rid !== 'number' || typeof value.version !== 'string') {
    throw 'updater: malformed answer to check';
  }
  return {
    rid: value.rid,
    currentVersion: typeof value.currentVersion === 'string' ? value.currentVersion : '',
    version: value.version,
    date: typeof value.date === 'string' ? value.date : '',
    ...(typeof value.body === 'string' ? { body: value.body } : {}),
    rawJson: value.rawJson ?? null,
  };
}

function readDownloadEvent(value: unknown): DownloadEvent | null {
  if (!isRecord(value)) return null;
  const data = isRecord(value.data) ? value.data : {};
  const count = (key: string) => (typeof data[key] === 'number' ? (data[key] as number) : undefined);
  switch (value.event) {
    case 'Started': {
      const contentLength = count('contentLength');
      return { event: 'Started', data: contentLength === undefined ? {} : { contentLength } };
    }
    case 'Progress':
      return { event: 'Progress', data: { chunkLength: count('chunkLength') ?? 0 } };
    case 'Finished':
      return { event: 'Finished' };
    default:
      return null;
  }
}

/** Asks the updater for a newer build: null, or the offered update. */
export async function check(): Promise<Update | null> {
  return readUpdate(await invoke<unknown>('plugin:updater|check', {}));
}

/**
 * Downloads, verifies and installs the update, reporting each download event;
 * resolves once it is installed. Events after that are not reported.
 */
export async function downloadAndInstall(
  update: Update,
  onEvent: (event: DownloadEvent) => void,
): Promise<void> {
  const channel = crypto.randomUUID();
  let open = true;
  const stop = await listen<unknown>(`kelm://channel/${channel}`, (payload) => {
    const event = readDownloadEvent(payload);
    if (open && event) onEvent(event);
  });
  try {
    await invoke<null>('plugin:updater|download_and_install', {
      rid: update.rid,
      onEvent: channel,
    });
  } finally {
    open = false;
    stop();
  }
}
