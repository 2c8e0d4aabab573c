// The dialog's body by stage: the set-up form, the drafting log, or the
// review view of the held record (read-only while it is applied).

import { ApplyReportList } from '../method-editors/apply-report-list';
import { DraftEditor } from '../method-editors/draft-editor';
import { HuntReportView } from '../method-editors/hunt-report-view';
import { TriageTable } from '../method-editors/triage-table';
import { ScheduleGantt } from '../schedule/schedule-gantt';
import { lastAgentText } from './drafting-log';
import { MethodSetup } from './method-setup';
import type { MethodDialog } from './use-method-dialog';

export function MethodBody({ dialog }: { dialog: MethodDialog }) {
  const { state } = dialog;
  const applying = state.stage === 'applying';
  switch (state.stage) {
    case 'setup':
      return (
        <MethodSetup
          method={state.method}
          target={state.target}
          repo={state.repo}
          onTarget={dialog.setTarget}
          onRepo={dialog.setRepo}
          onStart={dialog.begin}
        />
      );
    case 'drafting':
      return <div className="lm3-log">{lastAgentText(dialog.feed, state.method)}</div>;
    case 'hunt':
      return state.hunt === null ? null : <HuntReportView report={state.hunt} />;
    case 'report':
      return state.report === null ? null : <ApplyReportList report={state.report} />;
    default:
      break;
  }
  if ((state.stage === 'draft' || applying) && state.draft !== null) {
    return <DraftEditor draft={state.draft} readOnly={applying} onEdit={dialog.editDraft} />;
  }
  if ((state.stage === 'triage' || (applying && state.method === 'triage')) && state.rows !== null) {
    return <TriageTable rows={state.rows} readOnly={applying} onEdit={dialog.editRows} />;
  }
  if ((state.stage === 'schedule' || (applying && state.method === 'schedule')) && state.schedule !== null) {
    return <ScheduleGantt schedule={state.schedule} readOnly={applying} onChange={dialog.setSchedule} />;
  }
  return null;
}
