import { describe, expect, it } from 'vitest';

import { linearUrl } from './linear-url';

describe('linearUrl', () => {
  it.each([
    ['DRAVO-12', 'linear://dravo/issue/DRAVO-12'],
    ['DRAVO-0', 'linear://dravo/issue/DRAVO-0'],
    ['0123456789ab', 'linear://dravo/project/0123456789ab'],
    ['dravo-12', null],
    ['DRAVO-', null],
    ['DRAVO-12a', null],
    [' DRAVO-12', null],
    ['DRAVO-12\n', null],
    ['0123456789AB', null],
    ['0123456789abc', null],
    ['0123456789a', null],
    ['s-1760000000-12345', null],
    ['', null],
    [null, null],
    [undefined, null],
  ])('%j gives %j', (key, url) => {
    expect(linearUrl(key, 'dravo')).toBe(url);
  });

  it('uses the configured workspace slug', () => {
    expect(linearUrl('DRAVO-1')).toMatch(/^linear:\/\/[^/]+\/issue\/DRAVO-1$/);
    expect(linearUrl('DRAVO-1', 'acme')).toBe('linear://acme/issue/DRAVO-1');
  });
});
