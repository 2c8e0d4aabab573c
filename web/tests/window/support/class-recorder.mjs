// Records every class the page renders, from the moment it is installed, and
// tells which class families of the stylesheet (web/tests/style-families.json)
// the rendered elements matched.
import { readFileSync } from 'node:fs';

/** The families and state classes the stylesheet and the components agree on. */
export const catalogue = JSON.parse(readFileSync(new URL('../../style-families.json', import.meta.url), 'utf8'));

// In the page: a class seen on an element is kept with the classes of that
// element and of its nearest ancestors, so a state class (`on`) can be told
// apart by the family it stood beside. Elements that stay a moment only
// (spinners, entering toasts) count, since every added node and class change
// is noted as it happens.
function installRecorder(depth) {
  if (window.__classesSeen) return false;
  const seen = new Map();
  const note = (element) => {
    const own = element.classList;
    if (!own || own.length === 0) return;
    const context = new Set();
    for (let e = element, up = 0; e && up <= depth; e = e.parentElement, up += 1) for (const c of e.classList ?? []) context.add(c);
    for (const c of own) {
      let beside = seen.get(c);
      if (!beside) seen.set(c, (beside = new Set()));
      for (const other of context) beside.add(other);
    }
  };
  const sweep = (node) => {
    if (node.nodeType !== Node.ELEMENT_NODE) return;
    note(node);
    for (const element of node.querySelectorAll('[class]')) note(element);
  };
  new MutationObserver((records) => {
    for (const record of records) {
      if (record.type === 'attributes') note(record.target);
      else for (const node of record.addedNodes) sweep(node);
    }
  }).observe(document.documentElement, { subtree: true, childList: true, attributes: true, attributeFilter: ['class'] });
  sweep(document.documentElement);
  window.__classesSeen = seen;
  return true;
}

function readRecorder() {
  return Object.fromEntries([...(window.__classesSeen ?? new Map())].map(([c, beside]) => [c, [...beside]]));
}

/** Installs the recorder in the window's page (once). */
export const startRecording = (kelm) => kelm.run(installRecorder, 6);

/** What the window's page rendered so far: {class: [classes beside it]}. */
export const recorded = (kelm) => kelm.run(readRecorder);

/** Several windows' records as one. */
export function mergeRecords(records) {
  const merged = new Map();
  for (const record of records) {
    for (const [c, beside] of Object.entries(record)) {
      const set = merged.get(c) ?? new Set();
      for (const other of beside) set.add(other);
      merged.set(c, set);
    }
  }
  return merged;
}

/**
 * Which families and classes the rendered elements matched. A family's own
 * classes (listed by it alone, no state class) count wherever they stood; a
 * state class or a shared one only beside an own class of its family.
 */
export function coverage(seen, { families, stateClasses } = catalogue) {
  const listed = new Map();
  for (const f of families) for (const c of new Set([...f.classes, ...(f.states ?? [])])) listed.set(c, (listed.get(c) ?? 0) + 1);
  const states = new Set(stateClasses);
  const report = [];
  for (const f of families) {
    const all = [...f.classes, ...(f.states ?? [])];
    const own = all.filter((c) => listed.get(c) === 1 && !states.has(c));
    const context = f.base ? [...own, f.base] : own;
    const rendered = (c) => {
      const beside = seen.get(c);
      if (!beside) return false;
      return own.includes(c) || context.some((o) => beside.has(o));
    };
    const missing = all.filter((c) => !rendered(c));
    report.push({ family: f.family, stylesheet: f.stylesheet, rendered: own.some(rendered), missing });
  }
  return report;
}
