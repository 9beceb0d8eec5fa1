// The main road of a job: adding drawings (with the units question), arranging
// with live progress and a stop, editing a part, start points, and generating
// with the check that sends the user to the problems. Every failure is a
// "Couldn't ..." error toast with the native message unchanged; the job and
// the result change only after a successful answer.
import type { ArrangeResult, GenerateResult, ImportOutcome, Issue, PartInfo } from '../app/forms';
import { machineUnits } from '../app/forms';
import { errorMessage } from '../app/bridge';
import { services } from '../app/services';
import { useAppStore } from '../app/app_store';
import { fillScreen, screens } from '../app/screens';
import { countNoun, formatPercent, formatSize, type Units } from '../lib/units';
import { pickDrawings } from '../lib/file_dialogs';
import { arrangeRequest, generateRequest } from './job_doc';
import { useJobStore } from './job_store';
import { useArrangeStore } from './arrange_store';
import { useViewStore, type Tab } from './view_store';
import { readyResultOf, resultStale, useResultStore } from './result_store';
import { toast } from './toast_store';
import { dialogs } from './dialog_queue';

// ---- Units ----

let lastUnits: Units = 'in';

/** The units of the last units question since the page loaded; inches at first. */
export const lastChosenUnits = (): Units => lastUnits;

/** Puts the last units back to inches (tests). */
export function forgetLastUnits(): void {
  lastUnits = 'in';
}

export const displayUnits = (): Units => machineUnits(useAppStore.getState().machine);

// ---- Import ----

export const drawingExtensions = ['dxf', 'svg', 'plt', 'hpgl', 'hpg', 'hgl'] as const;

export function isDrawing(path: string): boolean {
  const dot = path.lastIndexOf('.');
  const cut = Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\'));
  if (dot <= cut + 1) return false;
  return (drawingExtensions as readonly string[]).includes(path.slice(dot + 1).toLowerCase());
}

/** The message about a file's open contours, or null when it has none. */
export function openContourMessage(fileName: string, issues: readonly Issue[]): string | null {
  const n = issues.filter((i) => i.code === 'OpenContour').length;
  if (n === 0) return null;
  return `${fileName} has ${countNoun(n, 'open contour')}. Fix ${n > 1 ? 'them' : 'it'} in CAD and re-import.`;
}

/** Counted words in title case: "1 Part", "2 Parts". */
const titleCount = (n: number, word: string) => countNoun(n, word);

type NeedsChoice = Extract<ImportOutcome, { kind: 'needs_choice' }>;

/**
 * What an answer given "for the other files" settles in the rest of an
 * import: the units of the files that name none (null when it came from a
 * file that states its own), and taking every file of several parts as its
 * separate parts.
 */
type ForOthers = { units: Units | null } | null;

/** Whether the answer for the others already answers this file; a file's own stated units are kept. */
const settled = (o: NeedsChoice, forOthers: ForOthers) =>
  forOthers !== null && (!o.units_missing || forOthers.units !== null);

/** Whether an answer to the question of `asked` can answer `other` too: units answer every question, a split only splits. */
const answers = (asked: NeedsChoice, other: NeedsChoice) => asked.units_missing || !other.units_missing;

export async function importDrawings(paths: readonly string[]): Promise<void> {
  const kept = paths.filter(isDrawing);
  const skipped = paths.length - kept.length;
  if (skipped > 0) toast.warning(`Skipped ${titleCount(skipped, 'File')}`, 'Torvane reads DXF, SVG and HPGL files.');
  if (kept.length === 0) return;
  if (!useJobStore.getState().open && !(await screens.newJobFlow())) return;

  let outcomes: ImportOutcome[];
  try {
    outcomes = await services.api.importFiles(kept);
  } catch (e) {
    toast.error("Couldn't Import", errorMessage(e));
    return;
  }

  const parts: PartInfo[] = [];
  const problems: string[] = [];
  let forOthers: ForOthers = null;
  for (let n = 0; n < outcomes.length; n++) {
    let outcome = outcomes[n];
    if (outcome.kind === 'needs_choice') {
      let answer;
      if (settled(outcome, forOthers)) {
        answer = { accept: true, units: outcome.units_missing ? forOthers!.units : null, all: true };
      } else {
        const asked = outcome;
        const others = outcomes
          .slice(n + 1)
          .filter((o): o is NeedsChoice => o.kind === 'needs_choice' && !settled(o, forOthers) && answers(asked, o)).length;
        answer = await dialogs.importChoice(outcome, forOthers?.units ?? lastUnits, others);
        if (answer.accept && answer.units) lastUnits = answer.units;
        if (answer.accept && answer.all) forOthers = { units: answer.units };
      }
      try {
        outcome = await services.api.resolveImport(outcome.pending_id, answer.units, answer.accept);
      } catch (e) {
        problems.push(errorMessage(e));
        continue;
      }
    }
    if (outcome.kind === 'imported') {
      parts.push(...outcome.parts);
      const message = openContourMessage(outcome.file_name, [...outcome.notices, ...outcome.parts.flatMap((p) => p.issues)]);
      if (message) problems.push(message);
    } else if (outcome.kind === 'failed') {
      problems.push(outcome.message);
    }
  }

  if (parts.length > 0) {
    useJobStore.getState().addParts(parts);
    if (parts.length === 1) {
      const p = parts[0];
      toast.success('Added 1 Part', `${p.name}, ${formatSize(p.w_mm, p.h_mm, displayUnits())}`);
    } else {
      toast.success(
        `Added ${titleCount(parts.length, 'Part')}`,
        `${countNoun(parts.length, 'part')} in the tray. Arrange them or drag them onto the sheet.`,
      );
    }
  }
  for (const problem of problems) toast.error('Import Problem', problem);
}

export async function addPartsFromDialog(): Promise<void> {
  const paths = await pickDrawings(useJobStore.getState().path);
  if (paths.length > 0) await importDrawings(paths);
}

/** Until the job files module gives its own: a new job with no preset and no sheet, shown at once. */
export async function plainNewJob(): Promise<boolean> {
  useJobStore.getState().newJob(null, null);
  useResultStore.getState().clear();
  useAppStore.getState().go('workspace');
  return true;
}

// ---- Arrange ----

export const pickSheetAndProcess = 'Pick a sheet and a process first.';

export async function arrangeJob(): Promise<void> {
  const arrange = useArrangeStore.getState();
  if (arrange.running) return;
  const job = useJobStore.getState();
  const { doc } = job;
  if (!doc.preset || !doc.sheet) {
    toast.error(pickSheetAndProcess);
    return;
  }
  const copies = doc.instances.filter((i) => job.parts[i.part_id]?.placeable);
  if (copies.length === 0) {
    toast.info('Nothing to Arrange', 'Add parts first.');
    return;
  }
  // The layout is made for this job, sheet and process: an answer for others is not used.
  const madeFor = { id: job.id, sheet: JSON.stringify(doc.sheet), preset: JSON.stringify(doc.preset) };
  arrange.set({ running: true, progress: null, cancelling: false, limit_s: arrange.options.seconds });
  try {
    const req = arrangeRequest(doc, copies, arrange.options)!;
    const result: ArrangeResult = await services.api.arrange(req, (progress) => useArrangeStore.getState().set({ progress }));
    const now = useJobStore.getState();
    if (
      !now.open ||
      now.id !== madeFor.id ||
      JSON.stringify(now.doc.sheet) !== madeFor.sheet ||
      JSON.stringify(now.doc.preset) !== madeFor.preset
    ) {
      toast.warning('Arrange Result Not Used', 'The sheet or the process changed while Torvane was arranging. Arrange again.');
      return;
    }
    now.setPlacements(result.placements.map(([id, placed]) => ({ id, placed })));
    if (result.warning) toast.warning('Simple Layout Used', result.warning);
    const placed = result.placements.length - result.unplaced;
    // The copies of parts with problems were never sent: without a word the user would think them arranged too.
    const left = doc.instances.length - copies.length;
    const leftText = left > 0 ? ` ${left === 1 ? '1 copy of a part with problems stays' : `${left} copies of parts with problems stay`} in the tray.` : '';
    if (result.unplaced > 0) {
      toast.warning(
        `Arranged ${titleCount(placed, 'Part')}`,
        `${countNoun(result.unplaced, 'part')} didn't fit and ${result.unplaced > 1 ? 'are' : 'is'} in the tray.${leftText}`,
      );
    } else {
      toast.success(`Arranged ${titleCount(placed, 'Part')}`, `${formatPercent(result.utilization)} of the usable area.${leftText}`);
    }
    useViewStore.getState().fitSheet();
  } catch (e) {
    toast.error("Couldn't Arrange", errorMessage(e));
  } finally {
    useArrangeStore.getState().set({ running: false, cancelling: false });
  }
}

export async function stopArranging(): Promise<void> {
  useArrangeStore.getState().set({ cancelling: true });
  await services.api.cancelArrange().catch(() => null);
}

// ---- View, parts and start points ----

export function goToSheet(index: number): void {
  const view = useViewStore.getState();
  view.setSheet(index);
  view.clearSelection();
  useResultStore.getState().showSheet();
}

export async function openPartEditor(partId: string): Promise<void> {
  const part = useJobStore.getState().parts[partId];
  if (!part) return;
  const changed = await dialogs.editPart(part, displayUnits());
  if (!changed) return;
  useJobStore.getState().replacePart(partId, changed);
  if (!changed.placeable) toast.warning("Still Can't Be Cut", "See the part's issues for what is left.");
}

const regenerateOnPreview = async () => {
  if (useViewStore.getState().tab === 'preview') await generateJob();
};

export async function setStartPoint(partId: string, contourId: number, at: { x: number; y: number } | null): Promise<void> {
  useJobStore.getState().setStart(partId, contourId, at);
  await regenerateOnPreview();
}

export async function clearStartPoints(): Promise<void> {
  useJobStore.getState().clearStarts();
  await regenerateOnPreview();
}

export async function setOffcutsAndRegenerate(value: boolean | null): Promise<void> {
  useJobStore.getState().setOffcuts(value);
  await regenerateOnPreview();
}

export async function setRestAndRegenerate(value: boolean): Promise<void> {
  useJobStore.getState().setRest(value);
  await regenerateOnPreview();
}

// ---- Generate ----

export const blockedReason = 'some parts overlap, sit too close, or hang off the sheet.';
export const heldBackBySafetyCheck =
  "Torvane made the toolpath but held back the G-code: the safety check refused lines the machine's post wrote. Check the post in Settings, Machine; Copy Diagnostics in the Torvane menu has the details.";
export const heldBack = 'Torvane made the toolpath but held back the G-code.';
const layoutCodes: ReadonlySet<string> = new Set(['Overlap', 'SpacingTooSmall', 'OutsideSheet', 'EarlierCut', 'Unplaced']);

const upperFirst = (text: string) => text.charAt(0).toUpperCase() + text.slice(1);

/** Generates the job; answers whether a usable result is now shown. */
export async function generateJob(): Promise<boolean> {
  const results = useResultStore.getState();
  if (results.generating) return false;
  const job = useJobStore.getState();
  const req = generateRequest(job.doc);
  if (!req) {
    toast.error(pickSheetAndProcess);
    return false;
  }
  if (!job.doc.instances.some((i) => i.placed)) {
    toast.info('No Parts on the Sheet', 'Arrange the parts or drag them onto the sheet first.');
    return false;
  }
  const revision = job.revision;
  results.setGenerating(true);
  let answer: GenerateResult;
  try {
    answer = await services.api.generate(req);
  } catch (e) {
    toast.error("Couldn't Generate", errorMessage(e));
    return false;
  } finally {
    useResultStore.getState().setGenerating(false);
  }

  const i = answer.sheets.findIndex((s) => s.blocked || !s.gcode_ready);
  if (i < 0) {
    useResultStore.getState().setResult(answer, revision);
    useViewStore.getState().setTab('preview');
    return true;
  }
  const anyBlocked = answer.sheets.some((s) => s.blocked);
  useViewStore.getState().setSheet(i);
  if (anyBlocked) useResultStore.getState().clear();
  else useResultStore.getState().setResult(answer, revision);
  const sheet = answer.sheets[i];
  const errors = sheet.issues.filter((x) => x.severity === 'Error');
  // Any Error blocks a sheet; only the layout's own say the parts are in the way.
  const byLayout = sheet.blocked && errors.every((x) => layoutCodes.has(x.code));
  const reason = byLayout
    ? blockedReason
    : errors.some((x) => x.code === 'InvalidGcode')
      ? heldBackBySafetyCheck
      : heldBack;
  const intro = answer.sheets.length > 1 ? `On sheet ${i + 1}: ${reason}` : upperFirst(reason);
  await dialogs.issues('Fix These Before Generating', intro, errors.length > 0 ? errors : sheet.issues);
  if (!anyBlocked) useViewStore.getState().setTab('preview');
  return false;
}

const isStale = () => {
  const r = useResultStore.getState();
  return resultStale(r.result, r.revision, useJobStore.getState().revision);
};

/** Generates without a word when `wanted` holds; an answer after an edit is dropped, a failure says nothing. */
async function quietGenerate(wanted: () => boolean): Promise<void> {
  const results = useResultStore.getState();
  if (results.generating || !wanted()) return;
  const job = useJobStore.getState();
  const req = generateRequest(job.doc);
  if (!req) return;
  const revision = job.revision;
  results.setGenerating(true);
  try {
    const answer = await services.api.generate(req);
    if (useJobStore.getState().revision === revision) useResultStore.getState().setResult(answer, revision);
  } catch {
    // Nothing is said: the shown result stays as it was.
  } finally {
    useResultStore.getState().setGenerating(false);
  }
}

/** Generates again without a word when the shown result is stale; an answer after an edit is dropped. */
export const refreshResult = (): Promise<void> => quietGenerate(isStale);

/**
 * Generates again without a word while a current result is shown, so that
 * what it prices follows new cost rates; an answer after an edit is dropped.
 */
export const regenerateShownResult = (): Promise<void> => quietGenerate(() => !isStale());

export async function switchTab(tab: Tab): Promise<void> {
  if (tab === 'preview' && isStale()) {
    await generateJob();
    return;
  }
  useViewStore.getState().setTab(tab);
}

/** The current result when every sheet has G-code, generating first when it is stale. */
export async function readyResult(): Promise<GenerateResult | null> {
  if (isStale() && !(await generateJob())) return null;
  const r = useResultStore.getState();
  return readyResultOf(r.result, r.revision, useJobStore.getState().revision);
}

/** Fills the registry's job flows this module provides, keeping a fuller flow installed before (the job files' new-job flow). */
export function installJobActions(): void {
  fillScreen('importDrawings', importDrawings);
  fillScreen('newJobFlow', plainNewJob);
}
