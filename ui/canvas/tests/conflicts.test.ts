import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import type { Instance, LayoutConflict } from '../../app/forms';
import { freshServices } from '../../app/tests/boot_fixtures';
import type { FakeApi } from '../../app/tests/fake_api';
import { useJobStore } from '../../job/job_store';
import { part, preset, sheet } from '../../job/tests/fixtures';
import { checkMovingCopies, conflictSentence, conflictSet, installLayoutChecks, stopMovingCheck, useConflictsStore } from '../conflicts_store';

const finding = (kind: LayoutConflict['kind'], a: string, b: string | null, gap = 0): LayoutConflict => ({
  instance_id: a,
  other_id: b,
  kind,
  at: { x: 1, y: 2 },
  gap_mm: gap,
});
const tick = () => new Promise((r) => setTimeout(r, 0));
// The native side's recorded findings: two copies too close, and one past the sheet edge.
const [tooClose, offSheet] = JSON.parse(
  readFileSync(join(import.meta.dirname, '../../../app/tests/data/forms/answers/layout_conflicts.json'), 'utf8'),
) as LayoutConflict[];

let fake: FakeApi;
let off: () => void;
beforeEach(() => {
  fake = freshServices();
  useJobStore.getState().close();
  useConflictsStore.setState({ conflicts: [], moving: null });
  off = installLayoutChecks();
});
afterEach(() => {
  off();
  stopMovingCheck();
});

describe('whole-job checks', () => {
  it('sends one check for ten edits in one task, with no kerf for a mill', async () => {
    useJobStore.getState().newJob(preset('m', 5, { process: 'Mill', kerf_mm: 3 }), sheet);
    for (let i = 0; i < 10; i++) useJobStore.getState().rename(`Job ${i}`);
    await tick();
    expect(fake.callsOf('check_layout')).toHaveLength(1);
    expect((fake.callsOf('check_layout')[0].layout as { kerf_mm: number; spacing_mm: number }).kerf_mm).toBe(0);
  });

  it('drops a slower first answer, and a late answer after the job closed', async () => {
    useJobStore.getState().newJob(preset(), sheet);
    await tick();
    const pending: ((v: LayoutConflict[]) => void)[] = [];
    fake.answerWith('check_layout', () => new Promise<LayoutConflict[]>((r) => pending.push(r)));
    useJobStore.getState().rename('one');
    await tick();
    useJobStore.getState().rename('two');
    await tick();
    pending[1]([finding('OffSheet', 'b', null)]);
    await tick();
    pending[0]([finding('Overlap', 'a', 'c')]);
    await tick();
    expect(useConflictsStore.getState().conflicts.map((c) => c.kind)).toEqual(['OffSheet']);
    useJobStore.getState().rename('three');
    await tick();
    useJobStore.getState().close();
    await tick();
    pending[2]([finding('Overlap', 'a', 'c')]);
    await tick();
    expect(useConflictsStore.getState().conflicts).toEqual([]);
  });

  it('sends nothing without a preset', async () => {
    useJobStore.getState().newJob(null, sheet);
    useJobStore.getState().addParts([part('a')]);
    await tick();
    expect(fake.callsOf('check_layout')).toEqual([]);
  });
});

describe('moving checks', () => {
  const at = (x: number): Instance[] => [{ id: 'a', part_id: 'p', placed: { x_mm: x, y_mm: 0, rotation_deg: 0, mirrored: false, sheet: 0 }, locked: false, mirrored: false }];

  it('sends exactly one more call, with the last position, for five moves during one in flight', async () => {
    const pending: ((v: LayoutConflict[]) => void)[] = [];
    fake.answerWith('check_moving', () => new Promise<LayoutConflict[]>((r) => pending.push(r)));
    checkMovingCopies(at(0));
    for (let x = 1; x <= 5; x++) checkMovingCopies(at(x));
    expect(fake.callsOf('check_moving')).toHaveLength(1);
    pending[0]([]);
    await tick();
    expect(fake.callsOf('check_moving').map((c) => (c.moving as Instance[])[0].placed!.x_mm)).toEqual([0, 5]);
    expect(fake.callsOf('check_moving')[1].rigid).toBe(true);
    stopMovingCheck();
    pending[1]([finding('OffSheet', 'a', null)]);
    await tick();
    expect(useConflictsStore.getState().moving).toBeNull();
  });

  it('drops a dragged copy old pairs at the first moving answer and keeps a pair of two dragged copies', () => {
    const state = {
      conflicts: [finding('Overlap', 'a', 'b'), finding('Overlap', 'a', 'c'), finding('InMargin', 'a', null), finding('InMargin', 'd', null)],
      moving: [finding('TooClose', 'a', 'e', 2)],
    };
    expect([...conflictSet(state, new Set(['a', 'c']))].sort()).toEqual(['a', 'c', 'd', 'e']);
    expect([...conflictSet({ ...state, moving: null }, new Set(['a']))].sort()).toEqual(['a', 'b', 'c', 'd']);
  });
});

describe('sentences', () => {
  const names: Record<string, string> = { a: 'Gusset', b: 'Gusset', c: 'Base', [tooClose.instance_id]: 'Gusset', [tooClose.other_id!]: 'Base' };
  const nameOf = (id: string) => names[id] ?? null;
  const cases: [LayoutConflict, string][] = [
    [finding('Overlap', 'a', 'b'), 'Two Gusset parts overlap.'],
    [finding('Overlap', 'a', 'c'), 'Gusset and Base overlap.'],
    [finding('TooClose', 'a', 'b', 2), 'Two Gusset parts are 2 mm apart.'],
    [tooClose, 'Gusset and Base are 3.1 mm apart.'],
    [offSheet, 'Base goes past the sheet edge.'],
    [finding('InMargin', 'x', null), 'a part is inside the edge margin.'],
    [finding('EarlierCut', 'a', null, 3), 'Gusset is 3 mm from where this piece was already cut.'],
    [finding('EarlierCut', 'a', null, 0), 'Gusset sits where this piece was already cut.'],
    [finding('KerfApart', 'a', 'c'), 'Gusset and Base are a kerf apart outside a full block.'],
  ];
  it.each(cases)('%o', (c, text) => expect(conflictSentence(c, nameOf, 'mm')).toBe(text));
});
