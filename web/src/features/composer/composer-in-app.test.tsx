// The composer inside the App: how its keys meet the shell's and the session
// screen's, which listen on the window after it.

import { act, waitFor } from '@testing-library/react';
import { describe, expect, it } from 'vitest';

import { renderApp, store, useAppHarness } from '../../testing/app-harness';
import { sessionRow } from '../../testing/session-rows';

const backend = useAppHarness();

const field = () => document.querySelector('[data-composer]') as HTMLTextAreaElement;

async function openSession() {
  backend().answer('workspace_files', [{ name: 'src', rel_path: 'src', is_dir: true }]);
  backend().answer('list_bg_processes', []);
  const started = await renderApp(backend(), {
    rows: [sessionRow({ id: 's-1', repos: ['web', 'core'], claude_session_id: 'c-1' })],
  });
  act(() => store().openSession('s-1'));
  await waitFor(() => expect(document.activeElement).toBe(field()));
  return started;
}

describe('the composer in the App', () => {
  it('Escape in the slash menu stays in the field; in the file list it also leaves the field; then goes home', async () => {
    const { user } = await openSession();
    await user.keyboard('/re{Escape}');
    expect(document.querySelector('.slash-menu')).toBeNull();
    expect(document.activeElement).toBe(field());
    await user.clear(field());
    await user.keyboard('@');
    await waitFor(() => expect(document.querySelector('.mention-pop')).not.toBeNull());
    await user.keyboard('{Escape}');
    expect(document.querySelector('.mention-pop')).toBeNull();
    expect(document.activeElement).not.toBe(field());
    expect(store().view).toEqual({ kind: 'session', id: 's-1' });
    await user.keyboard('{Escape}');
    expect(store().view.kind).toBe('home');
  });

  it("Ctrl+B typed in the composer reaches the screen's panel and types nothing", async () => {
    const { user } = await openSession();
    await user.keyboard('fix{Control>}b{/Control}');
    expect(document.querySelector('.bg-panel')).not.toBeNull();
    expect(field().value).toBe('fix');
  });

  it('the screen\'s "@" puts the prefix before the draft, but not while the palette is open', async () => {
    const { user } = await openSession();
    await user.keyboard('fix');
    field().blur();
    await user.keyboard('@');
    expect(field().value).toBe('@fix');
    expect(document.activeElement).toBe(field());
    await user.keyboard('{Control>}k{/Control}');
    await waitFor(() => expect(store().modal).toEqual({ kind: 'palette' }));
    act(() => {
      window.dispatchEvent(new CustomEvent('kelm:composer-prefix', { detail: '/' }));
    });
    expect(field().value).toBe('@fix');
  });
});
