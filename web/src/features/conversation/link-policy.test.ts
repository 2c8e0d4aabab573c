import { describe, expect, it } from 'vitest';

import { externalLinkOf, markdownUrl } from './link-policy';

describe('externalLinkOf', () => {
  it.each([
    ['https://example.com/a?b=1', 'https://example.com/a?b=1'],
    ['https://linear.app/dravo/issue/DRAVO-12', 'https://linear.app/dravo/issue/DRAVO-12'],
    ['linear://dravo/issue/DRAVO-12', 'linear://dravo/issue/DRAVO-12'],
    ['http://example.com', null],
    ['javascript:alert(1)', null],
    ['file:///etc/passwd', null],
    ['relative/page.html', null],
    ['#top', null],
    ['', null],
    [null, null],
  ])('%s → %s', (href, url) => {
    expect(externalLinkOf(href)).toBe(url);
  });
});

describe('markdownUrl', () => {
  it.each([
    ['https://example.com', 'https://example.com'],
    ['linear://dravo/issue/DRAVO-1', 'linear://dravo/issue/DRAVO-1'],
    ['javascript:alert(1)', ''],
    ['file:///etc/passwd', ''],
  ])('%s → %j', (url, kept) => {
    expect(markdownUrl(url)).toBe(kept);
  });
});
