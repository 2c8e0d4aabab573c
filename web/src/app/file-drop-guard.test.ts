import { afterEach, beforeEach, describe, expect, it } from 'vitest';

import { installFileDropGuard } from './file-drop-guard';

interface FakeTransfer {
  types: string[];
  files: File[];
  dropEffect: string;
}

/** A drag event as the web view sends it; jsdom has no DragEvent of its own. */
function dragEvent(type: 'dragover' | 'drop', transfer: Partial<FakeTransfer>): Event & { dataTransfer: FakeTransfer } {
  const event = new Event(type, { bubbles: true, cancelable: true });
  Object.defineProperty(event, 'dataTransfer', { value: { types: [], files: [], dropEffect: 'copy', ...transfer } });
  return event as Event & { dataTransfer: FakeTransfer };
}

const png = new File(['x'], 'shot.png', { type: 'image/png' });
let uninstall: () => void;
let target: HTMLElement;

beforeEach(() => {
  uninstall = installFileDropGuard(window);
  document.body.innerHTML = '<div id="page"><input id="field"></div>';
  target = document.getElementById('page') as HTMLElement;
});

afterEach(() => uninstall());

describe('the file drop guard', () => {
  it.each([
    ['listed among the types', { types: ['Files'] }],
    ['listed only among the files', { files: [png] }],
  ])('cancels a file dragged or dropped anywhere, %s, and shows no drop there', (_case, transfer) => {
    const over = dragEvent('dragover', transfer);
    target.dispatchEvent(over);
    expect(over.defaultPrevented).toBe(true);
    expect(over.dataTransfer.dropEffect).toBe('none');
    const drop = dragEvent('drop', transfer);
    target.dispatchEvent(drop);
    expect(drop.defaultPrevented).toBe(true);
  });

  it('leaves a drop that a place took alone', () => {
    target.addEventListener('dragover', (event) => event.preventDefault());
    const over = dragEvent('dragover', { types: ['Files'] });
    target.dispatchEvent(over);
    expect(over.dataTransfer.dropEffect).toBe('copy');
  });

  it('leaves text dragged into a field to the field', () => {
    const field = document.getElementById('field') as HTMLElement;
    for (const type of ['dragover', 'drop'] as const) {
      const event = dragEvent(type, { types: ['text/plain'] });
      field.dispatchEvent(event);
      expect(event.defaultPrevented).toBe(false);
    }
  });

  it('is gone once removed', () => {
    uninstall();
    const drop = dragEvent('drop', { types: ['Files'] });
    target.dispatchEvent(drop);
    expect(drop.defaultPrevented).toBe(false);
    uninstall = () => {};
  });
});
