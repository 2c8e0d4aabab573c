// The modal lock with a test modal in place of the method dialog: while it is
// held, nothing of the shell replaces or closes the modal, and the operator
// is told why.

import { act, screen } from '@testing-library/react';
import { useState } from 'react';
import { describe, expect, it, vi } from 'vitest';

import { JUMP_WAITING_EVENT } from '../../lib/events';
import { emitSnapshot, renderApp, store, useAppHarness } from '../../testing/app-harness';
import { liveSession, sessionRow, snapshotOf } from '../../testing/session-rows';
import { useModalLock } from './shell-keys-context';

function ApplyingDialog() {
  const [applying, setApplying] = useState(true);
  useModalLock(applying);
  return (
    <div role="dialog" aria-label="Применяю">
      <button type="button" onClick={() => setApplying(false)}>
        готово
      </button>
    </div>
  );
}

vi.mock('./modal-views', async (importOriginal) => {
  const original = await importOriginal<typeof import('./modal-views')>();
  return { ...original, MODAL_VIEWS: { ...original.MODAL_VIEWS, linear: () => <ApplyingDialog /> } };
});

const backend = useAppHarness();

const ROWS = [sessionRow({ id: 's1', title: 'Починить вход' }), sessionRow({ id: 's2', title: 'Релиз' })];
const LINEAR = { kind: 'linear', method: 'plan' } as const;

const notices = () =>
  [...document.querySelectorAll('.toast:not(.warn)')].map((t) => [
    t.querySelector('.t-tt')?.textContent,
    t.querySelector('.t-bd')?.textContent,
  ]);

async function withLockedDialog() {
  const app = await renderApp(backend(), {
    rows: ROWS,
    snapshot: snapshotOf([liveSession('s2', { status_word: 'waiting_approval' })], {
      pending: [{ request_id: 'r1', session_key: 's2', prompt: 'Bash: make deploy', seq: 3 }],
    }),
  });
  act(() => store().setModal(LINEAR));
  expect(screen.getByRole('dialog', { name: 'Применяю' })).toBeTruthy();
  return app;
}

describe('the modal lock', () => {
  it.each([
    { way: 'Escape', act: 'key', keys: '{Escape}' },
    { way: 'Ctrl+K', act: 'key', keys: '{Control>}k{/Control}' },
    { way: 'Ctrl+L', act: 'key', keys: '{Control>}l{/Control}' },
    { way: 'Ctrl+U', act: 'key', keys: '{Control>}u{/Control}' },
    { way: 'the pending toast', act: 'toast' },
    { way: '"kelm://jump-waiting"', act: 'event' },
  ])('$way keeps the applying dialog and says why', async ({ act: how, keys }) => {
    const { user } = await withLockedDialog();
    if (how === 'key') await user.keyboard(keys as string);
    if (how === 'toast') await user.click(screen.getByText('Bash: make deploy'));
    if (how === 'event') act(() => backend().emit(JUMP_WAITING_EVENT, null));

    expect(store().modal).toEqual(LINEAR);
    expect(store().view).toEqual({ kind: 'home' });
    expect(notices()).toEqual([['Apply в процессе', 'дождись отчёта — записи в Linear уже идут']]);
  });

  it('lets everything through again once released', async () => {
    const { user } = await withLockedDialog();
    await user.click(screen.getByRole('button', { name: 'готово' }));
    await user.keyboard('{Control>}k{/Control}');
    expect(store().modal).toEqual({ kind: 'palette' });
    expect(notices()).toEqual([]);
  });

  it('does not hold the overlay, Ctrl+Alt+A or a new snapshot', async () => {
    const { user } = await withLockedDialog();
    act(() => store().setOverlay('shortcuts'));
    await user.keyboard('{Escape}');
    expect(store().overlay).toBeNull();
    await user.keyboard('{Control>}{Alt>}a{/Alt}{/Control}');
    expect(backend().callsOf('set_autonomy')).toHaveLength(1);
    emitSnapshot(backend(), snapshotOf([]));
    expect(store().modal).toEqual(LINEAR);
  });
});
