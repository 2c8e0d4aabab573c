// The bar under the text field: the key hints and the send button.

import { Send } from 'lucide-react';

export function ComposerBar({ canSend, onSend }: { canSend: boolean; onSend: () => void }) {
  return (
    <div className="composer-bar">
      <span className="hint">
        <kbd className="kbd-chip">Enter</kbd>
        {' отправить · '}
        <kbd className="kbd-chip">Alt+Enter</kbd>
        {' перенос · '}
        <kbd className="kbd-chip">@</kbd>
        {' файл ·'} <kbd className="kbd-chip">⌘V</kbd>
        {' картинка'}
      </span>
      <span className="spacer" />
      <button type="button" className="send" title="Отправить" disabled={!canSend} onClick={onSend}>
        <Send size={15} />
      </button>
    </div>
  );
}
