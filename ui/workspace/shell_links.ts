// The page's ties to its one window: the title (the window's and the tab's) follows the open job, the
// page's uncaught errors go to the native log, files dragged onto the window
// are opened or imported, files handed over by a second start are fetched,
// and unsaved work is asked about before the window closes. Outside the app
// window only the title, the error reports and a drag highlight work.
import { inApp } from '../app/bridge';
import { services } from '../app/services';
import { useAppStore } from '../app/app_store';
import { shellApi } from '../shell/shell_api';
import { useJobStore, type JobState } from '../job/job_store';
import { useArrangeStore } from '../job/arrange_store';
import { useDialogQueue } from '../job/dialog_queue';
import { useViewStore } from '../job/view_store';
import { clock } from '../job/clock';
import { askToSaveChanges, openPaths, retryHandedOver, takeHandedOverFiles } from '../job/job_files';

export const productName = 'Torvane';
/** Handed-over files arriving within this time of each other are fetched once. */
export const openFilesDebounceMs = 300;

export function windowTitle(job: Pick<JobState, 'open' | 'dirty' | 'doc'>): string {
  if (!job.open) return productName;
  return `${job.dirty ? '• ' : ''}${job.doc.name} - ${productName}`;
}

let lastTitle = '';

/** Forgets the title applied last (tests). */
export function forgetTitle(): void {
  lastTitle = '';
}

function applyTitle(): void {
  const title = windowTitle(useJobStore.getState());
  if (title === lastTitle) return;
  lastTitle = title;
  // The tab's title too: a headless program's page is a browser tab.
  document.title = title;
  if (inApp) shellApi.setTitle(title).catch(() => undefined);
}

function report(message: string): void {
  services.api.reportUiError(message).catch(() => undefined);
}

/** The text of a rejection's reason: an error's message, anything else as text. */
export function rejectionText(reason: unknown): string {
  return `Unhandled: ${reason instanceof Error ? reason.message : String(reason)}`;
}

/** Adds the two error listeners; their removal goes into `cleanups`. */
export function reportPageErrors(cleanups: (() => void)[]): void {
  const onError = (e: ErrorEvent) => report(`${e.message} at ${e.filename}:${e.lineno}`);
  const onRejection = (e: PromiseRejectionEvent) => report(rejectionText(e.reason));
  window.addEventListener('error', onError);
  window.addEventListener('unhandledrejection', onRejection);
  cleanups.push(
    () => window.removeEventListener('error', onError),
    () => window.removeEventListener('unhandledrejection', onRejection),
  );
}

/** The highlight of a browser drag; the dropped files are not used outside the app. */
function browserDragHighlight(cleanups: (() => void)[]): void {
  const setOver = (on: boolean) => useViewStore.getState().setFileDragOver(on);
  const onOver = (e: DragEvent) => {
    if (!e.dataTransfer?.types.includes('Files')) return;
    e.preventDefault();
    setOver(true);
  };
  const onEnd = (e: DragEvent) => {
    e.preventDefault();
    setOver(false);
  };
  window.addEventListener('dragover', onOver);
  window.addEventListener('dragleave', onEnd);
  window.addEventListener('drop', onEnd);
  cleanups.push(
    () => window.removeEventListener('dragover', onOver),
    () => window.removeEventListener('dragleave', onEnd),
    () => window.removeEventListener('drop', onEnd),
  );
}

/** Sets everything up; answers the function that undoes it. */
export function startShellLinks(): () => void {
  const cleanups: (() => void)[] = [];
  const undo = () => {
    for (const c of cleanups.splice(0)) c();
  };
  reportPageErrors(cleanups);
  applyTitle();
  cleanups.push(useJobStore.subscribe(applyTitle));
  if (!inApp) {
    browserDragHighlight(cleanups);
    return undo;
  }

  const retry = () => void retryHandedOver();
  cleanups.push(useDialogQueue.subscribe(retry), useArrangeStore.subscribe(retry), useAppStore.subscribe(retry));

  const setOver = (on: boolean) => useViewStore.getState().setFileDragOver(on);
  let timer: number | null = null;
  const stopTimer = () => {
    if (timer !== null) clock.cancelTimer(timer);
    timer = null;
  };
  cleanups.push(stopTimer);
  let closing = false;
  const listeners = [
    shellApi.listen('drag-enter', () => setOver(true)),
    shellApi.listen('drag-over', () => setOver(true)),
    shellApi.listen('drag-leave', () => setOver(false)),
    shellApi.listen('drag-drop', (drop) => {
      setOver(false);
      void openPaths(drop?.paths ?? []);
    }),
    shellApi.listen('open-files', () => {
      stopTimer();
      timer = clock.timer(() => {
        timer = null;
        void takeHandedOverFiles(true);
      }, openFilesDebounceMs);
    }),
    // The shell holds every close until the page says so; a second request
    // while the question is open asks nothing more.
    shellApi.listen('close-requested', () => {
      if (closing) return;
      closing = true;
      void askToSaveChanges()
        .then((go) => (go ? shellApi.close() : undefined))
        .catch(() => undefined)
        .finally(() => {
          closing = false;
        });
    }),
  ];
  cleanups.push(...listeners);
  return undo;
}
