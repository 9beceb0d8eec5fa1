// The workspace tests' start: a scripted bridge, every store as a fresh page
// has it with the app ready on a machine, the registry with the job flows,
// and the recorded answers the fake gives.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import type { OpenedJob } from '../../app/forms';
import { initialAppState, useAppStore, type AppState } from '../../app/app_store';
import { resetScreens } from '../../app/screens';
import { freshServices, machine } from '../../app/tests/boot_fixtures';
import type { FakeApi } from '../../app/tests/fake_api';
import { useJobStore } from '../../job/job_store';
import { initialViewState, useViewStore } from '../../job/view_store';
import { initialResultState, useResultStore } from '../../job/result_store';
import { initialArrangeState, useArrangeStore } from '../../job/arrange_store';
import { useDialogQueue } from '../../job/dialog_queue';
import { useToastStore } from '../../job/toast_store';
import { installJobActions } from '../../job/job_actions';
import { forgetJobFileFlags, installJobFiles } from '../../job/job_files';

const answers = join(import.meta.dirname, '../../../app/tests/data/forms/answers');
export const recorded = <T>(name: string): T => JSON.parse(readFileSync(join(answers, name), 'utf8')) as T;
/** One part; copy 0 placed and locked, copy 1 in the tray. */
export const openedJob = recorded<OpenedJob>('opened_job.json');

export function freshWorkspace(app: Partial<AppState> = {}): FakeApi {
  const fake = freshServices();
  useAppStore.setState({ ...initialAppState(), status: 'ready', machine: machine(), ...app });
  useJobStore.getState().close();
  useViewStore.setState(initialViewState());
  useResultStore.setState(initialResultState());
  useArrangeStore.setState(initialArrangeState());
  useDialogQueue.setState({ queue: [] });
  useToastStore.setState({ toasts: [] });
  resetScreens();
  installJobActions();
  installJobFiles();
  forgetJobFileFlags();
  return fake;
}
