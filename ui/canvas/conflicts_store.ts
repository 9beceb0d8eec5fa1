// The layout findings the page shows: the whole job's, checked again once per
// task after every change of the job (only the newest answer is taken, so a
// slow one never replaces a newer), and the dragged copies', checked with at
// most one request in flight and the newest position waiting. Failed checks
// are silent. Also the sentence of each finding.
import { create } from 'zustand';
import type { Instance, LayoutConflict } from '../app/forms';
import { services } from '../app/services';
import { formatLength, type Units } from '../lib/units';
import { layoutDto } from '../job/job_doc';
import { useJobStore } from '../job/job_store';

export interface ConflictsState {
  conflicts: LayoutConflict[];
  moving: LayoutConflict[] | null;
}

export const useConflictsStore = create<ConflictsState>()(() => ({ conflicts: [], moving: null }));

let scheduled = false;
let wholeGeneration = 0;
let movingGeneration = 0;
let waiting: Instance[] | null = null;
let inFlight = false;

async function checkWholeJob(): Promise<void> {
  scheduled = false;
  const job = useJobStore.getState();
  const generation = ++wholeGeneration;
  const layout = job.open ? layoutDto(job.doc) : null;
  if (!layout) {
    useConflictsStore.setState({ conflicts: [] });
    return;
  }
  try {
    const answer = await services.api.checkLayout(layout);
    if (generation === wholeGeneration) useConflictsStore.setState({ conflicts: answer });
  } catch {
    // The last findings stay.
  }
}

/** Runs the whole-job check at the end of this task, once however many changes came in it. */
export function scheduleLayoutCheck(): void {
  if (scheduled) return;
  scheduled = true;
  queueMicrotask(() => void checkWholeJob());
}

async function sendMoving(): Promise<void> {
  while (waiting) {
    const moving = waiting;
    waiting = null;
    inFlight = true;
    const generation = movingGeneration;
    try {
      const answer = await services.api.checkMoving(moving, true);
      if (generation === movingGeneration) useConflictsStore.setState({ moving: answer });
    } catch {
      // Ignored: the next position is checked anyway.
    }
  }
  inFlight = false;
}

/** Checks the dragged copies at their proposed places; the newest position wins. */
export function checkMovingCopies(moving: Instance[]): void {
  waiting = moving;
  if (!inFlight) void sendMoving();
}

/** Ends the drag check: answers on their way are dropped. */
export function stopMovingCheck(): void {
  movingGeneration++;
  waiting = null;
  useConflictsStore.setState({ moving: null });
}

/** Whole-job checks on every job revision; answers the unsubscribe. */
export function installLayoutChecks(): () => void {
  return useJobStore.subscribe((s, before) => {
    if (s.revision !== before.revision) scheduleLayoutCheck();
  });
}

/** The copies to hatch; during a drag the dragged copies' old findings give way to the moving ones. */
export function conflictSet(state: ConflictsState, dragged: ReadonlySet<string> | null): Set<string> {
  const ids = new Set<string>();
  const add = (c: LayoutConflict) => {
    ids.add(c.instance_id);
    if (c.other_id) ids.add(c.other_id);
  };
  if (!state.moving || !dragged) {
    state.conflicts.forEach(add);
    return ids;
  }
  for (const c of state.conflicts) {
    const a = dragged.has(c.instance_id);
    if (c.other_id === null ? !a : a === dragged.has(c.other_id)) add(c);
  }
  state.moving.forEach(add);
  return ids;
}

/** The sentence of a finding; `nameOf` gives a copy's part name or null. */
export function conflictSentence(c: LayoutConflict, nameOf: (id: string) => string | null, units: Units): string {
  const a = nameOf(c.instance_id) ?? 'a part';
  const b = c.other_id ? (nameOf(c.other_id) ?? 'a part') : 'a part';
  const pair = a === b ? `Two ${a} parts` : `${a} and ${b}`;
  const gap = formatLength(c.gap_mm, units);
  switch (c.kind) {
    case 'Overlap':
      return `${pair} overlap.`;
    case 'TooClose':
      return `${pair} are ${gap} apart.`;
    case 'OffSheet':
      return `${a} goes past the sheet edge.`;
    case 'InMargin':
      return `${a} is inside the edge margin.`;
    case 'EarlierCut':
      return c.gap_mm > 0 ? `${a} is ${gap} from where this piece was already cut.` : `${a} sits where this piece was already cut.`;
    case 'KerfApart':
      return `${pair} are a kerf apart outside a full block.`;
  }
}
