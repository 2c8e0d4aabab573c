import { act, screen } from '@testing-library/react';
import { describe, expect, it } from 'vitest';

import { renderApp, store, useAppHarness } from '../../testing/app-harness';
import { sessionRow } from '../../testing/session-rows';

const backend = useAppHarness();

const settle = () => act(() => new Promise((resolve) => setTimeout(resolve, 0)));

describe('the wizard, settings and handoff picker in the modal host', () => {
  it('C on the home screen opens the wizard in its folder field; Escape there closes it', async () => {
    backend().answer('plugin:path|resolve_directory', '/home/op');
    backend().answer('list_dirs', []);
    const { user } = await renderApp(backend(), { rows: [sessionRow({ id: 's1' })] });
    await user.keyboard('c');
    const folder = await screen.findByRole('textbox', { name: 'Папка' });
    await settle();
    expect(document.activeElement).toBe(folder);
    expect(folder).toHaveProperty('value', '/home/op/');
    // Letters go into the field, not to the home screen's keys.
    await user.keyboard('x');
    expect(store().modal).toEqual({ kind: 'create' });
    await user.keyboard('{Escape}');
    expect(store().modal).toBeNull();
  });

  it.each([
    ['settings', 'Настройки'],
    ['handoff', 'Открытые handoff'],
  ] as const)('the %s modal shows its window and Escape closes it', async (kind, name) => {
    backend().answer('handoff_list', []);
    backend().answer('list_dirs', []);
    const { user } = await renderApp(backend());
    act(() => store().setModal({ kind }));
    expect(await screen.findByRole('dialog', { name })).toBeTruthy();
    await settle();
    await user.keyboard('{Escape}');
    expect(store().modal).toBeNull();
    expect(store().defaultWorkdir).toBe('');
  });

  it('the title bar\'s user pill opens the settings with the account', async () => {
    const { user } = await renderApp(backend());
    backend().answer('list_dirs', []);
    await user.click(document.querySelector('.tb-user') as HTMLElement);
    expect(await screen.findByRole('dialog', { name: 'Настройки' })).toBeTruthy();
    expect(document.querySelector('.st-account-name')?.textContent).toBe('Operator');
  });
});
