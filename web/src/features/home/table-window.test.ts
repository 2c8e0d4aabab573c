import { describe, expect, it } from 'vitest';

import { drawnSpans, rowTop, scrollToShow } from './table-window';

describe('table window', () => {
  it('draws a short table whole', () => {
    expect(drawnSpans([{ headed: true, count: 100 }, { headed: true, count: 50 }], { scrollTop: 9000, height: 500 })).toEqual([
      { start: 0, end: 100 },
      { start: 0, end: 50 },
    ]);
  });

  it('draws a long table around the visible part, one viewport height on each side', () => {
    // 1,000 rows, no groups: rows start under the 36 px head, 46 px each.
    const [span] = drawnSpans([{ headed: false, count: 1000 }], { scrollTop: 4600, height: 920 });
    // visible: 4600-5520; drawn: 3680-6440, i.e. rows 79 to 140
    expect(span).toEqual({ start: 79, end: 140 });
    expect(drawnSpans([{ headed: false, count: 1000 }], { scrollTop: 0, height: 920 })[0]).toEqual({ start: 0, end: 40 });
  });

  it('places rows across groups and their heads', () => {
    const groups = [{ headed: true, count: 2 }, { headed: true, count: 3 }];
    expect([0, 1, 2, 4].map((i) => rowTop(groups, i))).toEqual([70, 116, 196, 288]);
  });

  it('scrolls a row out of view just into view below the sticky heads', () => {
    expect(scrollToShow(2000, true, { scrollTop: 0, height: 500 })).toBe(1546);
    expect(scrollToShow(100, true, { scrollTop: 600, height: 500 })).toBe(30);
    expect(scrollToShow(700, false, { scrollTop: 600, height: 500 })).toBeNull();
  });
});
