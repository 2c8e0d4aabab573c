import { describe, expect, it } from 'vitest';

import { avatarInitial, avatarSource } from './avatar';

describe('the title bar avatar', () => {
  it.each([
    { url: 'https://cdn.example.test/a.png', source: 'https://cdn.example.test/a.png' },
    { url: 'http://cdn.example.test/a.png', source: 'http://cdn.example.test/a.png' },
    { url: ' HTTPS://cdn.example.test/a.png ', source: 'https://cdn.example.test/a.png' },
    { url: 'javascript:alert(1)', source: null },
    { url: 'data:image/svg+xml,<svg/>', source: null },
    { url: 'file:///etc/passwd', source: null },
    { url: 'kelm://localhost/index.html', source: null },
    { url: '/avatars/a.png', source: null },
    { url: '', source: null },
    { url: undefined, source: null },
  ])('$url → $source', ({ url, source }) => {
    expect(avatarSource(url)).toBe(source);
  });

  it.each([
    { name: 'operator', initial: 'O' },
    { name: 'ёжик', initial: 'Ё' },
    { name: '  anna', initial: 'A' },
    { name: '', initial: '' },
  ])('the placeholder of "$name" is "$initial"', ({ name, initial }) => {
    expect(avatarInitial(name)).toBe(initial);
  });
});
