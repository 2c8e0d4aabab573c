import { describe, expect, it } from 'vitest';

import { CHANGELOG } from './changelog';
import { changelogItem, changelogSection } from './changelog-section';
import { defaultFolderToast, savedDefaultFolder } from './default-folder';
import { updaterRowView } from './updater-row-view';

const SAMPLE = `# Changelog

Вступление.

## v0.10.1

- первое обновление

## v0.10.0

- вход через Dravo
- обновления из настроек
  и вторая строка пункта

## v0.9.0

## v0.8.0
   
## v0.7.0 и заметка
- не та версия
`;

describe('changelogSection', () => {
  it.each([
    ['0.10.0', ['- вход через Dravo', '- обновления из настроек', '  и вторая строка пункта']],
    ['0.10.1', ['- первое обновление']],
    ['0.9.0', null],
    ['0.8.0', null],
    ['0.7.0', null],
    ['0.6.0', null],
    ['', null],
  ])('version %j gives %j', (version, lines) => {
    expect(changelogSection(version, SAMPLE)).toEqual(lines);
  });

  it('reads a heading with blanks around it and a file with CRLF line ends', () => {
    expect(changelogSection('1.0.0', '## v1.0.0  \r\n\r\n- один\r\n- два\r\n')).toEqual(['- один', '- два']);
  });

  it('a bullet written over two lines gives two list items', () => {
    const lines = changelogSection('0.10.0', SAMPLE) ?? [];
    expect(lines.filter((line) => line.trim() !== '').map(changelogItem)).toEqual([
      'вход через Dravo',
      'обновления из настроек',
      'и вторая строка пункта',
    ]);
  });

  it.each([
    ['- пункт', 'пункт'],
    ['*   звёздочка', 'звёздочка'],
    ['-без пробела', 'без пробела'],
    ['просто строка', 'просто строка'],
    ['  - с отступом', 'с отступом'],
  ])('the line %j shows as %j', (line, item) => {
    expect(changelogItem(line)).toBe(item);
  });
});

describe('the built-in changelog', () => {
  const lines = CHANGELOG.split('\n');
  const headings = lines.filter((line) => line.startsWith('## '));

  it('has the heading, an introduction and three sections, newest first', () => {
    expect(lines[0]).toBe('# Changelog');
    expect(lines[2]?.trim()).not.toBe('');
    expect(headings).toEqual(['## v0.10.1', '## v0.10.0', '## v0.9.0']);
  });

  it.each(['0.10.1', '0.10.0', '0.9.0'])('the section of %s is bullets, one per line', (version) => {
    const section = changelogSection(version) ?? [];
    expect(section.length).toBeGreaterThan(0);
    for (const line of section) expect(line).toMatch(/^- \S/);
  });

  it('each heading is followed by a blank line', () => {
    for (const heading of headings) expect(lines[lines.indexOf(heading) + 1]).toBe('');
  });
});

describe('the saved default folder', () => {
  it.each([
    ['/srv/work///', '/srv/work', 'дефолтная папка: /srv/work'],
    ['  /srv/work  ', '/srv/work', 'дефолтная папка: /srv/work'],
    ['', '', 'дефолтная папка: $HOME'],
    ['   ', '', 'дефолтная папка: $HOME'],
    ['/', '/', 'дефолтная папка: /'],
    [' /// ', '/', 'дефолтная папка: /'],
    ['~/dev/', '~/dev', 'дефолтная папка: ~/dev'],
  ])('%j is stored as %j and toasted as %j', (text, saved, toast) => {
    expect(savedDefaultFolder(text)).toBe(saved);
    expect(defaultFolderToast(savedDefaultFolder(text))).toBe(toast);
  });
});

describe('the update line', () => {
  const check = { label: 'Проверить обновления', action: 'check', disabled: false, approve: false };
  it.each([
    [{ kind: 'idle' }, '0.10.1', 'текущая 0.10.1', false, check],
    [{ kind: 'idle' }, '', 'текущая —', false, check],
    [{ kind: 'checking' }, '0.10.1', 'проверяю…', false, { ...check, disabled: true }],
    [
      { kind: 'available', version: '0.10.2', notes: 'x' },
      '0.10.1',
      'доступна 0.10.2',
      false,
      { label: 'Обновить до 0.10.2', action: 'install', disabled: false, approve: true },
    ],
    [{ kind: 'up_to_date' }, '0.10.1', 'у вас последняя версия', false, check],
    [{ kind: 'downloading', percent: 0 }, '0.10.1', 'загрузка… 0%', false, null],
    [{ kind: 'downloading', percent: 57 }, '0.10.1', 'загрузка… 57%', false, null],
    [{ kind: 'installed' }, '0.10.1', 'установлено — перезапустите kelm', false, null],
    [{ kind: 'error', message: 'signature mismatch' }, '0.10.1', 'ошибка: signature mismatch', true, check],
  ] as const)('%j', (state, version, status, error, button) => {
    expect(updaterRowView(state, version)).toEqual({ status, error, button });
  });
});
