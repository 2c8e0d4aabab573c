import { describe, expect, it } from 'vitest';

import { records } from '../../testing/stream-records';
import { checkImage, dataOfUrl, imageTypeOf, MAX_IMAGE_BYTES } from './image-checks';
import { insertMention, mentionAt } from './mention';
import { addressMessage, typedScope } from './repo-address';
import { DEFAULT_SLASH_COMMANDS, newestInit, sessionSlashCommands } from './slash-commands';
import { clampedMove, slashItems, slashQuery, wrappedMove } from './slash-menu-model';

const init = (slashCommands: unknown) => ({ kind: 'init', session_id: 'c-1', raw: { slash_commands: slashCommands } });
const names = (list: readonly { name: string }[]) => list.map((entry) => entry.name);

describe('the session slash commands', () => {
  it('offers the eleven defaults in their order until the agent reports a list', () => {
    expect(names(DEFAULT_SLASH_COMMANDS)).toEqual([
      '/linear:work',
      '/linear:plan',
      '/linear:hunt',
      '/linear:triage',
      '/linear:status',
      '/hunt',
      '/rev',
      '/grind',
      '/code-review',
      '/handoff',
      '/resume',
    ]);
    expect(DEFAULT_SLASH_COMMANDS[8]).toEqual({
      name: '/code-review',
      desc: 'ревью диффа на баги и упрощения',
      hint: '[low|medium|high|max|ultra] [--comment|--fix]',
    });
  });

  it.each([
    ['no start message', records({ kind: 'assistant', session_id: 'c', message: { content: [] } })],
    ['a list that is not a list', records(init('rev'))],
    ['an empty list', records(init([]))],
    ['a list of nothing usable', records(init([5, null, '  ', '//', { name: 3 }]))],
  ])('falls back to the defaults with %s', (_case, feed) => {
    expect(sessionSlashCommands(feed)).toBe(DEFAULT_SLASH_COMMANDS);
  });

  it('reads the newest start message: texts and objects, trimmed, deduplicated, sorted, looked up in the table', () => {
    const feed = records(
      init(['/old']),
      init([' /rev ', { name: 'mirrel:seed' }, { command: '//zeta' }, { name: 7, command: 'clear' }, 'rev', 42, 'alpha']),
    );
    const commands = sessionSlashCommands(feed);
    expect(names(commands)).toEqual(['/alpha', '/clear', '/mirrel:seed', '/rev', '/zeta']);
    expect(commands.find((c) => c.name === '/mirrel:seed')).toEqual({ name: '/mirrel:seed', desc: null, hint: '[--dry-run]' });
    expect(commands.find((c) => c.name === '/zeta')).toEqual({ name: '/zeta', desc: null, hint: null });
    expect(commands.find((c) => c.name === '/rev')?.desc).toBe('ревью изменений сессии');
  });

  it('finds the newest start message of a growing feed by its new records alone, and of any other feed afresh', () => {
    const talk = { kind: 'assistant', session_id: 'c', message: { content: [] } };
    const feed = records(init(['/a']), talk, talk);
    const first = newestInit(feed);
    expect(first).toBe(feed[0]);
    expect(newestInit([...feed, ...records(talk)])).toBe(first);
    const later = { seq: 9, session_key: 's-1', event: init(['/b']) } as (typeof feed)[number];
    const grown = [...feed, later];
    expect(newestInit(grown)).toBe(later);
    expect(newestInit([...grown, ...records(talk)])).toBe(later);
    // A feed of other records (a history read again) is searched whole.
    expect(newestInit(records(talk, talk))).toBeNull();
    expect(newestInit(feed.slice(0, 2))).toBe(feed[0]);
  });

  it('knows the descriptions and hints of all 25 table commands', () => {
    const table = [
      'linear:work', 'linear:plan', 'linear:hunt', 'linear:triage', 'linear:status', 'linear:capture',
      'linear:handoff', 'linear:resume', 'linear:dispatch', 'linear:schedule', 'hunt', 'rev', 'grind',
      'code-review', 'simplify', 'verify', 'run', 'handoff', 'resume', 'clear', 'compact', 'context', 'help',
      'mirrel:seed', 'dravo:align-repo',
    ];
    const commands = sessionSlashCommands(records(init(table)));
    expect(commands).toHaveLength(25);
    expect(commands.filter((c) => c.desc === null).map((c) => c.name)).toEqual(['/dravo:align-repo', '/mirrel:seed']);
    expect(commands.filter((c) => c.hint !== null)).toHaveLength(12);
    expect(commands[0]).toEqual({
      name: '/clear',
      desc: 'очистить контекст разговора',
      hint: null,
    });
    expect(commands.find((c) => c.name === '/dravo:align-repo')?.hint).toBe(
      '[product key: tovik|selvo|mirrel|brask|quenn|ulv — omit to infer]',
    );
  });
});

describe('the slash menu', () => {
  it.each([
    ['/', ''],
    ['/rev', 'rev'],
    ['/linear:work', 'linear:work'],
    ['/rev ', null],
    ['/rev x', null],
    [' /rev', null],
    ['rev', null],
    ['', null],
    ['/a\nb', null],
  ])('%j has the query %j', (text, query) => {
    expect(slashQuery(text)).toBe(query);
  });

  it('ranks by name and description; an empty query keeps the list', () => {
    expect(names(slashItems(DEFAULT_SLASH_COMMANDS, 'rev'))).toEqual(['/rev', '/code-review']);
    expect(slashItems(DEFAULT_SLASH_COMMANDS, '')).toEqual(DEFAULT_SLASH_COMMANDS);
    // Matched by the description too.
    expect(names(slashItems(DEFAULT_SLASH_COMMANDS, 'Triage'))).toEqual(['/linear:triage']);
    expect(slashItems(DEFAULT_SLASH_COMMANDS, 'qqq')).toEqual([]);
  });

  it('stops at the ends, while the file list goes round', () => {
    expect([clampedMove(0, 3, 'up'), clampedMove(1, 3, 'down'), clampedMove(2, 3, 'down')]).toEqual([0, 2, 2]);
    expect([wrappedMove(0, 3, 'up'), wrappedMove(2, 3, 'down'), wrappedMove(1, 3, 'down')]).toEqual([2, 0, 2]);
  });
});

describe('file mentions', () => {
  it.each([
    ['@', 1, { start: 0, query: '' }],
    ['see @src/ma', 11, { start: 4, query: 'src/ma' }],
    ['a\n@x', 4, { start: 2, query: 'x' }],
    ['see @src and more', 7, { start: 4, query: 'sr' }],
    ['mail@host', 9, null],
    ['@src done', 9, null],
    ['plain', 5, null],
  ])('%j with the caret at %i mentions %j', (text, caret, mention) => {
    expect(mentionAt(text, caret)).toEqual(mention);
  });

  it('inserts a folder with a slash and keeps the mention open inside it; a file with a space and ends it', () => {
    const folder = { name: 'src', rel_path: 'web/src', is_dir: true };
    const file = { name: 'a.ts', rel_path: 'web/src/a.ts', is_dir: false };
    expect(insertMention('look @we tail', { start: 5, query: 'we' }, 8, folder)).toEqual({
      text: 'look @web/src/ tail',
      caret: 14,
      mention: { start: 5, query: 'web/src/' },
    });
    expect(insertMention('@web/src/', { start: 0, query: 'web/src/' }, 9, file)).toEqual({
      text: '@web/src/a.ts ',
      caret: 14,
      mention: null,
    });
  });
});

describe('repository addressing', () => {
  const repos = ['web', 'core_2', 'my-repo'];

  it.each([
    ['@web fix it', 'web'],
    ['@core_2\tgo', 'core_2'],
    ['@web', null],
    ['@webx fix', null],
    ['@my-repo fix', null],
    ['fix @web now', null],
  ])('%j sets the scope %j while typed', (text, scope) => {
    expect(typedScope(text, repos)).toBe(scope);
  });

  it.each([
    ['a prefix is removed and names the repository', '@web fix\nthe build', null, { text: 'fix\nthe build', repo: 'web' }],
    ['a prefix wins over the chip', '@web fix', 'core_2', { text: 'fix', repo: 'web' }],
    ['the chip addresses a text without prefix', 'fix', 'core_2', { text: 'fix', repo: 'core_2' }],
    ['a name with a hyphen goes as typed', '@my-repo fix', null, { text: '@my-repo fix', repo: null }],
    ['a name without whitespace after it is text', '@web', null, { text: '@web', repo: null }],
    ['an unknown word is text', '@nope fix', null, { text: '@nope fix', repo: null }],
    ['a chip of another session is dropped', 'fix', 'other', { text: 'fix', repo: null }],
  ])('%s', (_case, trimmed, scope, message) => {
    expect(addressMessage(trimmed, scope, repos)).toEqual(message);
  });
});

describe('image checks', () => {
  it.each([
    [{ name: 'a.bin', type: 'image/png' }, 'image/png'],
    [{ name: 'shot.PNG', type: '' }, 'image/png'],
    [{ name: 'photo.jpg', type: '' }, 'image/jpeg'],
    [{ name: 'photo.jpeg', type: '' }, 'image/jpeg'],
    [{ name: 'anim.gif', type: '' }, 'image/gif'],
    [{ name: 'x.webp', type: '' }, 'image/webp'],
    [{ name: 'notes.txt', type: '' }, ''],
    [{ name: 'noextension', type: '' }, ''],
  ])('%j is typed %j', (file, type) => {
    expect(imageTypeOf(file)).toBe(type);
  });

  it.each([
    [{ name: 'a.png', type: 'image/png', size: MAX_IMAGE_BYTES }, { ok: true, mediaType: 'image/png' }],
    [{ name: 'a.jpg', type: '', size: 10 }, { ok: true, mediaType: 'image/jpeg' }],
    [
      { name: 'a.png', type: 'image/png', size: MAX_IMAGE_BYTES + 1 },
      { ok: false, error: 'Слишком большой файл (10.0MB, лимит 10MB)' },
    ],
    [
      { name: 'a.png', type: 'image/png', size: 15 * 1024 * 1024 + 300_000 },
      { ok: false, error: 'Слишком большой файл (15.3MB, лимит 10MB)' },
    ],
    [
      { name: 'a.bmp', type: 'image/bmp', size: 10 },
      { ok: false, error: 'Неподдерживаемый тип: image/bmp (png/jpeg/gif/webp)' },
    ],
    [{ name: 'blob', type: '', size: 10 }, { ok: false, error: 'Неподдерживаемый тип: неизвестно (png/jpeg/gif/webp)' }],
  ])('%j', (file, check) => {
    expect(checkImage(file)).toEqual(check);
  });

  it('takes the data after the first comma of a data URL', () => {
    expect(dataOfUrl('data:image/png;base64,iVBO,RK')).toBe('iVBO,RK');
    expect(dataOfUrl('garbage')).toBeNull();
  });
});
