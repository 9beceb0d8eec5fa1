// The bridge hook: built from the page's own modules as one classic script
// and added to the page by the browser tests (never carried by the program),
// it puts the bridge on window.torvaneBridge so the tests can drive it.
import { commandApi, errorKind, errorMessage, inApp, invokeCommand, toAppError } from '../app/bridge';
import * as fileDialogs from '../lib/file_dialogs';
import { pageStorage } from '../shell/page_storage';
import { shellApi } from '../shell/shell_api';
import { invoke, makeChannel, openEvents, shellOperation } from '../shell/transport';
import * as jobActions from '../job/job_actions';
import * as jobFiles from '../job/job_files';
import * as outputActions from '../job/output_actions';
import { useStockStore } from '../app/stock_store';
import { useJobStore } from '../job/job_store';
import { useArrangeStore } from '../job/arrange_store';
import { useResultStore } from '../job/result_store';
import { useToastStore } from '../job/toast_store';
import { useDialogQueue } from '../job/dialog_queue';
import { useViewStore } from '../job/view_store';
import { accountServices, useAccountStore, watchSharedData } from '../account/account_store';
import { pageServiceClient } from './pg_page_client';

// The hook's own copies of the job's stores, driven by the job actions over
// the real commands. Dialogs the actions ask are answered by the test:
// each answer in `dialogAnswers` settles the next request, in order. A
// request with no answer left is noted in `strayDialogs` and answered with
// nothing, so that a question the test did not expect ends the road at once
// with its text, instead of the test waiting for its time-out.
jobActions.installJobActions();
jobFiles.installJobFiles();
const dialogAnswers: unknown[] = [];
const strayDialogs: string[] = [];
useDialogQueue.subscribe((s) => {
  const first = s.queue[0];
  // An answer given inside an earlier listener call has shown the next one already.
  if (!first || useDialogQueue.getState().queue[0] !== first) return;
  if (dialogAnswers.length > 0) {
    first.resolve(dialogAnswers.shift() as never);
  } else {
    strayDialogs.push(`${first.kind}: ${JSON.stringify(first.props)}`);
    first.resolve(undefined as never);
  }
});

async function invokeWithProgress(name: string, args: Record<string, unknown>, onProgress: (m: unknown) => void) {
  try {
    const channel = makeChannel(onProgress);
    return await invoke(name, { ...args, on_progress: channel.id }, [channel]);
  } catch (e) {
    const err = toAppError(e);
    throw { kind: err.kind, message: err.message };
  }
}

// Errors leave page.evaluate as plain objects.
async function plain<T>(p: Promise<T>): Promise<T> {
  try {
    return await p;
  } catch (e) {
    throw { kind: errorKind(e), message: errorMessage(e) };
  }
}

const bridge = {
  inApp,
  ready: inApp ? Promise.all([pageStorage.load(), openEvents()]).then(() => true) : Promise.resolve(false),
  invokeCommand: (name: string, args?: Record<string, unknown>) => plain(invokeCommand(name, args)),
  invokeWithProgress,
  commandApi,
  plain,
  shellApi,
  pageStorage,
  fileDialogs,
  queueDialogAnswers: (answers: unknown[]) => shellOperation('test/dialog-answers', answers),
  jobActions,
  jobFiles,
  outputActions,
  stores: { stock: useStockStore, job: useJobStore, arrange: useArrangeStore, result: useResultStore, toasts: useToastStore, dialogs: useDialogQueue, view: useViewStore },
  /** Answers for the next page dialogs the job actions ask, in order. */
  answerPageDialogs: (answers: unknown[]) => void dialogAnswers.push(...answers),
  /** The page dialogs asked with no answer given, each as its kind and fields. */
  strayDialogs,
  /**
   * The hook's own account store over the service client the test exposed
   * (e2e/pg_bridge.ts), with the sync triggers of its stores; answers once
   * the store has restored the session.
   */
  startAccount: async () => {
    const client = pageServiceClient();
    accountServices.client = () => client;
    accountServices.built = () => true;
    useAccountStore.setState({ available: true });
    watchSharedData();
    await useAccountStore.getState().init();
  },
  account: useAccountStore,
};

declare global {
  interface Window {
    torvaneBridge: typeof bridge;
  }
}

window.torvaneBridge = bridge;
