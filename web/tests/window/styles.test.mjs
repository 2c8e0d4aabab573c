// Every class family of the stylesheet is rendered by some screen: two
// windows walk every screen at once (home, overlays and dialogs in one; the
// session screens, a live agent and the login gate in the other) while the
// page records every class it renders; then each family must have matched an
// element. The families and classes that no screen rendered are printed with
// the reason.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { coverage, mergeRecords } from './support/class-recorder.mjs';
import { walkHome } from './support/style-walk-home.mjs';
import { walkSession } from './support/style-walk-session.mjs';

// Classes no walk can show, and why. Every other class must have been
// rendered beside its family.
const UNREACHED = {
  'lm3-wait': 'no component sets it: the method dialog says it waits in its status line (lm3-status)',
  off: 'the footer marks the connection off only when the start-up snapshot call fails; the program always answers it',
  'sv-err': 'the session screen’s error bar shows a watchdog verdict, given after 300 s without output or 1800 s of running',
};

test('every class family matches an element some screen renders', async (t) => {
  const walks = await Promise.all([walkHome(t), walkSession(t)]);
  const seen = mergeRecords(walks.map((walk) => walk.record));
  const report = coverage(seen);

  const lines = [];
  for (const { family, stylesheet, rendered, missing } of report) {
    if (missing.length === 0) continue;
    const why = (c) => UNREACHED[c] ?? 'not reached by the walk';
    lines.push(`${rendered ? '' : 'NOT RENDERED '}${family} (${stylesheet}): ${missing.map((c) => `${c} — ${why(c)}`).join('; ')}`);
  }
  t.diagnostic(`${report.filter((f) => f.rendered).length} of ${report.length} families rendered`);
  for (const line of lines) t.diagnostic(line);

  assert.deepEqual(walks.flatMap((walk) => walk.failures), [], 'every step of the walk ran');
  assert.deepEqual(report.filter((f) => !f.rendered).map((f) => f.family), [], 'families no screen rendered');
  const unexplained = report.flatMap((f) => f.missing.filter((c) => !(c in UNREACHED)).map((c) => `${f.family}: ${c}`));
  assert.deepEqual(unexplained, [], 'classes no screen rendered, with no reason given');
});
