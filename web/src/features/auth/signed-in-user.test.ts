import { describe, expect, it } from 'vitest';

import { userDisplayName, type SignedInUser } from './signed-in-user';

describe('userDisplayName', () => {
  it.each([
    [{ id: 'u1', email: 'a@b.test', display_name: 'Ана' }, 'Ана'],
    [{ id: 'u1', email: 'a@b.test', display_name: '' }, 'a@b.test'],
    [{ id: 'u1', email: '', display_name: '' }, 'u1'],
    [{ id: 'u1' } as SignedInUser, 'u1'],
    [{ id: '', email: '', display_name: '' }, ''],
  ])('of %j is %j', (user, name) => {
    expect(userDisplayName(user)).toBe(name);
  });
});
