// Events that the checks make inside the page, where WebDriver has no way to
// make them: page functions, run with `kelm.run`.

/** Runs in the page: a drop or paste event carrying one file made from base64 bytes. */
export function dispatchFile(kind, selector, base64, name, type) {
  const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
  const transfer = new DataTransfer();
  transfer.items.add(new File([bytes], name, { type }));
  const init = { bubbles: true, cancelable: true };
  const event =
    kind === 'paste'
      ? new ClipboardEvent('paste', { ...init, clipboardData: transfer })
      : new DragEvent(kind, { ...init, dataTransfer: transfer });
  const target = document.querySelector(selector);
  target.dispatchEvent(event);
  return { prevented: event.defaultPrevented, href: location.href };
}
