import { act, renderHook, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';

import { resetAppStore, useAppStore } from '../../store/app-store';
import type { Modal } from '../../store/app-state';
import { installFakeBackend, type FakeBackend } from '../../testing/fake-backend';
import { useWhatsNewTrigger } from './whats-new-trigger';

const SECTIONS: Record<string, string[]> = { '0.10.1': ['- первое обновление изнутри'], '0.9.0': [] };
const sectionOf = (version: string) => SECTIONS[version] ?? null;

let backend: FakeBackend;

beforeEach(() => {
  backend = installFakeBackend();
});

afterEach(() => {
  resetAppStore();
  backend.uninstall();
});

const settle = () => act(() => new Promise((resolve) => setTimeout(resolve, 0)));

describe("what's new", () => {
  it.each([
    { name: 'a version not yet seen', version: '0.10.1', seen: '0.10.0', offered: true },
    { name: 'nothing stored yet', version: '0.10.1', seen: undefined, offered: true },
    { name: 'the version already seen', version: '0.10.1', seen: '0.10.1', offered: false },
    { name: 'a version without a section', version: '0.10.2', seen: '0.10.0', offered: false },
    { name: 'a version with an empty section', version: '0.9.0', seen: '0.8.0', offered: false },
    { name: 'a modal open when the setting is read', version: '0.10.1', seen: '0.10.0', modal: { kind: 'settings' }, offered: false },
    { name: 'a failed read of the setting', version: '0.10.1', failRead: true, offered: false },
  ] as { name: string; version: string; seen?: string; modal?: Modal; failRead?: boolean; offered: boolean }[])(
    '$name: offered $offered',
    async ({ version, seen, modal, failRead, offered }) => {
      if (seen !== undefined) backend.store.set('lastSeenWhatsNewVersion', seen);
      if (failRead) backend.fail('plugin:store|get', 'store: ui.json is not a JSON object');
      renderHook(() => useWhatsNewTrigger(sectionOf));
      act(() => useAppStore.setState({ version, modal: modal ?? null }));
      await settle();
      expect(useAppStore.getState().modal).toEqual(offered ? { kind: 'whatsnew' } : (modal ?? null));
    },
  );

  it('asks again each time the version changes', async () => {
    backend.store.set('lastSeenWhatsNewVersion', '0.10.1');
    renderHook(() => useWhatsNewTrigger(sectionOf));
    act(() => useAppStore.setState({ version: '0.10.1' }));
    await settle();
    expect(useAppStore.getState().modal).toBeNull();
    backend.store.set('lastSeenWhatsNewVersion', '0.9.0');
    act(() => useAppStore.setState({ version: 'n/a' }));
    act(() => useAppStore.setState({ version: '0.10.1' }));
    await waitFor(() => expect(useAppStore.getState().modal).toEqual({ kind: 'whatsnew' }));
  });
});
