import { describe, expect, it } from 'vitest';

import { applyDraftMessage, applyScheduleMessage, applyTriageMessage } from './apply-messages';
import { markCreated } from './created-marks';
import { parseMethodDraft, parseScheduleDraft, parseTriageQueue, type MethodDraft } from './reports';

const FENCE = '```';

// Fields in a scrambled order, as an edit may leave them; the message keeps the record's order.
const draft = {
  projects: [
    {
      issues: [
        { isNew: true, due: '2026-03-05', blockedBy: [], ac: ['вход работает'], kind: 'bug', title: 'Чинить', key: 'I1.1' },
        { isNew: false, ac: [], blockedBy: ['I1.1'], kind: 'feature', title: 'Без даты', key: 'I1.2' },
      ],
      target: '2026-03-10',
      start: '2026-03-01',
      isNew: true,
      name: 'Сервер',
      key: 'P1',
    },
    { issues: [], isNew: false, name: 'Клиент', key: 'P2', start: '' },
  ],
  initiative: { isNew: true, name: 'Auth', key: 'INI' },
  title: 'Вход',
  method: 'plan',
} as unknown as MethodDraft;

describe('the Apply messages', () => {
  it('sends the draft in its key order, without absent dates', () => {
    expect(applyDraftMessage(draft)).toBe(
      `Apply — оператор подтвердил черновик (мог отредактировать). Применяй РОВНО этот финальный draft через Linear MCP, ничего сверх, затем выведи kelm-apply-report:
${FENCE}kelm-draft
{
  "method": "plan",
  "title": "Вход",
  "initiative": {
    "key": "INI",
    "name": "Auth",
    "isNew": true
  },
  "projects": [
    {
      "key": "P1",
      "name": "Сервер",
      "isNew": true,
      "start": "2026-03-01",
      "target": "2026-03-10",
      "issues": [
        {
          "key": "I1.1",
          "title": "Чинить",
          "kind": "bug",
          "ac": [
            "вход работает"
          ],
          "blockedBy": [],
          "due": "2026-03-05",
          "isNew": true
        },
        {
          "key": "I1.2",
          "title": "Без даты",
          "kind": "feature",
          "ac": [],
          "blockedBy": [
            "I1.1"
          ],
          "isNew": false
        }
      ]
    },
    {
      "key": "P2",
      "name": "Клиент",
      "isNew": false,
      "issues": []
    }
  ]
}
${FENCE}`,
    );
  });

  it('sends a draft without initiative with null', () => {
    const plain = parseMethodDraft({ title: 'T' }) as MethodDraft;
    expect(applyDraftMessage(plain).split('\n').slice(1).join('\n')).toBe(
      `${FENCE}kelm-draft\n{\n  "method": "plan",\n  "title": "T",\n  "initiative": null,\n  "projects": []\n}\n${FENCE}`,
    );
  });

  it('sends the schedule in its key order, without absent dates', () => {
    const schedule = parseScheduleDraft({
      title: 'Q2',
      projects: [
        { key: 'A', name: 'Альфа', start: '2026-03-01', target: '2026-03-10', issues: [{ key: 'X', title: 'x', due: '2026-03-02' }] },
        { key: 'B', blockedBy: ['A'], issues: [{ key: 'Y', title: 'y' }] },
      ],
    });
    expect(schedule).not.toBeNull();
    expect(applyScheduleMessage(schedule ?? { title: '', projects: [] })).toBe(
      `Apply — оператор подтвердил расписание (мог двигать бары и менять рёбра). Применяй РОВНО присланное через Linear MCP (project start/target, issue dueDate, новые blocked-by рёбра), затем выведи kelm-apply-report:
${FENCE}kelm-schedule
{
  "title": "Q2",
  "projects": [
    {
      "key": "A",
      "name": "Альфа",
      "start": "2026-03-01",
      "target": "2026-03-10",
      "blockedBy": [],
      "issues": [
        {
          "key": "X",
          "title": "x",
          "due": "2026-03-02"
        }
      ]
    },
    {
      "key": "B",
      "name": "B",
      "blockedBy": [
        "A"
      ],
      "issues": [
        {
          "key": "Y",
          "title": "y"
        }
      ]
    }
  ]
}
${FENCE}`,
    );
  });

  it('sends the accepted rows without their decision and the declined ids, in queue order', () => {
    const rows = parseTriageQueue({
      rows: [
        { id: 'KEL-1', title: 'Краш', product: 'web', kind: 'bug', priority: 1, project: 'Вход', reason: 'падает', severity: 'high' },
        { id: 'KEL-2', title: 'Шум' },
        { id: 'KEL-3', title: 'Опечатка', priority: 4 },
      ],
    });
    const decided = (rows ?? []).map((row) => (row.id === 'KEL-2' ? { ...row, decision: 'decline' as const } : row));
    expect(applyTriageMessage(decided)).toBe(
      `Apply — оператор разобрал очередь. Применяй РОВНО принятые строки через Linear MCP (labels/priority/project + перевод из Triage по канону), отклонённые НЕ трогай, затем выведи kelm-apply-report:
${FENCE}json
{
  "accepted": [
    {
      "id": "KEL-1",
      "title": "Краш",
      "product": "web",
      "kind": "bug",
      "priority": 1,
      "project": "Вход",
      "reason": "падает",
      "severity": "high"
    },
    {
      "id": "KEL-3",
      "title": "Опечатка",
      "product": "",
      "kind": "",
      "priority": 4,
      "project": null,
      "reason": "",
      "severity": "med"
    }
  ],
  "declined": [
    "KEL-2"
  ]
}
${FENCE}`,
    );
  });
});

describe('what an apply report created', () => {
  it('is sent as existing by a later Apply; the rest stays as it was', () => {
    const marked = markCreated(draft, ['INI', 'P1', 'I1.1', 'P9']);
    expect(marked.initiative?.isNew).toBe(false);
    expect(marked.projects.map((p) => [p.key, p.isNew, p.issues.map((i) => [i.key, i.isNew])])).toEqual([
      ['P1', false, [['I1.1', false], ['I1.2', false]]],
      ['P2', false, []],
    ]);
    const fresh = parseMethodDraft({ projects: [{ isNew: true, issues: [{}, {}] }] }) as MethodDraft;
    expect(markCreated(fresh, ['I1.2']).projects[0]?.issues.map((i) => i.isNew)).toEqual([true, false]);
    expect(markCreated(fresh, [])).toBe(fresh);
  });
});
