// The composer under test: mounted with a session's props, its sends
// recorded, and helpers that read what it shows.

import { act, render } from '@testing-library/react';
import { vi } from 'vitest';

import { settle } from '../../testing/store-harness';
import type { ImageInput } from '../../types/records';
import { Composer, type ComposerProps } from './composer';

export interface Sent {
  text: string;
  repo: string | null;
  images: ImageInput[];
}

export function mountComposer(props: Partial<ComposerProps> = {}) {
  const sent: Sent[] = [];
  let reply: () => ReturnType<ComposerProps['onSend']> = () => undefined;
  const onSend = vi.fn((text: string, repo: string | null, images: ImageInput[]) => {
    sent.push({ text, repo, images });
    return reply();
  });
  const full = (more: Partial<ComposerProps>): ComposerProps => ({
    phase: 'exec',
    sessionId: 's-1',
    repos: [],
    blurSignal: false,
    onSend,
    ...props,
    ...more,
  });
  let current = full({});
  const view = render(<Composer {...current} />);
  return {
    sent,
    /** What onSend gives back from now on (nothing by default). */
    replyWith(next: () => ReturnType<ComposerProps['onSend']>) {
      reply = next;
    },
    /** Renders again with some props changed, the others as they were. */
    rerender(more: Partial<ComposerProps>) {
      current = { ...current, ...more };
      view.rerender(<Composer {...current} />);
    },
    unmount: view.unmount,
  };
}

export const field = () => document.querySelector('[data-composer]') as HTMLTextAreaElement;
export const box = () => document.querySelector('.composer-box') as HTMLElement;
/** The command names of the slash menu's rows (the name is the title's first text). */
export const slashRows = () =>
  [...document.querySelectorAll('.slash-menu .m-item')].map((row) => row.querySelector('.m-t')?.firstChild?.textContent);
export const selectedSlash = () => document.querySelector('.slash-menu .m-item.on .m-t')?.firstChild?.textContent;
export const fileRows = () => [...document.querySelectorAll('.mention-pop .pi-item')].map((row) => row.getAttribute('title'));
export const selectedFile = () => document.querySelector('.mention-pop .pi-item.sel')?.getAttribute('title');
export const scopeChip = () => document.querySelector('.scope-chip')?.textContent ?? null;
export const errorLine = () => document.querySelector('.composer-err')?.textContent ?? null;
export const thumbnails = () =>
  [...document.querySelectorAll<HTMLElement>('.composer-image')].map((image) => image.getAttribute('title'));

/** Lets the 120 ms search pause pass and the answers arrive. */
export async function afterSearch() {
  await act(async () => {
    vi.advanceTimersByTime(120);
    await settle();
  });
}

/** Lets pending file reads complete (the reader's steps run on timers). */
export async function afterReads() {
  await act(async () => {
    for (let i = 0; i < 5; i += 1) {
      vi.advanceTimersByTime(1);
      await settle();
    }
  });
}
