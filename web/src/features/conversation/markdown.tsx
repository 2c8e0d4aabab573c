import { memo } from 'react';
import ReactMarkdown from 'react-markdown';
import remarkGfm from 'remark-gfm';

import { markdownUrl } from './link-policy';

const PLUGINS = [remarkGfm];

/**
 * The agent's Markdown. Raw HTML in it stays literal text (no HTML plugin);
 * what its links do is the stream's click handler's business.
 */
export const Markdown = memo(function Markdown({ text }: { text: string }) {
  return (
    <ReactMarkdown remarkPlugins={PLUGINS} urlTransform={markdownUrl}>
      {text}
    </ReactMarkdown>
  );
});
