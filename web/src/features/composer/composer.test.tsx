import { act, cleanup, fireEvent } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';

import { useAppStore } from '../../store/app-store';
import { useFakeTimerUser } from '../../testing/fake-timer-user';
import { deferred, useStoreHarness } from '../../testing/store-harness';
import { records } from '../../testing/stream-records';
import type { WorkspaceFile } from '../../types/records';
import {
  afterSearch,
  field,
  fileRows,
  mountComposer,
  scopeChip,
  selectedFile,
  selectedSlash,
  slashRows,
} from './composer-harness';

const backend = useStoreHarness();
const fakeTimerUser = useFakeTimerUser();
let user: ReturnType<typeof fakeTimerUser>;

const dir = (relPath: string): WorkspaceFile => ({ name: relPath.split('/').at(-1) ?? relPath, rel_path: relPath, is_dir: true });
const file = (relPath: string): WorkspaceFile => ({ name: relPath.split('/').at(-1) ?? relPath, rel_path: relPath, is_dir: false });

const FOLDER: Record<string, WorkspaceFile[]> = {
  '': [dir('src'), file('README.md')],
  'src/': [file('src/main.ts'), dir('src/lib')],
};

/** Keys that reached the window, and whether their default was prevented then. */
let windowKeys: { key: string; prevented: boolean }[];
const recordKey = (event: KeyboardEvent) => windowKeys.push({ key: event.key, prevented: event.defaultPrevented });

beforeEach(() => {
  user = fakeTimerUser();
  windowKeys = [];
  window.addEventListener('keydown', recordKey);
  backend().handle('workspace_files', (args) => FOLDER[String(args.query)] ?? []);
});

afterEach(() => {
  window.removeEventListener('keydown', recordKey);
  cleanup();
});

describe('the composer: text and sending', () => {
  it.each([
    ['plan', 'Обсуди план — правь пункты… @путь файл · ⌘V картинка'],
    ['exec', 'Указание агентам · @repo адресно · @путь файл · ⌘V картинка…'],
  ] as const)('shows the placeholder of phase %s and takes the focus', (phase, placeholder) => {
    mountComposer({ phase });
    expect(field().placeholder).toBe(placeholder);
    expect(document.activeElement).toBe(field());
  });

  it('sends on Enter; Shift+Enter and Alt+Enter are the field\'s new line; Ctrl+Enter and Meta+Enter send nothing', async () => {
    const composer = mountComposer();
    await user.type(field(), '  первая');
    await user.keyboard('{Shift>}{Enter}{/Shift}{Alt>}{Enter}{/Alt}{Control>}{Enter}{/Control}{Meta>}{Enter}{/Meta}');
    expect(composer.sent).toEqual([]);
    // None of them is taken from the field: it keeps its own behaviour.
    expect(windowKeys.filter((k) => k.key === 'Enter').map((k) => k.prevented)).toEqual([false, false, false, false]);
    await user.clear(field());
    await user.type(field(), '  первая{Shift>}{Enter}{/Shift}вторая  ');
    await user.keyboard('{Enter}');
    expect(windowKeys.at(-1)).toEqual({ key: 'Enter', prevented: true });
    expect(composer.sent).toEqual([{ text: 'первая\nвторая', repo: null, images: [] }]);
    expect(field().value).toBe('');
  });

  it('sends nothing for blank text: Enter and the disabled send button', async () => {
    const composer = mountComposer();
    const send = document.querySelector('button.send') as HTMLButtonElement;
    expect(send.disabled).toBe(true);
    await user.type(field(), '   {Enter}');
    expect(composer.sent).toEqual([]);
    await user.type(field(), 'go');
    expect(send.disabled).toBe(false);
    await user.click(send);
    expect(composer.sent).toEqual([{ text: 'go', repo: null, images: [] }]);
  });

  it('lets the screen keys typed in the field through to the window: Ctrl+B and Meta+ArrowDown', async () => {
    mountComposer();
    await user.type(field(), 'x{Control>}b{/Control}{Meta>}{ArrowDown}{/Meta}');
    expect(windowKeys.filter((k) => k.key === 'b' || k.key === 'ArrowDown')).toEqual([
      { key: 'b', prevented: false },
      { key: 'ArrowDown', prevented: false },
    ]);
    expect(field().value).toBe('x');
  });

  it('the prefix event puts its prefix before the text once and focuses the field, never behind a modal', async () => {
    mountComposer();
    await user.type(field(), 'fix it');
    field().blur();
    const prefix = (detail?: string) =>
      act(() => {
        window.dispatchEvent(new CustomEvent('kelm:composer-prefix', { detail }));
      });
    prefix('@');
    expect(field().value).toBe('@fix it');
    expect(document.activeElement).toBe(field());
    prefix('');
    expect(field().value).toBe('@fix it');
    act(() => useAppStore.getState().setModal({ kind: 'palette' }));
    field().blur();
    prefix('/');
    expect(field().value).toBe('@fix it');
    expect(document.activeElement).not.toBe(field());
  });

  it('gives up the focus and closes its lists while a gate waits', async () => {
    const composer = mountComposer();
    await user.type(field(), '/');
    expect(slashRows()).toHaveLength(11);
    composer.rerender({ blurSignal: true });
    expect(document.activeElement).not.toBe(field());
    expect(slashRows()).toEqual([]);
    composer.rerender({ blurSignal: false });
    expect(slashRows()).toHaveLength(11);
  });

  it('a switch between two sessions that both wait for a gate leaves the focus to the screen', async () => {
    const composer = mountComposer({ sessionId: 'A', blurSignal: true });
    expect(document.activeElement).not.toBe(field());
    composer.rerender({ sessionId: 'B' });
    expect(document.activeElement).not.toBe(field());
    // Also when the operator was writing in the first one.
    await user.click(field());
    composer.rerender({ sessionId: 'A' });
    expect(document.activeElement).not.toBe(field());
    composer.rerender({ sessionId: 'C', blurSignal: false });
    expect(document.activeElement).toBe(field());
  });
});

describe('the slash menu', () => {
  it('opens on "/" with every command, filters as typed, and closes at a space', async () => {
    mountComposer();
    await user.type(field(), '/');
    expect(slashRows()).toHaveLength(11);
    expect(document.querySelector('.slash-menu .m-item .sm-hint')?.textContent).toBe(' [local] [issue/project]');
    await user.type(field(), 'rev');
    expect(slashRows()).toEqual(['/rev', '/code-review']);
    await user.type(field(), ' ');
    expect(slashRows()).toEqual([]);
  });

  it('moves with the arrows and Ctrl+N/Ctrl+P, stopping at the ends, and picks with Enter or Tab', async () => {
    const composer = mountComposer();
    await user.type(field(), '/rev');
    await user.keyboard('{ArrowUp}');
    expect(selectedSlash()).toBe('/rev');
    await user.keyboard('{Control>}n{/Control}{ArrowDown}');
    expect(selectedSlash()).toBe('/code-review');
    await user.keyboard('{Control>}p{/Control}{Enter}');
    expect(field().value).toBe('/rev ');
    expect(composer.sent).toEqual([]);
    expect(slashRows()).toEqual([]);
    await user.clear(field());
    await user.type(field(), '/rev{ArrowDown}{Tab}');
    expect(field().value).toBe('/code-review ');
    expect(document.activeElement).toBe(field());
  });

  it('goes back to the first row when the query changes, and a press on a row picks it', async () => {
    mountComposer();
    await user.type(field(), '/{ArrowDown}{ArrowDown}');
    expect(selectedSlash()).toBe('/linear:hunt');
    await user.type(field(), 'l');
    expect(selectedSlash()).toBe(slashRows()[0]);
    const rows = document.querySelectorAll('.slash-menu .m-item');
    fireEvent.mouseEnter(rows[1] as Element);
    expect(selectedSlash()).toBe(slashRows()[1]);
    const hovered = slashRows()[1];
    fireEvent.mouseDown(rows[1] as Element);
    expect(field().value).toBe(`${hovered} `);
    expect(document.activeElement).toBe(field());
  });

  it('Escape dismisses it without leaving the field; typing opens it again', async () => {
    mountComposer();
    await user.type(field(), '/re{Escape}');
    expect(slashRows()).toEqual([]);
    expect(document.activeElement).toBe(field());
    expect(windowKeys.map((k) => k.key)).not.toContain('Escape');
    await user.keyboard('{Enter}');
    expect(field().value).toBe('');
    await user.type(field(), '/re');
    expect(slashRows().length).toBeGreaterThan(0);
  });

  it("lists the agent's own commands once it reports them", async () => {
    useAppStore.setState({
      feeds: { 's-1': records({ kind: 'init', session_id: 'c-1', raw: { slash_commands: ['compact', '/rev', { name: 'zz' }] } }) },
    });
    mountComposer();
    await user.type(field(), '/');
    expect(slashRows()).toEqual(['/compact', '/rev', '/zz']);
  });
});

describe('file mentions', () => {
  it('"@" lists the folder; a folder goes on inside it, a file closes the list', async () => {
    mountComposer();
    await user.type(field(), 'see @');
    expect(fileRows()).toEqual([]);
    await afterSearch();
    expect(backend().callsOf('workspace_files').map((c) => c.args)).toEqual([{ sessionId: 's-1', query: '' }]);
    expect(fileRows()).toEqual(['src', 'README.md']);
    await user.keyboard('{Enter}');
    expect(field().value).toBe('see @src/');
    await afterSearch();
    expect(backend().callsOf('workspace_files').at(-1)?.args).toEqual({ sessionId: 's-1', query: 'src/' });
    expect(fileRows()).toEqual(['src/main.ts', 'src/lib']);
    fireEvent.mouseDown(document.querySelectorAll('.mention-pop .pi-item')[0] as Element);
    expect(field().value).toBe('see @src/main.ts ');
    expect(field().selectionStart).toBe('see @src/main.ts '.length);
    expect(fileRows()).toEqual([]);
    expect(document.activeElement).toBe(field());
  });

  it('moves round the list and inserts with Tab; its keys come before the slash menu and send nothing', async () => {
    const composer = mountComposer();
    await user.type(field(), '@');
    await afterSearch();
    await user.keyboard('{ArrowUp}');
    expect(selectedFile()).toBe('README.md');
    await user.keyboard('{Control>}n{/Control}');
    expect(selectedFile()).toBe('src');
    await user.keyboard('{ArrowDown}{Tab}');
    expect(field().value).toBe('@README.md ');
    expect(composer.sent).toEqual([]);
  });

  it('Escape closes the list and lets the shell take the key; the "@" counts again after a change', async () => {
    mountComposer();
    await user.type(field(), '@');
    await afterSearch();
    await user.keyboard('{Escape}');
    expect(fileRows()).toEqual([]);
    expect(windowKeys.find((k) => k.key === 'Escape')).toEqual({ key: 'Escape', prevented: true });
    await user.keyboard('{ArrowLeft}{ArrowRight}');
    await afterSearch();
    expect(fileRows()).toEqual([]);
    await user.type(field(), 's');
    await afterSearch();
    expect(backend().callsOf('workspace_files').at(-1)?.args).toEqual({ sessionId: 's-1', query: 's' });
  });

  it('drops the answer of a superseded search and empties the list on a failure', async () => {
    const slow = deferred<WorkspaceFile[]>();
    backend().handle('workspace_files', (args) => (args.query === 'a' ? slow.promise : [file('ab.ts')]));
    mountComposer();
    await user.type(field(), '@a');
    await afterSearch();
    await user.type(field(), 'b');
    await afterSearch();
    expect(fileRows()).toEqual(['ab.ts']);
    slow.resolve([file('stale.ts')]);
    await afterSearch();
    expect(fileRows()).toEqual(['ab.ts']);
    backend().fail('workspace_files', 'no folder');
    await user.type(field(), 'c');
    await afterSearch();
    expect(fileRows()).toEqual([]);
  });

  it('stays closed while a gate waits', async () => {
    mountComposer({ blurSignal: true });
    await user.type(field(), '@');
    await afterSearch();
    expect(backend().callsOf('workspace_files')).toEqual([]);
    expect(fileRows()).toEqual([]);
  });
});

describe('repository addressing', () => {
  const repos = ['web', 'core', 'my-repo'];

  it('a typed prefix sets the chip, which stays when the prefix is deleted and addresses the message', async () => {
    const composer = mountComposer({ repos });
    await user.type(field(), '@web');
    expect(scopeChip()).toBeNull();
    await user.type(field(), ' fix');
    expect(scopeChip()).toBe('@web');
    await user.clear(field());
    await user.type(field(), 'build it{Enter}');
    expect(composer.sent).toEqual([{ text: 'build it', repo: 'web', images: [] }]);
    expect(scopeChip()).toBeNull();
  });

  it('a prefix wins over the chip; the cross clears the chip', async () => {
    const composer = mountComposer({ repos });
    await user.type(field(), '@web x');
    await user.clear(field());
    await user.type(field(), '@core   fix\nnow{Enter}');
    expect(composer.sent.at(-1)).toEqual({ text: 'fix\nnow', repo: 'core', images: [] });
    await user.type(field(), '@web y');
    await user.click(document.querySelector('.scope-chip .x') as Element);
    expect(scopeChip()).toBeNull();
    await user.clear(field());
    await user.type(field(), 'plain{Enter}');
    expect(composer.sent.at(-1)).toEqual({ text: 'plain', repo: null, images: [] });
  });

  it.each([
    ['a name with a hyphen', '@my-repo fix', { text: '@my-repo fix', repo: null }],
    ['a name with nothing after it', '@web', { text: '@web', repo: null }],
  ])('%s goes as typed', async (_case, typed, message) => {
    const composer = mountComposer({ repos });
    await user.type(field(), `${typed}{Enter}`);
    expect(composer.sent).toEqual([{ ...message, images: [] }]);
  });

  it('drops a scope the session no longer has', async () => {
    const composer = mountComposer({ repos });
    await user.type(field(), '@web x');
    await user.clear(field());
    await user.type(field(), 'go');
    composer.rerender({ repos: ['core'] });
    expect(scopeChip()).toBeNull();
    await user.keyboard('{Enter}');
    expect(composer.sent).toEqual([{ text: 'go', repo: null, images: [] }]);
  });
});
