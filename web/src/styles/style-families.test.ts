// @vitest-environment node
import { describe, expect, it } from 'vitest';

import familiesSource from '../../tests/style-families.json?raw';
import mainSource from '../main.tsx?raw';

// The class families the components and the stylesheets agree on, with the
// stylesheet that holds each; the window check of every screen reads the
// same list.
interface Family {
  family: string;
  table: string;
  classes: string[];
  states?: string[];
  base?: string;
  stylesheet: string;
}

interface FileReading {
  readFileSync(path: URL, encoding: 'utf8'): string;
  readdirSync(path: URL): string[];
}

const catalogue = JSON.parse(familiesSource) as { stateClasses: string[]; families: Family[] };
// Read from the disk: the test run hands every stylesheet import over empty.
const fs = (await import(/* @vite-ignore */ `node:${'fs'}`)) as FileReading;
const here = new URL('.', import.meta.url);
const sheets: Record<string, string> = Object.fromEntries(
  fs
    .readdirSync(here)
    .filter((name) => name.endsWith('.css'))
    .map((name) => [name, fs.readFileSync(new URL(name, here), 'utf8')]),
);
const sheetName = (path: string) => path;

/** Every complex selector of a stylesheet's style rules (keyframe steps and at-rule preludes left out). */
function selectorsOf(css: string): string[] {
  const text = css.replace(/\/\*[\s\S]*?\*\//g, '');
  const found: string[] = [];
  const open: string[] = [];
  let prelude = '';
  for (const ch of text) {
    if (ch === '{') {
      const head = prelude.trim();
      if (!head.startsWith('@') && !open.some((p) => p.startsWith('@keyframes'))) found.push(...splitList(head));
      open.push(head);
      prelude = '';
    } else if (ch === '}') {
      open.pop();
      prelude = '';
    } else if (ch === ';') {
      prelude = '';
    } else {
      prelude += ch;
    }
  }
  return found;
}

/** A selector list split at its top-level commas (never inside :is() or :not()). */
function splitList(list: string): string[] {
  const parts: string[] = [];
  let depth = 0;
  let part = '';
  for (const ch of list) {
    if (ch === '(') depth += 1;
    if (ch === ')') depth -= 1;
    if (ch === ',' && depth === 0) {
      parts.push(part.trim());
      part = '';
    } else {
      part += ch;
    }
  }
  parts.push(part.trim());
  return parts.filter((p) => p !== '');
}

/** The class names a selector names (attribute values left out). */
function classesIn(selector: string): string[] {
  return [...selector.replace(/\[[^\]]*\]/g, '').matchAll(/\.(-?[_a-zA-Z][\w-]*)/g)].map((m) => m[1] ?? '');
}

const rules = Object.entries(sheets).flatMap(([path, css]) =>
  selectorsOf(css).map((selector) => ({ sheet: sheetName(path), selector, classes: classesIn(selector) })),
);

// A class is a family's own when no other family lists it and it is no state
// class; a state class or a shared one only counts beside an own class.
const listed = new Map<string, number>();
for (const f of catalogue.families) {
  for (const c of new Set([...f.classes, ...(f.states ?? [])])) listed.set(c, (listed.get(c) ?? 0) + 1);
}
const states = new Set(catalogue.stateClasses);
const ownClasses = (f: Family) =>
  [...f.classes, ...(f.states ?? [])].filter((c) => listed.get(c) === 1 && !states.has(c));

/** The classes of a family that no rule styles in the family's own context. */
function unstyled(f: Family): string[] {
  const own = ownClasses(f);
  const context = f.base ? [...own, f.base] : own;
  return [...f.classes, ...(f.states ?? [])].filter(
    (c) =>
      !rules.some(
        (r) => r.classes.includes(c) && (own.includes(c) || r.classes.some((other) => context.includes(other))),
      ),
  );
}

describe('the stylesheet reader', () => {
  it.each([
    ['.a .b, .c:not(.d, .e) > .f { }', ['.a .b', '.c:not(.d, .e) > .f']],
    ['@media (x) { .a { color: red } } .b{}', ['.a', '.b']],
    ['@keyframes spin { from { opacity: 0 } to { opacity: 1 } } .s { }', ['.s']],
    ['/* .gone { } */ [data-platform="macos"] .titlebar { padding: 0 }', ['[data-platform="macos"] .titlebar']],
  ])('reads the selectors of %j', (css, expected) => {
    expect(selectorsOf(css)).toEqual(expected);
  });

  it('reads class names, not attribute values or numbers', () => {
    expect(classesIn('.tab.on .cnt:hover, [title="a.b"] > .x-y')).toEqual(['tab', 'on', 'cnt', 'x-y']);
  });
});

describe('the class families and their stylesheets', () => {
  it('lists each family once, every family with a class of its own and an existing stylesheet', () => {
    const names = catalogue.families.map((f) => f.family);
    expect(new Set(names).size).toBe(names.length);
    expect(catalogue.families.filter((f) => ownClasses(f).length === 0).map((f) => f.family)).toEqual([]);
    const known = new Set(Object.keys(sheets).map(sheetName));
    expect(catalogue.families.filter((f) => !known.has(f.stylesheet)).map((f) => f.family)).toEqual([]);
  });

  it('styles every class of every family in its own context', () => {
    const gaps = catalogue.families.flatMap((f) => unstyled(f).map((c) => `${f.family}: ${c}`));
    expect(gaps).toEqual([]);
  });

  it('keeps each family in its stylesheet', () => {
    const astray = catalogue.families
      .filter((f) => !rules.some((r) => r.sheet === f.stylesheet && r.classes.some((c) => ownClasses(f).includes(c))))
      .map((f) => `${f.family} (${f.stylesheet})`);
    expect(astray).toEqual([]);
  });

  it('a state class on another family does not stand in for its own', () => {
    const probe: Family = { family: 'probe', table: '', classes: ['m-item-probe', 'on'], stylesheet: 'overlays.css' };
    expect(unstyled(probe)).toEqual(['m-item-probe', 'on']);
  });

  it('imports every stylesheet from the page entry', () => {
    const imported = new Set([...mainSource.matchAll(/import '\.\/styles\/([\w-]+\.css)';/g)].map((m) => m[1]));
    expect(Object.keys(sheets).map(sheetName).filter((name) => !imported.has(name))).toEqual([]);
  });
});
