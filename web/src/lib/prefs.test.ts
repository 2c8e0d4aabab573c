import { afterEach, beforeEach, describe, expect, it } from 'vitest';

import { installFakeBackend, type FakeBackend } from '../testing/fake-backend';
import { createPrefs } from './prefs';

let backend: FakeBackend;

beforeEach(() => {
  backend = installFakeBackend();
});

afterEach(() => {
  backend.uninstall();
});

describe('prefs', () => {
  it('reads null for every key on a fresh install', async () => {
    const prefs = createPrefs();
    expect(await prefs.activeViewId()).toBeNull();
    expect(await prefs.defaultWorkdir()).toBeNull();
    expect(await prefs.lastSeenWhatsNew()).toBeNull();
  });

  it('stores each setting under its own key and reads it back', async () => {
    const prefs = createPrefs();
    await prefs.setActiveViewId('archived');
    await prefs.setDefaultWorkdir('');
    await prefs.setLastSeenWhatsNew('0.10.1');
    expect(Object.fromEntries(backend.store)).toStrictEqual({
      activeViewId: 'archived',
      defaultWorkdir: '',
      lastSeenWhatsNewVersion: '0.10.1',
    });
    expect(await prefs.activeViewId()).toBe('archived');
    expect(await prefs.defaultWorkdir()).toBe('');
    expect(await prefs.lastSeenWhatsNew()).toBe('0.10.1');
    expect(backend.callsOf('plugin:store|save')).toEqual([]);
  });

  it('opens ui.json once, at the first operation, with default options', async () => {
    const prefs = createPrefs();
    expect(backend.calls).toEqual([]);
    await Promise.all([prefs.activeViewId(), prefs.setDefaultWorkdir('~/src'), prefs.defaultWorkdir()]);
    await prefs.lastSeenWhatsNew();
    expect(backend.callsOf('plugin:store|load')).toStrictEqual([
      { cmd: 'plugin:store|load', args: { path: 'ui.json' } },
    ]);
    expect(backend.callsOf('plugin:store|get')[0]?.args).toStrictEqual({ rid: 7, key: 'activeViewId' });
    expect(backend.callsOf('plugin:store|set')[0]?.args).toStrictEqual({
      rid: 7,
      key: 'defaultWorkdir',
      value: '~/src',
    });
  });

  it('reads a value that is not a text as absent', async () => {
    backend.store.set('activeViewId', 12);
    backend.store.set('defaultWorkdir', null);
    const prefs = createPrefs();
    expect(await prefs.activeViewId()).toBeNull();
    expect(await prefs.defaultWorkdir()).toBeNull();
  });

  it('leaves read and write failures to the caller, as plain texts', async () => {
    backend.fail('plugin:store|get', 'store: ui.json is not a JSON object');
    backend.fail('plugin:store|set', 'store: write failed: No space left on device');
    const prefs = createPrefs();
    await expect(prefs.activeViewId()).rejects.toBe('store: ui.json is not a JSON object');
    await expect(prefs.setLastSeenWhatsNew('0.10.1')).rejects.toBe(
      'store: write failed: No space left on device',
    );
  });

  it('a failed open fails every operation that waits for it', async () => {
    backend.fail('plugin:store|load', 'Command plugin:store|load not allowed by ACL');
    const prefs = createPrefs();
    await expect(prefs.activeViewId()).rejects.toBe('Command plugin:store|load not allowed by ACL');
    await expect(prefs.setActiveViewId('all')).rejects.toBe(
      'Command plugin:store|load not allowed by ACL',
    );
    expect(backend.callsOf('plugin:store|load')).toHaveLength(1);
  });
});
