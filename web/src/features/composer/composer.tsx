// The message box of the session screen: the operator's instruction with slash
// commands, file mentions, repository addressing and images. Each session has
// its own draft; the screen gets the finished message through onSend.

import { useEffect, useLayoutEffect, useMemo, useRef, useState, type KeyboardEvent } from 'react';

import { useAppStore } from '../../store/app-store';
import type { ImageInput, SessionPhase, StreamEventRecord } from '../../types/records';
import { ComposerBar } from './composer-bar';
import { Attachments, ScopeChip } from './composer-attachments';
import { EMPTY_DRAFT, restoredDraft, validScope } from './draft-map';
import { insertMention } from './mention';
import { MentionList } from './mention-list';
import { addressMessage, typedScope } from './repo-address';
import { newestInit, slashCommandsOf, type SlashCommand } from './slash-commands';
import { SlashMenu } from './slash-menu';
import { clampedMove, listKeyOf, pickedText, slashItems, slashQuery, wrappedMove } from './slash-menu-model';
import { useComposerDrafts } from './use-composer-drafts';
import { useFileMention } from './use-file-mention';
import { useImageTransfer } from './use-image-transfer';

export const COMPOSER_PREFIX_EVENT = 'kelm:composer-prefix';

const MAX_FIELD_HEIGHT = 140;
const NO_EVENTS: readonly StreamEventRecord[] = [];

export interface ComposerProps {
  phase: SessionPhase;
  sessionId: string;
  repos: readonly string[];
  /** True while a gate of the session waits for the operator. */
  blurSignal: boolean;
  autoFocus?: boolean;
  /**
   * False (at once, or as the promise's value) when the message went nowhere:
   * the composer then keeps the draft, or puts it back.
   */
  onSend: (text: string, repo: string | null, images: ImageInput[]) => void | boolean | Promise<boolean | void>;
}

export function Composer({ phase, sessionId, repos, blurSignal, autoFocus = true, onSend }: ComposerProps) {
  const field = useRef<HTMLTextAreaElement>(null);
  const { draft, update, addImages } = useComposerDrafts(sessionId);
  const mention = useFileMention(sessionId, blurSignal);
  // The start message alone: the composer is not drawn again for every record.
  const init = useAppStore((s) => newestInit(s.feeds[sessionId] ?? NO_EVENTS));
  const covered = useAppStore((s) => s.modal !== null || s.overlay !== null);
  const commands = useMemo(() => slashCommandsOf(init), [init]);
  const [slashPick, setSlashPick] = useState({ query: '', index: 0 });
  const [slashDismissed, setSlashDismissed] = useState(false);
  const transfer = useImageTransfer((files) => addImages(sessionId, files));
  // Applied after the next render: where the caret goes after an insert.
  const pendingCaret = useRef<number | null>(null);

  const { text } = draft;
  const scope = validScope(draft, repos);
  const query = slashQuery(text);
  const items = query !== null && !slashDismissed && !blurSignal ? slashItems(commands, query) : [];
  const slashOpen = items.length > 0;
  const slashSel = slashPick.query === query ? Math.min(slashPick.index, items.length - 1) : 0;
  const fileListShown = mention.shown && !blurSignal;
  const canSend = text.trim() !== '' || draft.images.length > 0;

  const setText = (next: string) => {
    update(sessionId, (current) => ({ ...current, text: next, scope: typedScope(next, repos) ?? current.scope }));
    setSlashDismissed(false);
  };

  // The typed prefix names the scope again when the session's repositories
  // change; a scope the session no longer has is dropped.
  const reposKey = repos.join('\n');
  useEffect(() => {
    update(sessionId, (current) => {
      const next = typedScope(current.text, repos) ?? validScope(current, repos);
      return next === current.scope ? current : { ...current, scope: next };
    });
    // reposKey stands for repos: a new array with the same names changes nothing.
  }, [sessionId, reposKey, update]);

  // Pop-ups and the caret belong to the session shown.
  const { clear: clearMention } = mention;
  const { endDrag } = transfer;
  useEffect(() => {
    clearMention();
    setSlashDismissed(false);
    endDrag();
  }, [sessionId, clearMention, endDrag]);

  // One row at first, growing with the text up to its limit, then scrolling.
  useLayoutEffect(() => {
    const element = field.current;
    if (element === null) return;
    element.style.height = 'auto';
    element.style.height = `${Math.min(MAX_FIELD_HEIGHT, element.scrollHeight)}px`;
  }, [text]);

  useLayoutEffect(() => {
    const caret = pendingCaret.current;
    if (caret === null) return;
    pendingCaret.current = null;
    field.current?.focus();
    field.current?.setSelectionRange(caret, caret);
  });

  useEffect(() => {
    if (autoFocus) field.current?.focus();
  }, [sessionId, phase, autoFocus]);

  // Also on a switch to another session whose gate waits: a jump from one
  // waiting session to another leaves the gate keys to the screen.
  useEffect(() => {
    if (!blurSignal) return;
    clearMention();
    if (document.activeElement === field.current) field.current?.blur();
  }, [blurSignal, sessionId, clearMention]);

  // The prefix event acts on the composer shown, never behind a modal.
  const onPrefix = useRef<(prefix: string) => void>(() => {});
  useLayoutEffect(() => {
    onPrefix.current = (prefix) => {
      if (covered) return;
      if (text.startsWith(prefix)) {
        field.current?.focus();
        field.current?.setSelectionRange(prefix.length, prefix.length);
        mention.detect(text, prefix.length);
        return;
      }
      const next = prefix + text;
      setText(next);
      pendingCaret.current = prefix.length;
      mention.changed(next, prefix.length);
    };
  });
  useEffect(() => {
    const listener = (event: Event) => {
      const detail = event instanceof CustomEvent ? event.detail : undefined;
      onPrefix.current(typeof detail === 'string' && detail !== '' ? detail : '@');
    };
    window.addEventListener(COMPOSER_PREFIX_EVENT, listener);
    return () => window.removeEventListener(COMPOSER_PREFIX_EVENT, listener);
  }, []);

  const pick = (entry: SlashCommand) => {
    const next = pickedText(entry);
    setText(next);
    pendingCaret.current = next.length;
  };

  const insert = (index: number) => {
    const current = mention.mention;
    const entry = mention.results[index];
    if (current === null || entry === undefined) return;
    const caret = field.current?.selectionStart ?? text.length;
    const done = insertMention(text, current, caret, entry);
    setText(done.text);
    pendingCaret.current = done.caret;
    if (done.mention === null) mention.clear();
    else mention.setMention(done.mention);
  };

  const send = () => {
    const trimmed = text.trim();
    if (trimmed === '' && draft.images.length === 0) return;
    const message = addressMessage(trimmed, scope, repos);
    const images = draft.images.map(({ media_type, data }) => ({ media_type, data }));
    const result = onSend(message.text, message.repo, images);
    if (result === false) return;
    const sent = draft;
    const target = sessionId;
    update(target, () => EMPTY_DRAFT);
    mention.clear();
    mention.undismiss();
    if (result instanceof Promise) {
      const putBack = () => update(target, (current) => restoredDraft(current, sent));
      result.then((delivered) => {
        if (delivered === false) putBack();
      }, putBack);
    }
  };

  const onKeyDown = (event: KeyboardEvent<HTMLTextAreaElement>) => {
    const listKey = listKeyOf(event);
    if (fileListShown && listKey !== null) {
      event.preventDefault();
      // Escape also reaches the shell, which takes the focus out of the field.
      if (listKey === 'close') mention.dismiss();
      else if (listKey === 'pick') insert(mention.selected);
      else mention.select(wrappedMove(mention.selected, mention.results.length, listKey));
      return;
    }
    if (slashOpen && listKey !== null) {
      event.preventDefault();
      if (listKey === 'close') {
        event.stopPropagation();
        setSlashDismissed(true);
      } else if (listKey === 'pick') {
        const entry = items[slashSel];
        if (entry !== undefined) pick(entry);
      } else {
        setSlashPick({ query: query ?? '', index: clampedMove(slashSel, items.length, listKey) });
      }
      return;
    }
    if (event.key !== 'Enter' || event.metaKey || event.ctrlKey) return;
    if (event.shiftKey || event.altKey) return;
    event.preventDefault();
    send();
  };

  const readCaret = () => {
    const element = field.current;
    if (element !== null) mention.detect(element.value, element.selectionStart ?? element.value.length);
  };

  const placeholder =
    phase === 'plan'
      ? 'Обсуди план — правь пункты… @путь файл · ⌘V картинка'
      : 'Указание агентам · @repo адресно · @путь файл · ⌘V картинка…';

  return (
    <div className="composer">
      <div className="composer-inner">
        {slashOpen ? (
          <SlashMenu
            items={items}
            sel={slashSel}
            onHover={(index) => setSlashPick({ query: query ?? '', index })}
            onPick={pick}
          />
        ) : null}
        {fileListShown ? (
          <MentionList
            results={mention.results}
            selected={mention.selected}
            onHover={mention.select}
            onInsert={(entry) => insert(mention.results.indexOf(entry))}
          />
        ) : null}
        <div
          className={transfer.dragOver ? 'composer-box drag-over' : 'composer-box'}
          {...transfer.box}
        >
          {scope !== null ? (
            <ScopeChip repo={scope} onClear={() => update(sessionId, (d) => ({ ...d, scope: null }))} />
          ) : null}
          {draft.images.length > 0 ? (
            <Attachments
              images={draft.images}
              onRemove={(id) => update(sessionId, (d) => ({ ...d, images: d.images.filter((image) => image.id !== id) }))}
            />
          ) : null}
          {draft.error !== null ? <div className="composer-err">{draft.error}</div> : null}
          <textarea
            ref={field}
            data-composer=""
            aria-label="Сообщение"
            rows={1}
            value={text}
            placeholder={placeholder}
            onChange={(event) => {
              const value = event.target.value;
              setText(value);
              mention.changed(value, event.target.selectionStart ?? value.length);
            }}
            onKeyDown={onKeyDown}
            onKeyUp={readCaret}
            onClick={readCaret}
            onPaste={transfer.onPaste}
          />
          <ComposerBar canSend={canSend} onSend={send} />
        </div>
      </div>
    </div>
  );
}
