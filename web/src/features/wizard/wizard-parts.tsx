// Small pieces the wizard's steps share.

import type { ReactNode } from 'react';

/** A key cap of the wizard. */
export function Cap({ children }: { children: ReactNode }) {
  return <kbd className="cv-kbd">{children}</kbd>;
}

export function StepQuestion({ icon, children }: { icon: ReactNode; children: ReactNode }) {
  return (
    <div className="cv-step-q">
      {icon}
      {children}
    </div>
  );
}

export function StepTip({ children }: { children: ReactNode }) {
  return <div className="cv-step-tip">{children}</div>;
}

/** Keeps the focus where it is when a row or button is pressed. */
export const keepFocus = (event: { preventDefault(): void }) => event.preventDefault();
