// Whole jobs in and out of the workspace: new, open, save, close, the
// question about unsaved changes that guards each of them, files handed over
// by the shell or dropped on the window, the calibration coupon jobs and the
// recovery of autosaved work. The native side reads and writes the files;
// this module decides when, under which name, and what the user is told.
// A failure leaves the previous job open with its unsaved mark.
import type { OpenedJob, ProcessPreset, Sheet, WebsitePage } from '../app/forms';
import { errorMessage, inApp } from '../app/bridge';
import { services } from '../app/services';
import { presetOfMachine, useAppStore } from '../app/app_store';
import { screens, type ScreenRegistry } from '../app/screens';
import { dialogActions, type DialogActions } from '../dialogs/dialog_actions';
import { countNoun, fileNameOf } from '../lib/units';
import { pickJobToOpen } from '../lib/file_dialogs';
import { presetDifferences } from '../lib/preset_catalogue';
import { useJobStore } from './job_store';
import { useArrangeStore } from './arrange_store';
import { useResultStore } from './result_store';
import { useViewStore } from './view_store';
import { useDialogQueue } from './dialog_queue';
import { toast } from './toast_store';
import { importDrawings } from './job_actions';
import { startAutosave } from './autosave';
import { checkForUpdate, installUpdateFromDialog, openWebsitePage } from './update_check';
import { askToSaveChanges, isJobFile, refreshRecent } from './save_job';

export { askToSaveChanges, isJobFile, jobExtension, oldJobExtension, refreshRecent, saveJobFlow, withJobExtension } from './save_job';

// ---- Files ----

const fallbackSheet: Sheet = { w_mm: 1219.2, l_mm: 2438.4, label: '48 x 96 in' };

/** The sheet of a coupon job: the machine's first stock size, else 48 x 96 in. */
export function defaultSheet(): Sheet {
  const first = useAppStore.getState().machine?.stock_sizes[0];
  return first ? { w_mm: first.w_mm, l_mm: first.l_mm, label: first.name } : { ...fallbackSheet };
}

/** Why a file cannot be opened now, as a toast title; null when it can. */
export function busyReason(): string | null {
  const screen = useAppStore.getState().screen;
  if (screen === 'setup') return 'Finish Setup First';
  if (screen === 'settings') return 'Close Settings First';
  if (useArrangeStore.getState().running) return 'Arrange Is Running';
  if (useDialogQueue.getState().queue.length > 0) return 'Close the Dialog First';
  return null;
}

// Whether handed-over files may be waiting behind a busy screen, and whether
// the user was told so already.
let handOverWaiting = false;
let handOverNoticeShown = false;

/** Puts the module's one-time flags back (tests). */
export function forgetJobFileFlags(): void {
  handOverWaiting = false;
  handOverNoticeShown = false;
}

// ---- The roads into and out of the workspace ----


/** Shows the workspace for the job in the job store, on a fresh view. */
export function enterWorkspace(): void {
  useResultStore.getState().clear();
  const view = useViewStore.getState();
  view.setTab('prepare');
  view.setSheet(0);
  view.clearSelection();
  view.setHover(null);
  view.setDrag(null);
  view.setPartMenu(null);
  useAppStore.getState().go('workspace');
  useViewStore.getState().fitAll();
}


export async function newJobFlow(): Promise<boolean> {
  if (!(await askToSaveChanges())) return false;
  useJobStore.getState().newJob(null, null);
  enterWorkspace();
  return true;
}

export function warnPresetChanged(): void {
  const stored = useJobStore.getState().doc.preset;
  const machine = useAppStore.getState().machine;
  if (!stored || !machine) return;
  const saved = presetOfMachine(useAppStore.getState().presets, machine.id, stored.id)?.preset;
  if (!saved || presetDifferences(stored, saved).length === 0) return;
  toast.warning('Preset Changed', `This job has an older copy of ${stored.name}. Check Process.`);
}

export async function openJobFlow(path?: string): Promise<boolean> {
  if (!(await askToSaveChanges())) return false;
  const chosen = path ?? (await pickJobToOpen(useJobStore.getState().path ?? useAppStore.getState().recent[0]?.path ?? null));
  if (!chosen) return false;
  let opened = false;
  try {
    const answer = await services.api.openJob(chosen);
    useJobStore.getState().load(answer);
    enterWorkspace();
    for (const warning of answer.warnings) toast.warning('Different Machine', warning);
    warnPresetChanged();
    opened = true;
  } catch (e) {
    toast.error(`Couldn't Open ${fileNameOf(chosen)}`, errorMessage(e));
  }
  await refreshRecent();
  return opened;
}

/** Files dropped on the window or handed over by the shell: one job, or drawings. */
export async function openPaths(paths: readonly string[]): Promise<void> {
  if (paths.length === 0) return;
  const busy = busyReason();
  if (busy) {
    toast.info(busy, 'Then open the file again.');
    return;
  }
  const job = paths.find(isJobFile);
  if (job === undefined) {
    await importDrawings(paths);
    return;
  }
  const opened = await openJobFlow(job);
  const skipped = paths.length - 1;
  if (opened && skipped > 0) {
    toast.warning(`Skipped ${countNoun(skipped, 'File')}`, 'A job opens on its own. Add drawings to it now.');
  }
}

/**
 * The files later starts of the program handed over, once nothing stands in
 * their way. `announced` is true when the shell said files arrived; the
 * look at start-up is quiet, since most starts hand over nothing and a new
 * install opens on the setup screen.
 */
export async function takeHandedOverFiles(announced = false): Promise<void> {
  if (!inApp || useAppStore.getState().status !== 'ready') return;
  const busy = busyReason();
  if (busy) {
    // The files stay with the native side until the page takes them.
    handOverWaiting = true;
    if (announced && !handOverNoticeShown) {
      toast.info(busy, 'The file opens after that.');
      handOverNoticeShown = true;
    }
    return;
  }
  handOverWaiting = false;
  handOverNoticeShown = false;
  const paths = await services.api.takeOpened().catch((): string[] => []);
  await openPaths(paths);
}

/** Takes the waiting files once what stood in their way has gone. */
export async function retryHandedOver(): Promise<void> {
  if (handOverWaiting && busyReason() === null) await takeHandedOverFiles();
}


export async function closeJobFlow(): Promise<void> {
  if (!(await askToSaveChanges())) return;
  useJobStore.getState().close();
  useResultStore.getState().clear();
  useAppStore.getState().go('start');
  await refreshRecent();
}

// ---- Jobs the native side makes ----

/** Loads a job without a path (unsaved until saved) and shows it. */
function showUnsaved(opened: OpenedJob): void {
  useJobStore.getState().load(opened);
  enterWorkspace();
}

async function makeCouponJob(make: () => Promise<OpenedJob>, what: string, detail: string): Promise<void> {
  if (!(await askToSaveChanges())) return;
  try {
    showUnsaved(await make());
  } catch (e) {
    toast.error(`Couldn't Make the ${what}`, errorMessage(e));
    return;
  }
  toast.info(what, detail);
}

export const couponJob = (preset: ProcessPreset) =>
  makeCouponJob(
    () => services.api.couponJob(preset, defaultSheet()),
    'Coupon Job',
    `Cut it with ${preset.name}, then measure it with calipers.`,
  );

export const bevelCouponJob = (preset: ProcessPreset, angleDeg: number) =>
  makeCouponJob(
    () => services.api.bevelCouponJob(preset, defaultSheet(), angleDeg),
    'Bevel Coupon Job',
    `Dry run it, cut it with ${preset.name}, then measure it.`,
  );

// ---- Recovery ----

export async function recoverJobFlow(id: string): Promise<void> {
  if (!(await askToSaveChanges())) return;
  let opened: OpenedJob;
  try {
    opened = await services.api.recoverJob(id);
  } catch (e) {
    toast.error("Couldn't Recover the Job", errorMessage(e));
    return;
  }
  showUnsaved(opened);
  useAppStore.getState().dropRecovery(id);
  toast.success('Recovered', `${opened.doc.name} is back. Save it to keep it.`);
  warnPresetChanged();
}

export async function discardRecovery(id: string): Promise<void> {
  await services.api.discardAutosave(id).catch(() => null);
  useAppStore.getState().dropRecovery(id);
}

/** Fills the root's registry and the small dialogs' actions with this module's flows. */
export function installJobFiles(): void {
  Object.assign(screens, {
    newJobFlow,
    openJobFlow,
    recoverJobFlow,
    discardRecovery,
    takeHandedOverFiles,
    updateCheck: () => checkForUpdate(),
    autosave: startAutosave,
    openWebsitePage: (page: WebsitePage) => void openWebsitePage(page),
  } satisfies Partial<ScreenRegistry>);
  Object.assign(dialogActions, {
    installUpdate: async (url: string, onProgress: (fraction: number) => void) => {
      const failure = await installUpdateFromDialog(url, onProgress);
      if (failure !== null) throw new Error(failure);
    },
    openWebsitePage,
  } satisfies Partial<DialogActions>);
}
