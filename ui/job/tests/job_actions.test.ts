import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { beforeEach, describe, expect, it } from 'vitest';
import type { ArrangeProgress, ArrangeResult, GenerateResult, ImportOutcome, Issue, PartInfo, SheetResult } from '../../app/forms';
import { initialAppState, useAppStore } from '../../app/app_store';
import { resetScreens, screens } from '../../app/screens';
import { bootstrap, freshServices } from '../../app/tests/boot_fixtures';
import type { FakeApi } from '../../app/tests/fake_api';
import { useDialogQueue } from '../dialog_queue';
import { useToastStore } from '../toast_store';
import { initialViewState, useViewStore } from '../view_store';
import { initialResultState, useResultStore } from '../result_store';
import { initialArrangeState, useArrangeStore } from '../arrange_store';
import { useJobStore } from '../job_store';
import {
  arrangeJob,
  forgetLastUnits,
  generateJob,
  importDrawings,
  installJobActions,
  lastChosenUnits,
  openContourMessage,
  readyResult,
  switchTab,
} from '../job_actions';
import { answerNext, part, preset, sheet, sheetResult } from './fixtures';

// The recorded native answers.
const answers = join(import.meta.dirname, '../../../app/tests/data/forms/answers');
const recorded = <T>(name: string): T => JSON.parse(readFileSync(join(answers, name), 'utf8')) as T;
const imported = recorded<Extract<ImportOutcome, { kind: 'imported' }>>('import_outcome_imported.json');
const needsChoice = recorded<Extract<ImportOutcome, { kind: 'needs_choice' }>>('import_outcome_needs_choice.json');
const arrangeResult = recorded<ArrangeResult>('arrange_result.json');
const arrangeProgress = recorded<ArrangeProgress>('arrange_progress.json');
const blocked = recorded<GenerateResult>('generate_result_blocked.json');

const importedPart = (id: string, extra: Partial<PartInfo> = {}): PartInfo => ({ ...imported.parts[0], id, name: id, ...extra });
const importedFile = (fileName: string, parts: PartInfo[], notices: Issue[] = []): ImportOutcome => ({
  kind: 'imported',
  file_name: fileName,
  parts,
  notices,
});
const noUnits = (id: string, parts = 1): ImportOutcome => ({ ...needsChoice, pending_id: id, file_name: `${id}.dxf`, part_count: parts });

const generated = (sheets: SheetResult[]): GenerateResult => ({ sheets, file_name: 'job.nc', hot_folder: null, cost: null });

let fake: FakeApi;
beforeEach(() => {
  fake = freshServices();
  useAppStore.setState({ ...initialAppState(), machine: bootstrap({}).machine, screen: 'start' });
  useJobStore.getState().close();
  useDialogQueue.setState({ queue: [] });
  useToastStore.setState({ toasts: [] });
  useViewStore.setState(initialViewState());
  useResultStore.getState().clear();
  useResultStore.setState(initialResultState());
  useArrangeStore.setState(initialArrangeState());
  resetScreens();
  installJobActions();
  forgetLastUnits();
});

const toasts = () => useToastStore.getState().toasts.map((t) => [t.kind, t.title, t.detail]);


function openJob(parts: PartInfo[] = [part('a'), part('b')]) {
  const job = useJobStore.getState();
  job.newJob(preset(), sheet);
  job.addParts(parts);
}

describe('installJobActions', () => {
  it('fills the placeholders and keeps a fuller flow installed before it, whatever the order', async () => {
    expect(screens.importDrawings).toBe(importDrawings);
    expect(await screens.newJobFlow()).toBe(true);
    resetScreens();
    const fuller = async () => false;
    screens.newJobFlow = fuller;
    installJobActions();
    expect(screens.newJobFlow).toBe(fuller);
    expect(screens.importDrawings).toBe(importDrawings);
  });
});

describe('importDrawings', () => {
  it('imports the drawings, skips the rest and starts a job when none is open', async () => {
    fake.answer('import_files', [importedFile('A.dxf', [importedPart('A')]), importedFile('B.DXF', [importedPart('B')])]);
    await importDrawings(['/d/A.dxf', '/d/B.DXF', '/d/notes.pdf']);
    expect(fake.callsOf('import_files')).toEqual([{ paths: ['/d/A.dxf', '/d/B.DXF'] }]);
    expect(useJobStore.getState().open).toBe(true);
    expect(useAppStore.getState().screen).toBe('workspace');
    expect(useJobStore.getState().doc.partIds).toEqual(['A', 'B']);
    expect(toasts()).toEqual([
      ['warning', 'Skipped 1 File', 'Torvane reads DXF, SVG and HPGL files.'],
      ['success', 'Added 2 Parts', '2 parts in the tray. Arrange them or drag them onto the sheet.'],
    ]);
  });

  it('adds nothing when import_files fails', async () => {
    openJob([]);
    fake.fail('import_files', { kind: 'io', message: "Can't read /d/A.dxf." });
    await importDrawings(['/d/A.dxf']);
    expect(toasts()).toEqual([['error', "Couldn't Import", "Can't read /d/A.dxf."]]);
    expect(useJobStore.getState().doc.partIds).toEqual([]);
  });

  it('asks once for three single-part drawings without units and applies the answer to the others', async () => {
    openJob([]);
    fake
      .answer('import_files', [noUnits('p1'), noUnits('p2'), noUnits('p3')])
      .answerWith('resolve_import', (args) => importedFile(`${args.pending_id}.dxf`, [importedPart(String(args.pending_id))]));
    const done = importDrawings(['/d/1.dxf', '/d/2.dxf', '/d/3.dxf']);
    const props = await answerNext('import-choice', { accept: true, units: 'mm', all: true });
    await done;
    expect([props.others, props.units]).toEqual([2, 'in']);
    expect(fake.callsOf('resolve_import')).toEqual([
      { pending_id: 'p1', units: 'mm', accept: true },
      { pending_id: 'p2', units: 'mm', accept: true },
      { pending_id: 'p3', units: 'mm', accept: true },
    ]);
    expect(lastChosenUnits()).toBe('mm');
    expect(useJobStore.getState().doc.partIds).toEqual(['p1', 'p2', 'p3']);
  });

  const stated = (id: string, parts: number): ImportOutcome => ({ ...needsChoice, pending_id: id, file_name: `${id}.dxf`, part_count: parts, units_missing: false });
  const dialogUnits = { mm: 'mm', none: null } as const;

  // Each file is one outcome; each step answers the next dialog: the units ('mm' or 'none' for a file that
  // states its own), whether the answer goes for the others, and the others the dialog offered it to.
  it.each([
    ['units for all answer every later file, a file of several parts too, and keep stated units', [noUnits('p1'), noUnits('many', 3), stated('own', 2), noUnits('p4')], [['mm', true, 3]], ['mm', 'mm', null, 'mm']],
    ['a split for all answers only the files that state their units', [stated('s1', 3), noUnits('p1', 2), stated('s2', 2)], [['none', true, 1], ['mm', false, 0]], [null, 'mm', null]],
    ['an answer for one file only leaves the next asked', [noUnits('p1'), noUnits('p2', 4)], [['mm', false, 1], ['mm', false, 0]], ['mm', 'mm']],
  ] as const)('%s', async (_, files, steps, resolved) => {
    openJob([]);
    fake
      .answer('import_files', [...files])
      .answerWith('resolve_import', (args) => importedFile(`${args.pending_id}.dxf`, [importedPart(String(args.pending_id))]));
    const done = importDrawings(files.map((f) => `/d/${f.file_name}`));
    const offered = [];
    for (const [units, all] of steps) {
      offered.push((await answerNext('import-choice', { accept: true, units: dialogUnits[units], all })).others);
    }
    await done;
    expect(offered).toEqual(steps.map((s) => s[2]));
    expect(useDialogQueue.getState().queue).toEqual([]);
    expect(fake.callsOf('resolve_import').map((c) => c.units)).toEqual(resolved);
    expect(useJobStore.getState().doc.partIds).toHaveLength(files.length);
  });

  it('sends exactly the refusal of a cancelled file, and a cancel goes for no other file', async () => {
    openJob([]);
    fake
      .answer('import_files', [noUnits('many', 3), noUnits('p1')])
      .answerWith('resolve_import', (args) =>
        args.accept ? importedFile('p1.dxf', [importedPart('p1')]) : { kind: 'cancelled', file_name: 'many.dxf' },
      );
    const done = importDrawings(['/d/many.dxf', '/d/1.dxf']);
    await answerNext('import-choice', { accept: false, units: null, all: true });
    await answerNext('import-choice', { accept: true, units: 'mm', all: false });
    await done;
    expect(fake.callsOf('resolve_import')).toEqual([
      { pending_id: 'many', units: null, accept: false },
      { pending_id: 'p1', units: 'mm', accept: true },
    ]);
    expect(useJobStore.getState().doc.partIds).toEqual(['p1']);
    expect(toasts().map((t) => t[1])).toEqual(['Added 1 Part']);
  });

  it('tells about open contours after the parts are added', async () => {
    openJob([]);
    const open: Issue = { severity: 'Error', code: 'OpenContour', message: 'open', part_id: null, instance_id: null, at: null };
    fake.answer('import_files', [importedFile('plate.dxf', [importedPart('Plate', { issues: [open, open] })], [open])]);
    await importDrawings(['/d/plate.dxf']);
    expect(toasts()).toEqual([
      ['success', 'Added 1 Part', 'Plate, 3.937 x 1.969 in'],
      ['error', 'Import Problem', 'plate.dxf has 3 open contours. Fix them in CAD and re-import.'],
    ]);
    expect(openContourMessage('a.dxf', [open])).toBe('a.dxf has 1 open contour. Fix it in CAD and re-import.');
    expect(openContourMessage('a.dxf', [])).toBeNull();
  });
});

describe('arrangeJob', () => {
  it('says there is nothing to arrange without a placeable part', async () => {
    openJob([part('a', 10, 10), { ...part('b'), placeable: false }]);
    useJobStore.getState().remove(useJobStore.getState().doc.instances.filter((i) => i.part_id === 'a').map((i) => i.id));
    await arrangeJob();
    expect(toasts()).toEqual([['info', 'Nothing to Arrange', 'Add parts first.']]);
    expect(fake.callsOf('arrange')).toEqual([]);
  });

  it.each([
    [1, 0, 'success', '50% of the usable area. 1 copy of a part with problems stays in the tray.'],
    [3, 1, 'warning', "1 part didn't fit and is in the tray. 3 copies of parts with problems stay in the tray."],
  ])('counts the %i copies of parts with problems left in the tray (%i unplaced)', async (bad, unplaced, kind, detail) => {
    openJob([part('a'), { ...part('b'), placeable: false }]);
    useJobStore.getState().setQuantity('a', 2);
    useJobStore.getState().setQuantity('b', bad);
    const ids = useJobStore.getState().doc.instances.filter((i) => i.part_id === 'a').map((i) => i.id);
    fake.answer('arrange', {
      ...arrangeResult,
      warning: null,
      utilization: 0.5,
      unplaced,
      placements: ids.map((id, n) => [id, n < 2 - unplaced ? { x_mm: 100 + 50 * n, y_mm: 100, rotation_deg: 0, mirrored: false, sheet: 0 } : null]),
    });
    await arrangeJob();
    expect((fake.callsOf('arrange')[0].req as { instances: unknown[] }).instances).toHaveLength(2);
    expect(toasts()).toEqual([[kind, `Arranged ${2 - unplaced} Part${2 - unplaced === 1 ? '' : 's'}`, detail]]);
  });

  it('sends nothing while one runs, passes the progress on before the answer and counts the unplaced', async () => {
    const parts = Array.from({ length: 10 }, (_, i) => part(`p${i}`));
    openJob(parts);
    const ids = useJobStore.getState().doc.instances.map((i) => i.id);
    let seenProgress: (ArrangeProgress | null)[] = [];
    let finish!: () => void;
    fake.answerWith('arrange', async (_args, progress) => {
      progress!(arrangeProgress);
      progress!({ ...arrangeProgress, placed: 9 });
      await new Promise<void>((r) => (finish = r));
      seenProgress = [useArrangeStore.getState().progress];
      return { ...arrangeResult, warning: null, utilization: 0.5, unplaced: 1, placements: ids.map((id, n) => [id, n < 9 ? { x_mm: 100 + n, y_mm: 100, rotation_deg: 0, mirrored: false, sheet: 0 } : null]) };
    });
    const running = arrangeJob();
    await arrangeJob();
    expect(fake.callsOf('arrange')).toHaveLength(1);
    expect(useArrangeStore.getState()).toMatchObject({ running: true, progress: { ...arrangeProgress, placed: 9 } });
    finish();
    await running;
    expect(seenProgress).toEqual([{ ...arrangeProgress, placed: 9 }]);
    const req = fake.callsOf('arrange')[0].req as { instances: unknown[]; options: unknown };
    expect(req.instances).toHaveLength(10);
    expect(req.options).toEqual(useArrangeStore.getState().options);
    expect(toasts()).toEqual([['warning', 'Arranged 9 Parts', "1 part didn't fit and is in the tray."]]);
    expect(useJobStore.getState().doc.instances.filter((i) => i.placed)).toHaveLength(9);
    expect(useArrangeStore.getState()).toMatchObject({ running: false, cancelling: false });
    expect(useViewStore.getState().camera?.kind).toBe('fit-sheet');
  });

  it('uses no answer made for another sheet', async () => {
    openJob([part('a')]);
    const id = useJobStore.getState().doc.instances[0].id;
    let finish!: () => void;
    fake.answerWith('arrange', async () => {
      await new Promise<void>((r) => (finish = r));
      return { ...arrangeResult, unplaced: 0, placements: [[id, { x_mm: 100, y_mm: 100, rotation_deg: 0, mirrored: false, sheet: 0 }]] };
    });
    const running = arrangeJob();
    await new Promise((r) => setTimeout(r, 0));
    useJobStore.getState().setSheet({ w_mm: 1000, l_mm: 500, label: null });
    finish();
    await running;
    expect(useJobStore.getState().doc.instances[0].placed).toBeNull();
    expect(toasts()).toEqual([
      ['warning', 'Arrange Result Not Used', 'The sheet or the process changed while Torvane was arranging. Arrange again.'],
    ]);
    expect(useArrangeStore.getState()).toMatchObject({ running: false, cancelling: false });
  });

  it('keeps an answer when only the name changed meanwhile', async () => {
    openJob([part('a')]);
    const id = useJobStore.getState().doc.instances[0].id;
    let finish!: () => void;
    fake.answerWith('arrange', async () => {
      await new Promise<void>((r) => (finish = r));
      return { ...arrangeResult, warning: null, unplaced: 0, placements: [[id, { x_mm: 100, y_mm: 100, rotation_deg: 0, mirrored: false, sheet: 0 }]] };
    });
    const running = arrangeJob();
    await new Promise((r) => setTimeout(r, 0));
    useJobStore.getState().rename('Brackets');
    finish();
    await running;
    expect(useJobStore.getState().doc.instances[0].placed).not.toBeNull();
  });
});

describe('generateJob', () => {
  function placedJob() {
    openJob([part('a')]);
    const id = useJobStore.getState().doc.instances[0].id;
    useJobStore.getState().setPlacements([{ id, placed: { x_mm: 100, y_mm: 100, rotation_deg: 0, mirrored: false, sheet: 0 } }]);
  }

  it('shows the blocked sheet, clears the result, keeps the tab and lists the problems', async () => {
    placedJob();
    // Sheet 2 of three is blocked: it has no parts.
    fake.answer('generate', blocked);
    useResultStore.getState().setResult(generated([sheetResult()]), 0);
    const done = generateJob();
    const props = await answerNext('issues', undefined);
    expect(await done).toBe(false);
    expect(props).toEqual({
      title: 'Fix These Before Generating',
      intro: 'On sheet 2: some parts overlap, sit too close, or hang off the sheet.',
      issues: blocked.sheets[1].issues,
    });
    expect(useViewStore.getState()).toMatchObject({ sheet: 1, tab: 'prepare' });
    expect(useResultStore.getState().result).toBeNull();
  });

  it('keeps the toolpath of G-code held back by the safety check and then shows the preview', async () => {
    placedJob();
    const invalid: Issue = { severity: 'Error', code: 'InvalidGcode', message: 'Line 12 moves Z.', part_id: null, instance_id: null, at: null };
    const answer = generated([sheetResult({ gcode_ready: false, issues: [invalid] })]);
    fake.answer('generate', answer);
    const done = generateJob();
    const props = await answerNext('issues', undefined);
    expect(await done).toBe(false);
    expect(props.intro.startsWith('Torvane made the toolpath but held back the G-code: the safety check')).toBe(true);
    expect(useResultStore.getState().result).toBe(answer);
    expect(useViewStore.getState().tab).toBe('preview');
    expect(await readyResult()).toBeNull();
  });

  it('names the safety check for a sheet it blocked, and clears the result', async () => {
    placedJob();
    const invalid: Issue = { severity: 'Error', code: 'InvalidGcode', message: 'Line 12 moves Z.', part_id: null, instance_id: null, at: null };
    fake.answer('generate', generated([sheetResult({ gcode_ready: false, blocked: true, issues: [invalid] })]));
    const done = generateJob();
    const props = await answerNext('issues', undefined);
    expect(await done).toBe(false);
    expect(props.intro.startsWith('Torvane made the toolpath but held back the G-code: the safety check')).toBe(true);
    expect(useResultStore.getState().result).toBeNull();
  });

  it('leaves a result stale at once when the job changed while it was made', async () => {
    placedJob();
    let finish!: () => void;
    fake.answerWith('generate', async () => {
      await new Promise<void>((r) => (finish = r));
      return generated([sheetResult()]);
    });
    const done = generateJob();
    expect(await generateJob()).toBe(false);
    useJobStore.getState().rename('Edited meanwhile');
    finish();
    expect(await done).toBe(true);
    expect(useResultStore.getState().revision).not.toBe(useJobStore.getState().revision);
    expect(fake.callsOf('generate')).toHaveLength(1);
  });

  it('generates once for two switches to the preview without an edit', async () => {
    placedJob();
    const answer = generated([sheetResult()]);
    fake.answer('generate', answer);
    await switchTab('preview');
    await switchTab('preview');
    expect(fake.callsOf('generate')).toHaveLength(1);
    expect(useViewStore.getState().tab).toBe('preview');
    expect(await readyResult()).toBe(answer);
    const req = fake.callsOf('generate')[0].req as Record<string, unknown>;
    expect(Object.keys(req).sort()).toEqual(['instances', 'name', 'offcuts', 'preset', 'rest', 'sheet', 'starts', 'thickness_mm']);
    expect(req.offcuts).toBe(false);
  });

  it('says so without placed copies, and asks for the sheet and process first', async () => {
    openJob([part('a')]);
    expect(await generateJob()).toBe(false);
    useJobStore.getState().newJob(null, null);
    expect(await generateJob()).toBe(false);
    expect(toasts()).toEqual([
      ['info', 'No Parts on the Sheet', 'Arrange the parts or drag them onto the sheet first.'],
      ['error', 'Pick a sheet and a process first.', null],
    ]);
    expect(screens.importDrawings).toBe(importDrawings);
  });
});
