// What the page knows of its platform: macOS or not, read from the user agent
// text. The stylesheet keys on the root element's data-platform; the key
// handlers ask platformModifier and isTypingTarget.

export type Platform = 'macos' | 'other';

export function platformOf(userAgent: string): Platform {
  return userAgent.includes('Mac OS') ? 'macos' : 'other';
}

/** Page start, before the first render: the root element's data-platform. */
export function markPlatform(root: HTMLElement, userAgent: string): void {
  root.dataset.platform = platformOf(userAgent);
}

/**
 * Whether a key event carries the platform modifier: Meta on macOS, Ctrl
 * elsewhere (key caps show "⌘" for it everywhere).
 */
export function platformModifier(
  event: Pick<KeyboardEvent, 'metaKey' | 'ctrlKey'>,
  userAgent: string = navigator.userAgent,
): boolean {
  return platformOf(userAgent) === 'macos' ? event.metaKey : event.ctrlKey;
}

function isEditable(element: HTMLElement): boolean {
  if (element.isContentEditable) return true;
  // The nearest element that says decides, as in the browser.
  const host = element.closest('[contenteditable]');
  return host !== null && host.getAttribute('contenteditable') !== 'false';
}

/** A key event typed into a field: an input, a text area or editable content. */
export function isTypingTarget(target: EventTarget | null): boolean {
  if (!(target instanceof HTMLElement)) return false;
  return target.tagName === 'INPUT' || target.tagName === 'TEXTAREA' || isEditable(target);
}
