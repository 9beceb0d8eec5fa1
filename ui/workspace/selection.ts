// The commands on the selected copies that the toolbar, the part menu and the
// keys share, and the values the frame derives from the job and the
// selection. Each command is one job store action, so one undo step.
import type { Instance } from '../app/forms';
import type { PageJobDoc } from '../job/job_doc';
import { useJobStore } from '../job/job_store';
import { useViewStore } from '../job/view_store';

/** `none`: no selected copy is placed; `unlock`: every selected placed copy is locked; else `lock`. */
export type LockState = 'none' | 'lock' | 'unlock';

export function anyPlaced(doc: PageJobDoc): boolean {
  return doc.instances.some((i) => i.placed !== null);
}

function selectedCopies(doc: PageJobDoc, selection: readonly string[]): Instance[] {
  const wanted = new Set(selection);
  return doc.instances.filter((i) => wanted.has(i.id));
}

export function lockState(doc: PageJobDoc, selection: readonly string[]): LockState {
  const placed = selectedCopies(doc, selection).filter((i) => i.placed !== null);
  if (placed.length === 0) return 'none';
  return placed.every((i) => i.locked) ? 'unlock' : 'lock';
}

/** Whether every selected copy is a copy of one part; that part's id, else null. */
export function singlePartOf(doc: PageJobDoc, selection: readonly string[]): string | null {
  const parts = new Set(selectedCopies(doc, selection).map((i) => i.part_id));
  return parts.size === 1 ? [...parts][0] : null;
}

const selection = () => useViewStore.getState().selection;
const job = () => useJobStore.getState();

/** Positive turns counter-clockwise; only placed, unlocked copies turn. */
export function rotateSelection(deg: number): void {
  job().rotate([...selection()], deg);
}

export function mirrorSelection(): void {
  job().mirror([...selection()]);
}

export function setSelectionAngle(deg: number): void {
  job().setRotation([...selection()], deg);
}

export function toggleSelectionLock(): void {
  const ids = [...selection()];
  const state = lockState(job().doc, ids);
  if (state === 'none') return;
  job().setLocked(ids, state === 'lock');
}

export function duplicateSelection(): void {
  const made = job().duplicate([...selection()]);
  if (made.length > 0) useViewStore.getState().select(made, 'replace');
}

export function deleteSelection(): void {
  const ids = [...selection()];
  if (ids.length === 0) return;
  job().remove(ids);
  useViewStore.getState().clearSelection();
}

export function selectAllCopiesOfSelection(): void {
  const { doc } = job();
  const parts = new Set(selectedCopies(doc, selection()).map((i) => i.part_id));
  useViewStore.getState().select(
    doc.instances.filter((i) => parts.has(i.part_id)).map((i) => i.id),
    'replace',
  );
}

export function selectAllOnSheet(): void {
  const sheet = useViewStore.getState().sheet;
  useViewStore.getState().select(
    job()
      .doc.instances.filter((i) => i.placed === null || i.placed.sheet === sheet)
      .map((i) => i.id),
    'replace',
  );
}
