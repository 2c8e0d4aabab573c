import { afterEach, describe, expect, it } from 'vitest';

import { isTypingTarget, markPlatform, platformModifier, platformOf } from './platform';

const MAC = 'Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15';
const LINUX = 'Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko)';

afterEach(() => {
  document.body.innerHTML = '';
});

describe('platform', () => {
  it.each([
    [MAC, 'macos'],
    [LINUX, 'other'],
    ['Macintosh; MacOS', 'other'],
    ['', 'other'],
  ])('reads %j as %s', (userAgent, platform) => {
    expect(platformOf(userAgent)).toBe(platform);
    const root = document.createElement('html');
    markPlatform(root, userAgent);
    expect(root.getAttribute('data-platform')).toBe(platform);
  });

  it.each([
    [LINUX, { ctrlKey: true, metaKey: false }, true],
    [LINUX, { ctrlKey: false, metaKey: true }, false],
    [MAC, { ctrlKey: false, metaKey: true }, true],
    [MAC, { ctrlKey: true, metaKey: false }, false],
    [LINUX, { ctrlKey: false, metaKey: false }, false],
  ])('platformModifier on %s with %j is %s', (userAgent, keys, expected) => {
    expect(platformModifier(keys, userAgent)).toBe(expected);
  });

  it('counts inputs, text areas and editable content as typing targets', () => {
    document.body.innerHTML = `
      <input id="input"><textarea id="area"></textarea><button id="button"></button>
      <div contenteditable="true"><span id="inside"></span>
        <div contenteditable="false"><span id="locked"></span></div></div>
      <div contenteditable=""><b id="empty-attr"></b></div>
      <div id="plain"></div>`;
    const byId = (id: string) => document.getElementById(id);
    expect(
      ['input', 'area', 'inside', 'empty-attr', 'button', 'locked', 'plain'].map((id) => [
        id,
        isTypingTarget(byId(id)),
      ]),
    ).toEqual([
      ['input', true],
      ['area', true],
      ['inside', true],
      ['empty-attr', true],
      ['button', false],
      ['locked', false],
      ['plain', false],
    ]);
    expect(isTypingTarget(window)).toBe(false);
    expect(isTypingTarget(null)).toBe(false);
  });
});
