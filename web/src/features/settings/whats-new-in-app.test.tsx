import { act, screen } from '@testing-library/react';
import { describe, expect, it } from 'vitest';

import { renderApp, store, useAppHarness } from '../../testing/app-harness';
import { APP_VERSION } from '../../testing/store-harness';

const backend = useAppHarness();

const settle = () => act(() => new Promise((resolve) => setTimeout(resolve, 0)));

describe("what's new in the App", () => {
  it('opens once for a version not seen yet, stores it, and closes on "Понятно"', async () => {
    const { user } = await renderApp(backend(), { whatsNewSeen: false });
    await settle();
    expect(await screen.findByText(`Что нового в kelm ${APP_VERSION}`)).toBeTruthy();
    expect(backend().store.get('lastSeenWhatsNewVersion')).toBe(APP_VERSION);
    expect(screen.getAllByRole('listitem').length).toBeGreaterThan(0);
    await user.click(screen.getByRole('button', { name: 'Понятно Esc' }));
    expect(store().modal).toBeNull();
  });

  it('Escape closes it through the shell', async () => {
    const { user } = await renderApp(backend(), { whatsNewSeen: false });
    await screen.findByText(`Что нового в kelm ${APP_VERSION}`);
    await user.keyboard('{Escape}');
    expect(store().modal).toBeNull();
  });

  it('stays closed for a version already seen', async () => {
    await renderApp(backend());
    await settle();
    expect(store().modal).toBeNull();
    expect(backend().callsOf('plugin:store|set').filter((c) => c.args.key === 'lastSeenWhatsNewVersion')).toEqual([]);
  });
});
