import { cleanup, fireEvent } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';

import { useFakeTimerUser } from '../../testing/fake-timer-user';
import { deferred, useStoreHarness } from '../../testing/store-harness';
import { afterReads, box, errorLine, field, mountComposer, scopeChip, thumbnails } from './composer-harness';
import { MAX_IMAGE_BYTES } from './image-checks';

useStoreHarness();
const fakeTimerUser = useFakeTimerUser();
let user: ReturnType<typeof fakeTimerUser>;

const PNG_BYTES = 'PNGDATA';
const PNG_BASE64 = btoa(PNG_BYTES);

/** A file of the given name and type; `size` fakes a large file without its bytes. */
function image(name: string, type: string, size?: number): File {
  const file = new File([PNG_BYTES], name, { type });
  if (size !== undefined) Object.defineProperty(file, 'size', { value: size });
  return file;
}

const clipboardOf = (...files: File[]) => ({
  items: files.map((f) => ({ kind: 'file', type: f.type, getAsFile: () => f })),
  files,
  types: ['Files'],
});

/** Pastes into the field; true when the paste went on as usual. */
const paste = (...files: File[]) => fireEvent.paste(field(), { clipboardData: clipboardOf(...files) });
const drop = (...files: File[]) => fireEvent.drop(box(), { dataTransfer: { files, types: ['Files'] } });

beforeEach(() => {
  user = fakeTimerUser();
});

afterEach(cleanup);

describe('images', () => {
  it('a pasted image is attached, shown and sent as media type and base64; the paste types no text', async () => {
    const composer = mountComposer();
    expect(paste(image('shot.png', 'image/png'))).toBe(false);
    await afterReads();
    expect(thumbnails()).toEqual(['image/png']);
    const thumbnail = document.querySelector('.composer-image img') as HTMLImageElement;
    expect(thumbnail.alt).toBe('вложение');
    expect(thumbnail.src).toBe(`data:image/png;base64,${PNG_BASE64}`);
    expect(field().value).toBe('');
    // A message of images only can be sent.
    await user.click(document.querySelector('button.send') as Element);
    expect(composer.sent).toEqual([{ text: '', repo: null, images: [{ media_type: 'image/png', data: PNG_BASE64 }] }]);
    expect(thumbnails()).toEqual([]);
  });

  it('types a file handed over without a type by its extension, pasted or dropped', async () => {
    const composer = mountComposer();
    paste(image('clip.JPG', ''));
    await afterReads();
    expect(drop(image('anim.gif', ''), image('notes.txt', ''), image('doc.pdf', 'application/pdf'))).toBe(false);
    await afterReads();
    expect(thumbnails()).toEqual(['image/jpeg', 'image/gif']);
    expect(errorLine()).toBeNull();
    await user.type(field(), 'look{Enter}');
    expect(composer.sent[0]?.images.map((i) => i.media_type)).toEqual(['image/jpeg', 'image/gif']);
    expect(document.querySelector<HTMLImageElement>('.composer-image img')).toBeNull();
  });

  it.each([
    ['an unsupported type', image('a.bmp', 'image/bmp'), 'Неподдерживаемый тип: image/bmp (png/jpeg/gif/webp)'],
    ['a file one byte over the limit', image('big.png', 'image/png', MAX_IMAGE_BYTES + 1), 'Слишком большой файл (10.0MB, лимит 10MB)'],
  ])('refuses %s with its error, pasting no text and keeping the images already there', async (_case, bad, error) => {
    mountComposer();
    paste(image('ok.png', 'image/png', MAX_IMAGE_BYTES));
    await afterReads();
    expect(paste(bad)).toBe(false);
    await afterReads();
    expect(errorLine()).toBe(error);
    expect(thumbnails()).toEqual(['image/png']);
    expect(field().value).toBe('');
    // The next image added clears the error.
    paste(image('next.webp', 'image/webp'));
    await afterReads();
    expect(errorLine()).toBeNull();
    expect(thumbnails()).toEqual(['image/png', 'image/webp']);
  });

  it('a paste without image files goes on as usual', () => {
    mountComposer();
    const text = { kind: 'string', type: 'text/plain', getAsFile: () => null };
    expect(fireEvent.paste(field(), { clipboardData: { items: [text], files: [], types: ['text/plain'] } })).toBe(true);
  });

  it('the box takes every drag and drop of files and marks itself while they are over it', () => {
    mountComposer();
    expect(fireEvent.dragOver(box(), { dataTransfer: { types: ['Files'], files: [] } })).toBe(false);
    expect(box().classList.contains('drag-over')).toBe(true);
    fireEvent.dragLeave(box(), { relatedTarget: document.body });
    expect(box().classList.contains('drag-over')).toBe(false);
    // A file the web view does not list among the types while it moves.
    expect(fireEvent.dragOver(box(), { dataTransfer: { types: [], files: [] } })).toBe(false);
    expect(fireEvent.drop(box(), { dataTransfer: { types: [], files: [] } })).toBe(false);
    // Text dragged into the field is the field's own.
    expect(fireEvent.drop(field(), { dataTransfer: { types: ['text/plain'], files: [] } })).toBe(true);
  });

  it('a thumbnail cross removes that image', async () => {
    mountComposer();
    paste(image('a.png', 'image/png'), image('b.gif', 'image/gif'));
    await afterReads();
    await user.click(document.querySelectorAll('.composer-image .x')[0] as Element);
    expect(thumbnails()).toEqual(['image/gif']);
  });
});

describe('drafts belong to their session', () => {
  it('a switch shows the other session its own draft, and back again the first one', async () => {
    const composer = mountComposer({ sessionId: 'A', repos: ['web', 'core'] });
    await user.type(field(), '@web fix the header');
    paste(image('a.png', 'image/png'));
    await afterReads();
    paste(image('a.bmp', 'image/bmp'));
    composer.rerender({ sessionId: 'B', repos: ['api'] });
    expect([field().value, scopeChip(), thumbnails(), errorLine()]).toEqual(['', null, [], null]);
    await user.type(field(), 'for B');
    composer.rerender({ sessionId: 'A', repos: ['web', 'core'] });
    expect([field().value, scopeChip(), thumbnails(), errorLine()]).toEqual([
      '@web fix the header',
      '@web',
      ['image/png'],
      'Неподдерживаемый тип: image/bmp (png/jpeg/gif/webp)',
    ]);
    composer.rerender({ sessionId: 'B', repos: ['api'] });
    expect(field().value).toBe('for B');
  });

  it("a message sent after a switch carries only that session's draft, never the other's scope or images", async () => {
    const composer = mountComposer({ sessionId: 'A', repos: ['web'] });
    await user.type(field(), '@web x');
    await user.clear(field());
    await user.type(field(), 'for A');
    paste(image('a.png', 'image/png'));
    await afterReads();
    // B has a repository of the same name: A's chip still does not cross over.
    composer.rerender({ sessionId: 'B', repos: ['web'] });
    await user.type(field(), 'for B{Enter}');
    expect(composer.sent).toEqual([{ text: 'for B', repo: null, images: [] }]);
    composer.rerender({ sessionId: 'A', repos: ['web'] });
    await user.keyboard('{Enter}');
    expect(composer.sent.at(-1)).toEqual({
      text: 'for A',
      repo: 'web',
      images: [{ media_type: 'image/png', data: PNG_BASE64 }],
    });
  });

  it('an image read that completes after a switch lands in the session it was added to', async () => {
    const composer = mountComposer({ sessionId: 'A' });
    paste(image('a.png', 'image/png'));
    composer.rerender({ sessionId: 'B' });
    await afterReads();
    expect(thumbnails()).toEqual([]);
    composer.rerender({ sessionId: 'A' });
    expect(thumbnails()).toEqual(['image/png']);
  });
});

describe('a message that went nowhere', () => {
  async function writeDraft(composer: ReturnType<typeof mountComposer>) {
    await user.type(field(), '@web поправь вёрстку');
    paste(image('a.png', 'image/png'));
    await afterReads();
    return composer;
  }
  const shown = () => [field().value, scopeChip(), thumbnails()];

  it('refused at once, stays in the composer as it was', async () => {
    const composer = await writeDraft(mountComposer({ repos: ['web'] }));
    composer.replyWith(() => false);
    await user.keyboard('{Enter}');
    expect(composer.sent).toHaveLength(1);
    expect(shown()).toEqual(['@web поправь вёрстку', '@web', ['image/png']]);
  });

  it('refused by the answer, is put back in front of what was written since, in its own session', async () => {
    const composer = await writeDraft(mountComposer({ sessionId: 'A', repos: ['web'] }));
    const answer = deferred<boolean>();
    composer.replyWith(() => answer.promise);
    await user.keyboard('{Enter}');
    expect(shown()).toEqual(['', null, []]);
    await user.type(field(), 'и ещё');
    composer.rerender({ sessionId: 'B' });
    answer.resolve(false);
    await afterReads();
    expect(field().value).toBe('');
    composer.rerender({ sessionId: 'A' });
    expect(shown()).toEqual(['@web поправь вёрстку\nи ещё', '@web', ['image/png']]);
  });

  it('delivered, leaves the composer empty', async () => {
    const composer = await writeDraft(mountComposer({ repos: ['web'] }));
    composer.replyWith(() => Promise.resolve(true));
    await user.keyboard('{Enter}');
    await afterReads();
    expect(shown()).toEqual(['', null, []]);
  });
});
