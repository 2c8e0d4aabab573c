import { useEffect, useState } from 'react';

import { Markdown } from './markdown';
import { advanceShown, FIRST_STEP_MS, nextStepDelay, typedParagraphs } from './typing-model';

interface TypedProseProps {
  text: string;
  typing: boolean;
  onDone?: () => void;
}

/** Prose that types itself out while `typing`, then shows as Markdown. */
export function TypedProse({ text, typing, onDone }: TypedProseProps) {
  const [typed, setTyped] = useState<{ text: string; shown: number } | null>(null);

  useEffect(() => {
    if (!typing) {
      setTyped(null);
      return undefined;
    }
    let shown = 0;
    let timer: ReturnType<typeof setTimeout>;
    setTyped({ text, shown });
    const step = () => {
      shown = advanceShown(shown, text.length);
      setTyped({ text, shown });
      if (shown >= text.length) onDone?.();
      else timer = setTimeout(step, nextStepDelay(Math.random()));
    };
    timer = setTimeout(step, FIRST_STEP_MS);
    return () => clearTimeout(timer);
    // A new text or typing flag starts over; a new done callback does not.
  }, [text, typing]);

  // A typing view shows nothing of its text before the first step.
  const shown = typed !== null && typed.text === text ? typed.shown : 0;
  if (!typing || shown >= text.length) {
    return (
      <div className="prose md">
        <Markdown text={text} />
      </div>
    );
  }
  const paragraphs = typedParagraphs(text.slice(0, shown));
  return (
    <div className="prose">
      {paragraphs.map((paragraph, index) => (
        <p key={index}>
          {paragraph}
          {index === paragraphs.length - 1 ? <span className="cursor" /> : null}
        </p>
      ))}
    </div>
  );
}
