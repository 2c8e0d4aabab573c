import { act, cleanup, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';

import { SNAPSHOT_EVENT } from '../lib/events';
import { installFakeBackend, type FakeBackend } from '../testing/fake-backend';
import { App } from './app';

let backend: FakeBackend;

beforeEach(() => {
  backend = installFakeBackend();
});

afterEach(() => {
  cleanup();
  backend.uninstall();
});

describe('App', () => {
  it('shows the product name and records the backend version and snapshots', async () => {
    backend.answer('core_version', '0.0.0');
    render(<App />);
    const root = screen.getByRole('main');
    expect(screen.getByRole('heading', { name: 'kelm' })).toBeTruthy();
    await waitFor(() => expect(root.dataset.coreVersion).toBe('0.0.0'));

    act(() => backend.emit(SNAPSHOT_EVENT, { seq: 9 }));
    expect(root.dataset.snapshotSeq).toBe('9');
  });

  it('records "n/a" when the version cannot be read', async () => {
    backend.fail('core_version', 'channel closed');
    render(<App />);
    await waitFor(() => expect(screen.getByRole('main').dataset.coreVersion).toBe('n/a'));
  });

});
