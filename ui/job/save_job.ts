// Saving the open job, and the question about unsaved changes that guards
// every way out of it: leaving the job for another, closing it, or updating
// the program. Both the job files and the update check ask it.
import { errorMessage } from '../app/bridge';
import { services } from '../app/services';
import { useAppStore } from '../app/app_store';
import { fileNameOf } from '../lib/units';
import { pickJobSavePath } from '../lib/file_dialogs';
import { buildJobDoc } from './job_doc';
import { useJobStore } from './job_store';
import { dialogs } from './dialog_queue';
import { toast } from './toast_store';
import { pickSheetAndProcess } from './job_actions';

export const jobExtension = '.torvane';
/** Job files of the earlier name are still opened, and kept under it when saved. */
export const oldJobExtension = '.vesk';

export function isJobFile(path: string): boolean {
  const lower = path.toLowerCase();
  return lower.endsWith(jobExtension) || lower.endsWith(oldJobExtension);
}

/** The path as chosen, with ".torvane" added unless it names a job file already. */
export function withJobExtension(path: string): string {
  return isJobFile(path) ? path : `${path}${jobExtension}`;
}

export async function refreshRecent(): Promise<void> {
  try {
    useAppStore.getState().setRecent(await services.api.recentJobs());
  } catch {
    // The list stays as it was.
  }
}

/** Saves the job (under a new name with `saveAs`); answers whether it was saved. */
export async function saveJobFlow(saveAs = false): Promise<boolean> {
  const job = useJobStore.getState();
  const doc = buildJobDoc(job.id, job.created, job.doc);
  if (!doc) {
    toast.error('Nothing to Save Yet', pickSheetAndProcess);
    return false;
  }
  let path = saveAs ? null : job.path;
  if (path === null) {
    const chosen = await pickJobSavePath(`${job.doc.name}${jobExtension}`, job.path);
    if (!chosen) return false;
    path = withJobExtension(chosen);
  }
  try {
    const saved = await services.api.saveJob(path, doc);
    useJobStore.getState().markSaved(saved.path, saved.created);
    toast.success('Saved', fileNameOf(saved.path));
    for (const warning of saved.warnings ?? []) toast.warning('Recent Jobs Not Updated', warning);
  } catch (e) {
    toast.error("Couldn't Save the Job", errorMessage(e));
    return false;
  }
  await refreshRecent();
  return true;
}

/** Yes when the job may be left: nothing unsaved, saved now, or the changes dropped. */
export async function askToSaveChanges(): Promise<boolean> {
  const job = useJobStore.getState();
  if (!job.open || !job.dirty) return true;
  const choice = await dialogs.saveChanges(job.doc.name);
  if (choice === 'cancel') return false;
  if (choice === 'save') return saveJobFlow(false);
  await services.api.discardAutosave(job.id).catch(() => null);
  return true;
}
