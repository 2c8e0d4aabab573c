import { ListTree } from 'lucide-react';
import type { ReactNode } from 'react';

import { TodoRow } from '../../components/todo-row';
import type { PlanDocItem, PlanItem } from '../feed/feed-item';
import { itemClass } from './item-classes';
import { Markdown } from './markdown';

function PlanHead({ title, aside }: { title: string; aside: ReactNode }) {
  return (
    <div className="plan-head">
      <ListTree size={15} color="var(--accent-text)" />
      <span className="t">{title}</span>
      <span className="spacer" />
      <span className="plan-aside">{aside}</span>
    </div>
  );
}

export function PlanCard({ item, fresh }: { item: PlanItem; fresh: boolean }) {
  return (
    <div className={itemClass('plan', fresh)}>
      <PlanHead title={item.title} aside={`${item.todos.length} пунктов · приблизительно`} />
      {item.todos.map((todo, index) => (
        <TodoRow key={index} todo={todo} />
      ))}
    </div>
  );
}

export function PlanDocCard({ item, fresh }: { item: PlanDocItem; fresh: boolean }) {
  return (
    <div className={itemClass('plan', fresh)}>
      <PlanHead title={item.title} aside="read-only · исполнение по ExitPlanMode" />
      <div className="plan-doc-body md">
        <Markdown text={item.text} />
      </div>
    </div>
  );
}
