// Writing a job out (G-code saved to a file or sent into the table folder,
// drawings exported), ejecting the drive it landed on, and recording what was
// cut against the stock, with the undo of that record; marking a sheet as cut
// and taking a stock piece for the job.
import type { CutRecord, SentFiles } from '../app/forms';
import { errorKind, errorMessage } from '../app/bridge';
import { services } from '../app/services';
import { useAppStore } from '../app/app_store';
import { useStockStore, type Recorded } from '../app/stock_store';
import { screens } from '../app/screens';
import { countNoun, fileNameOf, formatSize, formatWhen } from '../lib/units';
import { pickDrawingExportPath, pickGcodeSavePath } from '../lib/file_dialogs';
import { alreadySent, joinWithAnd, lastSend, liveItems, reservedElsewhere, reservedText, sameDay, sameStock, sendSummary } from '../lib/stock_queries';
import { cutJobFields, sheetCount } from './job_doc';
import { useJobStore } from './job_store';
import { useViewStore } from './view_store';
import { toast, useToastStore } from './toast_store';
import { dialogs } from './dialog_queue';
import { displayUnits, readyResult } from './job_actions';

/** "{n files}, one per sheet" for several files, else the written file's name. */
export function outputSummary(sent: SentFiles): string {
  return sent.files > 1 ? `${countNoun(sent.files, 'file')}, one per sheet` : fileNameOf(sent.path);
}

export const notFromStockMessage =
  "This job isn't cut from a piece in stock, so Stock won't record what it cuts. To record it, pick the piece under Sheet, From Stock. The warning can be turned off in Settings, General.";

/** Whether output may go on: asks only for a job not cut from stock while the shop keeps stock and the warning is on. */
export async function confirmNotFromStock(label: string): Promise<boolean> {
  if (useJobStore.getState().doc.stock !== null || !useAppStore.getState().stockWarning) return true;
  await useStockStore.getState().load();
  if (liveItems(useStockStore.getState().inventory).length === 0) return true;
  return dialogs.confirm({ title: 'Not Cut From Stock', message: notFromStockMessage, confirm: label, cancel: 'Cancel' });
}

async function written(title: string, sent: SentFiles): Promise<void> {
  if (sent.drive) await dialogs.written(title, outputSummary(sent), sent.drive);
  else toast.success(title, outputSummary(sent));
}

export async function saveGcode(): Promise<void> {
  const result = await readyResult();
  if (!result || !(await confirmNotFromStock('Save Anyway'))) return;
  const dot = result.file_name.lastIndexOf('.');
  const path = await pickGcodeSavePath(result.file_name, dot >= 0 ? result.file_name.slice(dot + 1) : '', useJobStore.getState().path);
  if (!path) return;
  let sent: SentFiles;
  try {
    sent = await services.api.exportGcode(path);
  } catch (e) {
    toast.error("Couldn't Save the G-code", errorMessage(e));
    return;
  }
  if (sent.drive) await dialogs.written('Export Successful', outputSummary(sent), sent.drive);
  else toast.success('G-code Saved', outputSummary(sent));
  await recordSentJob();
}

export async function sendJobToTable(): Promise<void> {
  const result = await readyResult();
  if (!result || !(await confirmNotFromStock('Send Anyway'))) return;
  let sent: SentFiles;
  try {
    sent = await services.api.sendToTable();
  } catch (e) {
    if (errorKind(e) !== 'unreachable') {
      toast.error("Couldn't Send the Job", errorMessage(e));
      return;
    }
    const admin = useAppStore.getState().admin;
    const open = await dialogs.confirm({
      title: "Can't Reach the Table",
      message: errorMessage(e),
      confirm: admin ? 'Open Settings' : 'OK',
      cancel: admin ? 'Close' : null,
    });
    if (admin && open) useAppStore.getState().openSettings('machine');
    return;
  }
  await written('Sent to the Table', sent);
  await recordSentJob();
}

/** Exports the shown sheet's layout as a drawing; never recorded against stock. */
export async function exportDrawing(format: 'dxf' | 'svg'): Promise<void> {
  const { doc, path: jobPath } = useJobStore.getState();
  if (!doc.sheet) {
    toast.error('Pick the sheet first.');
    return;
  }
  if (!doc.instances.some((i) => i.placed)) {
    toast.info('No Parts on the Sheet', 'Arrange the parts or drag them onto the sheet first.');
    return;
  }
  const path = await pickDrawingExportPath(`${doc.name}.${format}`, format, jobPath);
  if (!path) return;
  const upper = format.toUpperCase();
  try {
    const sent = await services.api.exportDrawings(path, { sheet: doc.sheet, instances: doc.instances, format });
    await written(`${upper} Exported`, sent);
  } catch (e) {
    toast.error(`Couldn't Export the ${upper}`, errorMessage(e));
  }
}

/** Null when ejected (with its toast), else the failure's message. */
export async function ejectOutputDrive(drive: { root: string; label: string }): Promise<string | null> {
  try {
    await services.api.ejectDrive(drive.root);
  } catch (e) {
    return errorMessage(e);
  }
  toast.success(`${drive.label} Ejected`, 'You can unplug it now.');
  return null;
}

const labelsOf = (records: readonly CutRecord[]) => [...new Set(records.map((r) => r.stock_label ?? '').filter((l) => l !== ''))];

/**
 * Records the send against the stock. A re-send replaces the last send
 * silently only on the same calendar day; on another day it asks whether
 * this send replaces the last one or is another batch, whether or not the
 * last one came from stock, so a repeat order cut again later keeps the
 * earlier cuts. A sheet that already shows the last send's cuts from its
 * piece is recorded as another batch without asking.
 */
export async function recordSentJob(now: Date = new Date()): Promise<void> {
  const job = useJobStore.getState();
  const request = cutJobFields(job.id, job.doc);
  if (!request) return;
  const stock = useStockStore.getState();
  await stock.load();
  const inventory = useStockStore.getState().inventory;
  if (liveItems(inventory).length === 0) return;
  const last = lastSend(inventory, request.job_id);
  const already = alreadySent(inventory, request.job_id, request.sheet, request.stock);
  let replace = last !== null && !already;
  if (last && !already && !sameDay(last.created, now)) {
    replace = (await dialogs.sendAgain(formatWhen(last.created, now, true), joinWithAnd(labelsOf(last.records)))) === 'replace';
  }
  try {
    const recorded = await useStockStore.getState().recordSend(request, replace);
    useToastStore.getState().show({
      kind: 'success',
      title: 'Recorded as Cut',
      detail: sendSummary(recorded),
      action: { label: 'Undo', run: () => void undoRecordedSend(recorded) },
    });
  } catch (e) {
    toast.error("Couldn't Update the Stock", errorMessage(e));
  }
}

export async function undoRecordedSend(recorded: Recorded): Promise<void> {
  try {
    await useStockStore.getState().takeBack(recorded.records.map((r) => r.id));
    toast.info('Cut Taken Back', 'The stock is as it was before the send.');
  } catch (e) {
    toast.error("Couldn't Take the Cut Back", errorMessage(e));
  }
}

export async function markAsCut(): Promise<void> {
  const job = useJobStore.getState();
  if (!job.open || !job.doc.preset || !job.doc.sheet) return;
  if (!job.doc.instances.some((i) => i.placed)) {
    toast.info('No Parts on the Sheet', 'Mark as Cut records the copies placed on a sheet.');
    return;
  }
  await useStockStore.getState().load();
  await dialogs.markCut(Math.min(useViewStore.getState().sheet, sheetCount(job.doc) - 1));
}

export async function pickStock(): Promise<void> {
  void useStockStore.getState().load();
  const pick = await dialogs.stockPicker();
  if (!pick) return;
  const job = useJobStore.getState();
  const { item } = pick;
  if (reservedElsewhere(item, job.id) && item.reserved) {
    const take = await dialogs.confirm({
      title: `Take ${item.label}?`,
      message: `${reservedText(item.reserved)}. Taking it moves the reservation to this job.`,
      confirm: 'Take It',
    });
    if (!take) return;
  }
  const preset = job.doc.preset;
  const matches = !preset || sameStock(item, preset.material, preset.thickness_mm);
  const placements = pick.placements ? pick.placements.map(([id, placed]) => ({ id, placed })) : null;
  useJobStore.getState().takeStock(item.id, pick.sheet, placements, !matches);
  void reservePiece(item.id);
  if (pick.placements) toast.success(`Arranged on ${item.label}`, formatSize(item.w_mm, item.l_mm, displayUnits()));
}

export async function reservePiece(itemId: string): Promise<void> {
  const job = useJobStore.getState();
  const user = screens.accountStore.user();
  const by = user?.name || user?.email || '';
  try {
    await useStockStore.getState().reserve(itemId, job.id, job.doc.name, by);
  } catch (e) {
    toast.warning("Couldn't Reserve the Piece", errorMessage(e));
  }
}
