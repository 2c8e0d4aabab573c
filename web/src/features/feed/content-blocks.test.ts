import { describe, expect, it } from 'vitest';

import { contentBlocks, imageBlockUrl, toolArgSummary, toolResultText } from './content-blocks';
import { formatTokens, modelLabel } from './session-stats';
import { editDiff } from './tool-items';

describe('toolArgSummary', () => {
  const long = { old_string: 'x'.repeat(200) };
  it.each<[string, unknown, string]>([
    ['the command first', { description: 'd', command: 'ls -la', file_path: '/f' }, 'ls -la'],
    ['an empty command is passed over', { command: '', file_path: '/src/a.ts' }, '/src/a.ts'],
    ['pattern', { pattern: 'TODO', path: '/src' }, 'TODO'],
    ['query', { query: 'zustand slices' }, 'zustand slices'],
    ['url', { url: 'https://example.org', prompt: 'p' }, 'https://example.org'],
    ['description last', { description: 'run tests', timeout: 5 }, 'run tests'],
    ['a member that is not a text counts as absent', { command: ['ls'], query: 'q' }, 'q'],
    ['else the compact JSON', { a: 1, b: [true, null] }, '{"a":1,"b":[true,null]}'],
    ['cut to 120 characters', long, JSON.stringify(long).slice(0, 120)],
    ['a list counts as an object', ['a', 1], '["a",1]'],
    ['null', null, ''],
    ['a text', 'ls', ''],
    ['a number', 4, ''],
  ])('%s', (_name, input, expected) => {
    expect(toolArgSummary('Bash', input)).toBe(expected);
  });

  it('cuts whole characters, never half of a surrogate pair', () => {
    const summary = toolArgSummary('x', { note: '😀'.repeat(200) });
    expect([...summary]).toHaveLength(120);
    expect(summary.startsWith('{"note":"😀')).toBe(true);
  });
});

describe('imageBlockUrl', () => {
  it.each<[string, unknown, string | null]>([
    ['base64', { source: { type: 'base64', media_type: 'image/jpeg', data: '/9j/' } }, 'data:image/jpeg;base64,/9j/'],
    ['base64 without media type', { source: { type: 'base64', data: 'iVBO' } }, 'data:image/png;base64,iVBO'],
    ['base64 without data', { source: { type: 'base64', media_type: 'image/png', data: '' } }, null],
    ['url', { source: { type: 'url', url: 'https://x/y.png' } }, 'https://x/y.png'],
    ['an empty url', { source: { type: 'url', url: '' } }, null],
    ['another source', { source: { type: 'file', file_id: 'f' } }, null],
    ['no source object', { source: 'x' }, null],
    ['not an object', null, null],
  ])('%s', (_name, block, expected) => {
    expect(imageBlockUrl(block)).toBe(expected);
  });
});

describe('toolResultText and contentBlocks', () => {
  it.each<[string, unknown, string]>([
    ['a text unchanged', '  out\n', '  out\n'],
    ['text blocks joined by line feeds, empty ones dropped', [{ type: 'text', text: 'a' }, { type: 'text', text: '' }, { type: 'image' }, { type: 'text', text: 'b' }], 'a\nb'],
    ['anything else', { text: 'x' }, ''],
  ])('toolResultText of %s', (_name, content, expected) => {
    expect(toolResultText(content)).toBe(expected);
  });

  it('contentBlocks is the content list of a message object, else empty', () => {
    expect(contentBlocks({ content: [1] })).toEqual([1]);
    expect(contentBlocks({ content: 'hi' })).toEqual([]);
    expect(contentBlocks([{ content: [1] }])).toEqual([]);
    expect(contentBlocks(null)).toEqual([]);
  });
});

describe('editDiff', () => {
  it.each<[string, string, unknown, unknown]>([
    ['an edit', 'Edit', { file_path: '/a', old_string: 'x', new_string: '' }, { file: '/a', old: 'x', new: '' }],
    ['no file', 'Edit', { old_string: 'x', new_string: 'y' }, null],
    ['nothing changed', 'Edit', { file_path: '/a' }, null],
    ['another tool', 'Write', { file_path: '/a', old_string: 'x', new_string: 'y' }, null],
  ])('%s', (_name, tool, input, expected) => {
    expect(editDiff(tool, input)).toStrictEqual(expected);
  });
});

describe('modelLabel', () => {
  it.each<[string | null, string | null]>([
    [null, null],
    ['', null],
    ['claude-opus-4-5-20251101', 'Opus 4.5'],
    ['claude-sonnet-4-6', 'Sonnet 4.6'],
    ['CLAUDE-HAIKU-4-5', 'HAIKU 4.5'],
    ['claude-3-5-haiku-20241022', 'Haiku'],
    ['opus', 'Opus'],
    ['my-sonnet-x-haiku-1-2', 'Haiku 1.2'],
    ['gpt-5', 'gpt-5'],
  ])('%j reads %j', (model, expected) => {
    expect(modelLabel(model)).toBe(expected);
  });
});

describe('formatTokens', () => {
  it.each<[number, string]>([
    [0, '0'],
    [999.4, '999'],
    [1000, '1k'],
    [12000, '12k'],
    [12345, '12.3k'],
    [99940, '99.9k'],
    [123456, '123k'],
    [1000000, '1M'],
    [1234567, '1.2M'],
    [25000000, '25M'],
  ])('%d gives %s', (count, expected) => {
    expect(formatTokens(count)).toBe(expected);
  });
});
