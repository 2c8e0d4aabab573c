import { cleanup, render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { useState } from 'react';
import { afterEach, describe, expect, it } from 'vitest';

import { parseApplyReport, parseHuntReport, parseTriageQueue, type TriageRow } from '../method/reports';
import { ApplyReportList } from './apply-report-list';
import { HuntReportView } from './hunt-report-view';
import { TriageTable } from './triage-table';

afterEach(cleanup);

const texts = (css: string) => [...document.querySelectorAll(css)].map((el) => el.textContent);

describe('the triage table', () => {
  const QUEUE = {
    rows: [
      { id: 'DRAVO-1', title: 'Падает вход', product: 'kelm', kind: 'bug', priority: 1, project: 'Вход', reason: 'ломает всех', severity: 'high' },
      { id: 'DRAVO-2', title: 'Опечатка', priority: 4, severity: 'low' },
      { id: 'DRAVO-3', title: 'Странное', priority: 7 },
    ],
  };
  let held: TriageRow[] = [];

  function Holder({ readOnly = false }: { readOnly?: boolean }) {
    const [rows, setRows] = useState(() => parseTriageQueue(QUEUE)!);
    held = rows;
    return <TriageTable rows={rows} readOnly={readOnly} onEdit={(edit) => setRows(edit)} />;
  }

  const decisions = () => held.map((row) => row.decision);

  it('shows each row with its severity, labels and dashes', () => {
    render(<Holder />);
    expect(texts('.lm3-tr.head > span')).toEqual(['', 'Title', 'product', 'kind', 'priority', 'проект', 'все']);
    const rows = [...document.querySelectorAll('.lm3-tr:not(.head)')];
    expect(rows.map((row) => row.className)).toEqual(['lm3-tr sev-high', 'lm3-tr sev-low', 'lm3-tr sev-med']);
    expect([...rows[0]!.children].map((cell) => cell.textContent)).toEqual([
      '',
      'Падает вход DRAVO-1',
      'kelm',
      'bug',
      'urgent',
      'Вход',
      'accept',
    ]);
    expect(rows[0]!.querySelector('.lm3-sevdot')?.getAttribute('title')).toBe('high');
    expect(rows[0]!.querySelector('.lm3-tt')?.getAttribute('title')).toBe('ломает всех');
    expect([...rows[1]!.children].map((cell) => cell.textContent).slice(2, 6)).toEqual(['—', '—', 'low', '—']);
    expect(texts('.lm3-pri')).toEqual(['urgent', 'low', '7']);
    expect(rows[2]!.querySelector('.lm3-pri')?.className).toBe('lm3-pri p7');
  });

  it('flips one row, and "все" accepts all unless all are accepted', async () => {
    const user = userEvent.setup();
    render(<Holder />);
    const buttons = () => screen.getAllByRole('button', { name: /^(accept|decline)$/ });
    await user.click(buttons()[1]!);
    expect(decisions()).toEqual(['accept', 'decline', 'accept']);
    expect(document.querySelectorAll('.lm3-tr.off')).toHaveLength(1);
    expect(buttons().map((b) => b.className)).toEqual(['lm3-dec on', 'lm3-dec', 'lm3-dec on']);
    await user.click(screen.getByRole('button', { name: 'все' }));
    expect(decisions()).toEqual(['accept', 'accept', 'accept']);
    await user.click(screen.getByRole('button', { name: 'все' }));
    expect(decisions()).toEqual(['decline', 'decline', 'decline']);
    expect(texts('.lm3-dec')).toEqual(['decline', 'decline', 'decline']);
  });

  it('read-only disables every button', async () => {
    const user = userEvent.setup();
    render(<Holder readOnly />);
    const all = screen.getAllByRole('button');
    expect(all.every((b) => (b as HTMLButtonElement).disabled)).toBe(true);
    await user.click(all[1]!);
    expect(decisions()).toEqual(['accept', 'accept', 'accept']);
  });

  it('an empty queue says so', () => {
    render(<TriageTable rows={[]} readOnly={false} onEdit={() => {}} />);
    expect(document.body.textContent).toBe('очередь Triage пуста');
  });
});

describe('the hunt view', () => {
  const REPORT = parseHuntReport({
    rootCause: 'гонка в кэше',
    summary: 'две находки',
    findings: [
      {
        title: 'Leak',
        severity: 'high',
        desc: 'память растёт',
        repro: 'open\n  close',
        children: [{ title: 'Вложенная', recommendation: 'закрыть', children: [{ title: 'Глубже' }] }],
      },
      { title: 'Только заголовок', severity: 'low' },
    ],
  })!;

  const heads = () => texts('.lm3-fh');

  it('opens top-level findings, keeps deeper ones closed, and hides the chevron of an empty one', async () => {
    const user = userEvent.setup();
    render(<HuntReportView report={REPORT} />);
    expect(document.querySelector('.lm3-root')?.textContent).toBe('Root causeгонка в кэше');
    expect(heads()).toEqual(['highLeakF1', 'medВложеннаяF1', 'lowТолько заголовокF2']);
    expect(texts('.lm3-frow')).toEqual(['сутьпамять растёт', 'репроopen\n  close']);
    expect(document.querySelector('.lm3-frow .lm3-mono')?.textContent).toBe('open\n  close');
    const finds = [...document.querySelectorAll<HTMLElement>('.lm3-find')];
    expect(finds.map((f) => f.style.marginLeft)).toEqual(['0px', '18px', '0px']);
    expect(finds.map((f) => (f.querySelector('.tw') as HTMLElement).style.visibility)).toEqual(['', '', 'hidden']);

    await user.click(finds[2]!.querySelector('.lm3-fh')!);
    expect(document.querySelectorAll('.lm3-fb')).toHaveLength(1);

    await user.click(finds[1]!.querySelector('.lm3-fh')!);
    expect(heads()).toEqual(['highLeakF1', 'medВложеннаяF1', 'medГлубжеF1', 'lowТолько заголовокF2']);
    expect(texts('.lm3-frow')).toContain('фиксзакрыть');

    await user.click(finds[0]!.querySelector('.lm3-fh')!);
    expect(heads()).toEqual(['highLeakF1', 'lowТолько заголовокF2']);
    expect(document.querySelector('.lm3-sum')?.textContent).toBe('две находки');
  });

  it('a clean hunt says so', () => {
    render(<HuntReportView report={parseHuntReport({})!} />);
    expect(document.body.textContent).toBe('находок нет — охота чистая');
  });
});

describe('the apply report list', () => {
  it('shows status, title or key, id and error per op, then the summary', () => {
    render(
      <ApplyReportList
        report={parseApplyReport({
          summary: 'почти всё',
          ops: [
            { key: 'P1', title: 'Вход', id: 'PRJ-1' },
            { key: 'I1.1', status: 'updated', id: 'DRAVO-5' },
            { key: 'I1.2', title: 'Выход', status: 'failed', error: 'нет прав' },
            { key: 'I1.3', status: 'skipped' },
          ],
        })}
      />,
    );
    const ops = [...document.querySelectorAll('.lm3-op')];
    expect(ops.map((op) => op.className)).toEqual(['lm3-op created', 'lm3-op updated', 'lm3-op failed', 'lm3-op skipped']);
    expect(ops.map((op) => [...op.children].map((c) => `${c.className}:${c.textContent}`))).toEqual([
      ['lm3-opst:created', ':Вход', 'pv-key:PRJ-1'],
      ['lm3-opst:updated', ':I1.1', 'pv-key:DRAVO-5'],
      ['lm3-opst:failed', ':Выход', 'lm3-operr:нет прав'],
      ['lm3-opst:skipped', ':I1.3'],
    ]);
    expect(document.querySelector('.lm3-sum')?.textContent).toBe('почти всё');
  });

  it('an empty report shows nothing', () => {
    render(<ApplyReportList report={parseApplyReport(undefined)} />);
    expect(document.body.textContent).toBe('');
  });
});
