/**
 * Resolves once the frame being prepared has been painted: a timer set from
 * the next animation frame's callback runs after that frame is rendered.
 */
export function afterPaint(): Promise<void> {
  return new Promise((resolve) => {
    if (typeof requestAnimationFrame !== 'function') {
      setTimeout(resolve, 0);
      return;
    }
    requestAnimationFrame(() => setTimeout(resolve, 0));
  });
}
