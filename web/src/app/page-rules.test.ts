import { afterEach, describe, expect, it } from 'vitest';

import { installFakeBackend, type FakeBackend } from '../testing/fake-backend';
import { blockContextMenu, installDragRegions } from './page-rules';

let removers: (() => void)[] = [];
let backend: FakeBackend | null = null;

afterEach(() => {
  removers.splice(0).forEach((remove) => remove());
  backend?.uninstall();
  backend = null;
  document.body.innerHTML = '';
});

function mount(html: string): void {
  document.body.innerHTML = html;
}

const element = (selector: string) => document.querySelector(selector) as HTMLElement;

describe('the context menu', () => {
  it.each([
    { target: '#list', shown: false },
    { target: '#field', shown: true },
    { target: '#area', shown: true },
    { target: '#inside-editable', shown: true },
    { target: '#not-editable', shown: false },
  ])('a right click on $target shows the system menu: $shown', ({ target, shown }) => {
    mount(`<div id="list">row</div><input id="field"><textarea id="area"></textarea>
      <div contenteditable="true"><span id="inside-editable">x</span></div>
      <div contenteditable="false" id="not-editable">y</div>`);
    removers.push(blockContextMenu(window));
    const event = new MouseEvent('contextmenu', { bubbles: true, cancelable: true });
    element(target).dispatchEvent(event);
    expect(event.defaultPrevented).toBe(!shown);
  });
});

describe('drag regions', () => {
  it.each([
    { target: '.tt', button: 0, detail: 1, command: 'plugin:window|start_dragging' },
    { target: '.titlebar', button: 0, detail: 1, command: 'plugin:window|start_dragging' },
    { target: '.tt', button: 0, detail: 2, command: 'plugin:window|internal_toggle_maximize' },
    { target: '.marked-true', button: 0, detail: 1, command: 'plugin:window|start_dragging' },
    { target: '.tb-pill', button: 0, detail: 1, command: null },
    { target: '.tb-pill kbd', button: 0, detail: 1, command: null },
    { target: '.tt', button: 2, detail: 1, command: null },
    { target: '.tt', button: 0, detail: 3, command: null },
    { target: '.marked-false', button: 0, detail: 1, command: null },
  ])('a press ($button, ×$detail) on $target sends $command', async ({ target, button, detail, command }) => {
    backend = installFakeBackend();
    backend.answer('plugin:window|start_dragging', null);
    backend.answer('plugin:window|internal_toggle_maximize', null);
    mount(`<div class="titlebar" data-kelm-drag-region="">
        <span class="tt" data-kelm-drag-region="">kelm</span>
        <button class="tb-pill">? <kbd>?</kbd></button>
        <span class="marked-true" data-kelm-drag-region="true"></span>
        <span class="marked-false" data-kelm-drag-region="false"></span>
      </div>`);
    removers.push(installDragRegions(document));
    const event = new MouseEvent('mousedown', { bubbles: true, cancelable: true, button, detail });
    element(target).dispatchEvent(event);
    await Promise.resolve();
    expect(backend.calls.map((c) => c.cmd)).toEqual(command === null ? [] : [command]);
    expect(event.defaultPrevented).toBe(command !== null);
  });
});
