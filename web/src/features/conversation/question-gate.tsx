import { CircleHelp, CornerDownLeft, X } from 'lucide-react';
import { useMemo, useRef, useState, type KeyboardEvent as ReactKeyboardEvent } from 'react';

import type { GateItem } from '../feed/feed-item';
import { useKeyLayer } from '../shell/shell-keys-context';
import { DecidedGate, GateHead, RepoChipOf } from './gate-parts';
import { itemClass } from './item-classes';
import {
  allAnswered,
  answeredInput,
  chooseOption,
  currentQuestion,
  emptyDraft,
  firstUnanswered,
  readQuestions,
  typeOwn,
  type AnswerDraft,
  type Question,
} from './question-model';

interface QuestionGateProps {
  item: GateItem;
  fresh?: boolean;
  onAnswer: (item: GateItem, updatedInput: Record<string, unknown>) => void;
  onDeny: (item: GateItem) => void;
}

/** The agent's questions; decided, the answers the agent received. */
export function QuestionGate({ item, fresh = true, onAnswer, onDeny }: QuestionGateProps) {
  if (item.resolved !== undefined) {
    return (
      <DecidedGate item={item} fresh={fresh} words={['Отвечено', 'Отклонено']}>
        {item.note !== undefined ? <span className="qc-note">{item.note}</span> : null}
      </DecidedGate>
    );
  }
  return <OpenQuestionCard item={item} fresh={fresh} onAnswer={onAnswer} onDeny={onDeny} />;
}

function OpenQuestionCard({ item, fresh, onAnswer, onDeny }: Required<QuestionGateProps>) {
  const questions = useMemo(() => readQuestions(item.input), [item.input]);
  const [draft, setDraft] = useState<AnswerDraft>(() => emptyDraft(questions.length));
  const fields = useRef<(HTMLInputElement | null)[]>([]);
  const complete = allAnswered(questions, draft);
  const current = currentQuestion(questions, draft);

  const submit = () => {
    if (!allAnswered(questions, draft)) return false;
    onAnswer(item, answeredInput(item.input, questions, draft));
    return true;
  };
  const choose = (index: number, option: number) => setDraft((was) => chooseOption(questions, was, index, option));

  useKeyLayer('card', {
    plain: (event) => {
      const digit = /^[1-9]$/.test(event.key) ? Number(event.key) : 0;
      if (digit > 0) {
        if (digit > (questions[current]?.options.length ?? 0)) return false;
        choose(current, digit - 1);
        return true;
      }
      if (event.key === 'Tab') {
        fields.current[current]?.focus();
        return true;
      }
      if (event.key === 'a' || event.key === 'A' || event.key === 'Enter') return submit();
      return false;
    },
  });

  const onFieldKey = (index: number) => (event: ReactKeyboardEvent<HTMLInputElement>) => {
    if (event.key === 'Enter' && allAnswered(questions, draft)) {
      event.preventDefault();
      submit();
    } else if (event.key === 'Tab') {
      event.preventDefault();
      const next = fields.current[index + 1];
      if (next) next.focus();
      else event.currentTarget.blur();
    }
  };

  const open = firstUnanswered(questions, draft);
  return (
    <div className={itemClass('gate', fresh)}>
      <GateHead icon={<CircleHelp size={15} />} soft>
        Агент спрашивает <RepoChipOf item={item} />
      </GateHead>
      {questions.map((question, index) => (
        <QuestionBlock
          key={index}
          question={question}
          name={`qc-${item.id}-${index}`}
          chosen={draft.chosen[index] ?? []}
          own={draft.own[index] ?? ''}
          current={index === open}
          onChoose={(option) => choose(index, option)}
          onOwn={(text) => setDraft((was) => typeOwn(questions, was, index, text))}
          onFieldKey={onFieldKey(index)}
          fieldRef={(field) => {
            fields.current[index] = field;
          }}
        />
      ))}
      <div className="gate-actions">
        <button type="button" className="btn approve" disabled={!complete} onClick={submit}>
          <CornerDownLeft size={14} /> Ответить <kbd>A</kbd>
        </button>
        <button type="button" className="btn deny" onClick={() => onDeny(item)}>
          <X size={14} /> Deny <kbd>D</kbd>
        </button>
        <span className="spacer" />
        <span className="gate-sub">агент ждёт ответа</span>
      </div>
    </div>
  );
}

interface QuestionBlockProps {
  question: Question;
  name: string;
  chosen: number[];
  own: string;
  current: boolean;
  onChoose: (option: number) => void;
  onOwn: (text: string) => void;
  onFieldKey: (event: ReactKeyboardEvent<HTMLInputElement>) => void;
  fieldRef: (field: HTMLInputElement | null) => void;
}

function QuestionBlock(props: QuestionBlockProps) {
  const { question, chosen } = props;
  return (
    <div className={props.current ? 'qc-q cur' : 'qc-q'}>
      <div className="qc-question">
        {question.header !== '' ? <span className="qc-chip">{question.header}</span> : null}
        {question.question}
      </div>
      <div className="qc-opts">
        {question.options.map((option, index) => {
          const checked = chosen.includes(index);
          return (
            <label key={index} className={checked ? 'qc-opt on' : 'qc-opt'}>
              <input
                type={question.multiSelect ? 'checkbox' : 'radio'}
                name={props.name}
                checked={checked}
                onChange={() => props.onChoose(index)}
              />
              <span className="qc-opt-body">
                <span className="qc-opt-label">
                  {option.label}
                  {index < 9 ? <kbd>{index + 1}</kbd> : null}
                </span>
                {option.description !== undefined ? <span className="qc-opt-desc">{option.description}</span> : null}
              </span>
            </label>
          );
        })}
      </div>
      <input
        ref={props.fieldRef}
        className="qc-other"
        placeholder="Другое — свой ответ…"
        value={props.own}
        onChange={(event) => props.onOwn(event.target.value)}
        onKeyDown={props.onFieldKey}
      />
    </div>
  );
}
