import { act, cleanup, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';

import { useAppStore } from '../../store/app-store';
import { useFakeTimerUser } from '../../testing/fake-timer-user';
import { ModalOfStore } from '../../testing/modal-of-store';
import { settle, store, useStoreHarness } from '../../testing/store-harness';
import { changelogItem, changelogSection } from './changelog-section';
import { WhatsNewModal } from './whats-new-modal';

const backend = useStoreHarness();
const fakeTimerUser = useFakeTimerUser();

async function openWhatsNew(version: string) {
  useAppStore.setState({ version, modal: { kind: 'whatsnew' } });
  render(<ModalOfStore kind="whatsnew" render={() => <WhatsNewModal />} />);
  await act(settle);
}

const items = () => screen.queryAllByRole('listitem').map((item) => item.textContent);

afterEach(cleanup);

describe("what's new", () => {
  it('lists the bullets of the running version and stores it as seen at once', async () => {
    await openWhatsNew('0.10.1');
    expect(screen.getByText('Что нового в kelm 0.10.1')).toBeTruthy();
    expect(items()).toEqual((changelogSection('0.10.1') ?? []).map(changelogItem));
    expect(items().length).toBeGreaterThan(0);
    expect(backend().store.get('lastSeenWhatsNewVersion')).toBe('0.10.1');
  });

  it('stores a version that changes while it is open', async () => {
    await openWhatsNew('0.10.0');
    act(() => useAppStore.setState({ version: '0.10.1' }));
    await act(settle);
    expect(backend().callsOf('plugin:store|set').map((call) => call.args.value)).toEqual(['0.10.0', '0.10.1']);
    expect(screen.getByText('Что нового в kelm 0.10.1')).toBeTruthy();
  });

  it('a version without a section lists nothing; a failed write is ignored', async () => {
    backend().fail('plugin:store|set', 'disk full');
    await openWhatsNew('9.9.9');
    expect(items()).toEqual([]);
    expect(screen.getByRole('dialog', { name: 'Что нового' })).toBeTruthy();
  });

  it('"Понятно" and the backdrop close it', async () => {
    const user = fakeTimerUser();
    await openWhatsNew('0.10.1');
    await user.click(screen.getByRole('button', { name: 'Понятно Esc' }));
    expect(store().modal).toBeNull();
    cleanup();
    await openWhatsNew('0.10.1');
    await user.click(screen.getByRole('dialog'));
    expect(store().modal).toEqual({ kind: 'whatsnew' });
    await user.click(document.querySelector('.overlay') as Element);
    expect(store().modal).toBeNull();
  });
});
