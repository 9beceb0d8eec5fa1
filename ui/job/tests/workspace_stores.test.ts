import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import type { GenerateResult, SheetResult, ToolpathOp } from '../../app/forms';
import { freshServices } from '../../app/tests/boot_fixtures';
import { arrangeKey, createArrangeStore, defaultArrangeOptions, readArrangeOptions } from '../arrange_store';
import { createViewStore } from '../view_store';
import { OpTimeline, createResultStore, readyResultOf, shownSheetResult, timelineOf } from '../result_store';
import { createToastStore, toastDuration } from '../toast_store';
import { ask, dialogs, registerDialog, unregisterDialog, useDialogQueue } from '../dialog_queue';
import { services } from '../../app/services';
import { memoryStorage } from '../../app/tests/boot_fixtures';
import { installFakeClock, type FakeClock } from './fake_clock';

describe('arrange options', () => {
  const reads: [string, string | null, Partial<typeof defaultArrangeOptions>][] = [
    ['nothing stored', null, {}],
    ['an older rotate set to no', '{"rotate": false}', { turns: 'as_drawn' }],
    ['an older rotate set to yes', '{"rotate": true}', { turns: '90' }],
    ['stored turns win over rotate', '{"rotate": false, "turns": "15"}', { turns: '15' }],
    ['seconds not offered', '{"seconds": 10}', {}],
    ['seconds as text', '{"seconds": "30"}', {}],
    ['a flag that is no yes/no', '{"fill_holes": "no", "share_cuts": true}', { share_cuts: true }],
    ['a gather not offered', '{"gather": "middle", "sheets": "one"}', { sheets: 'one' }],
    ['text that is no JSON', 'rotate=false', {}],
    ['JSON that is no object', '[1, 2]', {}],
  ];
  it.each(reads)('reads %s', (_, stored, changed) => {
    freshServices(stored === null ? {} : { [arrangeKey]: stored });
    expect(readArrangeOptions()).toEqual({ ...defaultArrangeOptions, ...changed });
  });

  it('gives the defaults when the storage cannot be read', () => {
    services.storage = memoryStorage({}, true);
    expect(readArrangeOptions()).toEqual(defaultArrangeOptions);
  });

  it('reads back every option written', () => {
    freshServices();
    const store = createArrangeStore();
    const options = { gather: 'top_right', turns: 'any', seconds: 120, sheets: 'one', fill_holes: false, share_cuts: true } as const;
    for (const [k, v] of Object.entries(options)) store.getState().setOptions({ [k]: v });
    expect(readArrangeOptions()).toEqual(options);
    expect(createArrangeStore().getState().options).toEqual(options);
  });
});

describe('view store', () => {
  it('gives two equal camera requests two increasing tokens', () => {
    const view = createViewStore();
    view.getState().fitSheet();
    const first = view.getState().camera!;
    view.getState().fitSheet();
    const second = view.getState().camera!;
    expect([first.kind, second.kind]).toEqual(['fit-sheet', 'fit-sheet']);
    expect(second.token).toBeGreaterThan(first.token);
    // One counter for the page: another store's request comes after.
    const other = createViewStore();
    other.getState().zoomBy(2);
    expect(other.getState().camera!.token).toBeGreaterThan(second.token);
  });

  it('selects without duplicates, adds and toggles', () => {
    const view = createViewStore();
    view.getState().select(['a', 'b', 'a']);
    expect(view.getState().selection).toEqual(['a', 'b']);
    view.getState().select(['b', 'c'], 'add');
    expect(view.getState().selection).toEqual(['a', 'b', 'c']);
    view.getState().select(['a', 'd'], 'toggle');
    expect(view.getState().selection).toEqual(['b', 'c', 'd']);
  });

  it('keeps the part menu while a selected copy is left, and closes it when none is', () => {
    const view = createViewStore();
    const menu = { x: 1, y: 2, ids: ['a', 'b', 'c'] };
    view.setState({ selection: ['a', 'b', 'c'], hover: 'a', partMenu: menu });
    view.getState().keepSelection(new Set(['c', 'z']));
    expect(view.getState()).toMatchObject({ selection: ['c'], hover: null, partMenu: menu });
    const before = view.getState();
    view.getState().keepSelection(new Set(['c']));
    expect(view.getState()).toBe(before);
    view.getState().keepSelection(new Set());
    expect(view.getState()).toMatchObject({ selection: [], partMenu: null });
  });

  it('holds the sheet at a whole number of 0 or more', () => {
    const view = createViewStore();
    view.getState().setSheet(2.7);
    expect(view.getState().sheet).toBe(2);
    view.getState().setSheet(-3);
    expect(view.getState().sheet).toBe(0);
  });
});

describe('OpTimeline', () => {
  it('plays 1 s per step when every duration is 0', () => {
    const t = new OpTimeline([0, 0, 0], 3);
    expect([t.total, t.startOf(1), t.startOf(9)]).toEqual([3, 1, 3]);
    expect(t.at(1.5)).toEqual({ index: 1, fraction: 0.5 });
  });

  it('answers {count, 0} at and past the end, and counts time below 0 as 0', () => {
    const t = new OpTimeline([2, -1, 3], 3);
    expect(t.total).toBe(5);
    expect(t.at(5)).toEqual({ index: 3, fraction: 0 });
    expect(t.at(99)).toEqual({ index: 3, fraction: 0 });
    expect(t.at(-4)).toEqual({ index: 0, fraction: 0 });
    // A step of no duration is skipped over: at its start the next one runs.
    expect(t.at(2)).toEqual({ index: 2, fraction: 0 });
    expect(new OpTimeline([], 0).at(0)).toEqual({ index: 0, fraction: 0 });
  });

  it('counts missing durations as 0', () => {
    expect(new OpTimeline([4], 3).total).toBe(4);
  });

  it('agrees with a linear scan in a 50,000-step timeline', () => {
    let seed = 7;
    const random = () => ((seed = (seed * 16807) % 2147483647) / 2147483647);
    const durations = Array.from({ length: 50_000 }, () => (random() < 0.2 ? 0 : random() * 3));
    const t = new OpTimeline(durations, durations.length);
    const starts = [0];
    for (const d of durations) starts.push(starts.at(-1)! + d);
    // The scan walks the times in order once; the lookups are asked in that order too.
    const times = Array.from({ length: 1000 }, () => random() * t.total).sort((a, b) => a - b);
    let index = 0;
    const found: number[] = [];
    const scanned: number[] = [];
    for (const time of times) {
      while (index + 1 < durations.length && starts[index + 1] <= time) index++;
      scanned.push(index);
      found.push(t.at(time).index);
    }
    expect(found).toEqual(scanned);
  });
});

// Steps: rapid, pierce, cut, off, rapid, pierce, cut, off; times 1 s each but the cuts 4 s.
const stats = { pierces: 2, cut_len_mm: 10, rapid_len_mm: 1, est_time_s: 14 };
const ops: ToolpathOp[] = [
  { Rapid: { to: { x: 0, y: 0 } } },
  { Pierce: { at: { x: 0, y: 0 }, source: { instance_id: 'c', contour_id: 1 } } },
  { Cut: { seg: { Line: { to: { x: 1, y: 1 } } }, feed_mm_min: 1000, kind: 'Profile' } },
  'TorchOff',
  { Rapid: { to: { x: 1, y: 0 } } },
  { Pierce: { at: { x: 1, y: 0 }, source: { instance_id: 'c', contour_id: 1 } } },
  { Cut: { seg: { Line: { to: { x: 1, y: 1 } } }, feed_mm_min: 1000, kind: 'Profile' } },
  'TorchOff',
];
function sheetResult(seconds = [1, 1, 4, 1, 1, 1, 4, 1]): SheetResult {
  return {
    toolpath: { ops, stats },
    op_seconds: seconds,
    utilization: 0.5,
    placed: 1,
    offcuts: [],
    offcuts_cut: false,
    rest: null,
    rest_looked: false,
    gcode_ready: true,
    file_name: 'a.nc',
    line_count: 12,
    issues: [],
    blocked: false,
    bevel_traces: [],
  };
}
const result = (sheets: SheetResult[] = [sheetResult()]): GenerateResult => ({ sheets, file_name: 'a.nc', hot_folder: null, cost: null });

describe('result store', () => {
  let fakeClock: FakeClock;
  beforeEach(() => {
    fakeClock = installFakeClock();
  });
  afterEach(() => fakeClock.restore());

  it('keeps one timeline per sheet result', () => {
    const s = sheetResult();
    expect(timelineOf(s)).toBe(timelineOf(s));
    expect(timelineOf(null).count).toBe(0);
  });

  // Pierces start at 1 s and 8 s; the total is 14 s.
  const steps: [string, number, number, number][] = [
    ['back within 0.05 s after a pierce goes to the one before', 8.03, -1, 1],
    ['back further after a pierce goes to it', 8.2, -1, 8],
    ['back before the first pierce goes to 0', 1.01, -1, 0],
    ['forward exactly at a pierce goes to the next', 1 + 1e-10, 1, 8],
    ['forward from before a pierce goes to it', 0.5, 1, 1],
    ['forward after the last pierce goes to the end', 8, 1, 14],
  ];
  it.each(steps)('stepCut: %s', (_, from, direction, to) => {
    const store = createResultStore(() => 0);
    store.getState().setResult(result(), 3);
    store.getState().setTime(from);
    store.getState().stepCut(direction);
    expect(store.getState().time).toBe(to);
  });

  it('shows a new result whole, on the view sheet held to the last one', () => {
    let viewSheet = 5;
    const store = createResultStore(() => viewSheet);
    const r = result([sheetResult([1, 1, 1, 1, 1, 1, 1, 1]), sheetResult()]);
    store.getState().setResult(r, 2);
    expect(store.getState().time).toBe(14);
    expect(shownSheetResult(r, viewSheet)).toBe(r.sheets[1]);
    viewSheet = 0;
    store.getState().showSheet();
    expect(store.getState().time).toBe(8);
  });

  it('advances at most 0.25 s of real time per frame, nothing on the first frame, and stops at the end', () => {
    const long = sheetResult([100, 100, 100, 100, 100, 100, 100, 100]);
    const store = createResultStore(() => 0);
    store.getState().setResult(result([long]), 1);
    store.getState().setSpeed(100);
    store.getState().play();
    expect(store.getState().time).toBe(0);
    fakeClock.frame(1000);
    expect(store.getState().time).toBe(0);
    fakeClock.frame(3000);
    expect(store.getState().time).toBe(25);
    fakeClock.frame(3100);
    expect(store.getState().time).toBeCloseTo(35, 9);

    store.getState().pause();
    expect(fakeClock.pendingFrames()).toBe(0);
    store.getState().play();
    fakeClock.frame(9000);
    expect(store.getState().time).toBeCloseTo(35, 9);
    fakeClock.frame(9250);
    expect(store.getState().time).toBeCloseTo(60, 9);

    store.getState().setTime(790);
    for (let ms = 9500; store.getState().playing; ms += 250) fakeClock.frame(ms);
    expect(store.getState().time).toBe(800);
    expect(fakeClock.pendingFrames()).toBe(0);
  });

  it('starts again from 0 at the end, and never plays a sheet without steps', () => {
    const store = createResultStore(() => 0);
    store.getState().setResult(result(), 1);
    store.getState().play();
    expect([store.getState().playing, store.getState().time]).toEqual([true, 0]);
    const empty = { ...sheetResult(), toolpath: { ops: [], stats }, op_seconds: [] };
    store.getState().setResult(result([empty]), 2);
    store.getState().play();
    expect(store.getState().playing).toBe(false);
    expect(fakeClock.pendingFrames()).toBe(0);
  });

  it('is ready only for the current revision with G-code on every sheet', () => {
    const r = result([sheetResult(), { ...sheetResult(), gcode_ready: false }]);
    expect(readyResultOf(r, 4, 4)).toBeNull();
    const ok = result([sheetResult()]);
    expect(readyResultOf(ok, 4, 4)).toBe(ok);
    expect(readyResultOf(ok, 4, 5)).toBeNull();
    expect(readyResultOf(null, -1, 0)).toBeNull();
  });
});

describe('toasts', () => {
  it('pushes out the oldest with a fifth', () => {
    const store = createToastStore();
    for (const title of ['1', '2', '3', '4', '5']) store.getState().show({ kind: 'info', title });
    expect(store.getState().toasts.map((t) => t.title)).toEqual(['2', '3', '4', '5']);
    const ids = store.getState().toasts.map((t) => t.id);
    expect([...ids].sort((a, b) => a - b)).toEqual(ids);
  });

  const durations: [string, Parameters<typeof toastDuration>[0], number][] = [
    ['info', { kind: 'info', action: null }, 4000],
    ['success', { kind: 'success', action: null }, 4000],
    ['warning', { kind: 'warning', action: null }, 7000],
    ['error', { kind: 'error', action: null }, 10000],
    ['an action', { kind: 'success', action: { label: 'Undo', run: () => {} } }, 12000],
  ];
  it.each(durations)('lasts: %s', (_, t, ms) => expect(toastDuration(t)).toBe(ms));
});

describe('dialog queue', () => {
  beforeEach(() => useDialogQueue.setState({ queue: [] }));

  it('shows two requests one after the other, each settling with its own answer', async () => {
    const first = dialogs.confirm({ title: 'One', message: '', confirm: 'OK' });
    const second = dialogs.saveChanges('Brackets');
    let secondDone = false;
    void second.then(() => (secondDone = true));
    const queue = () => useDialogQueue.getState().queue;
    expect(queue().map((r) => r.kind)).toEqual(['confirm', 'save-changes']);
    queue()[0].resolve(true as never);
    expect(await first).toBe(true);
    await Promise.resolve();
    expect(secondDone).toBe(false);
    expect(queue().map((r) => r.kind)).toEqual(['save-changes']);
    queue()[0].resolve('discard' as never);
    expect(await second).toBe('discard');
    expect(queue()).toEqual([]);
  });

  it('fails a kind that no dialog draws, and takes it once registered', async () => {
    await expect(dialogs.stockPicker()).rejects.toMatchObject({ kind: 'internal' });
    expect(useDialogQueue.getState().queue).toEqual([]);
    registerDialog('stock-picker', () => null);
    const picked = ask('stock-picker', {});
    useDialogQueue.getState().queue[0].resolve(null as never);
    expect(await picked).toBeNull();
    unregisterDialog('stock-picker');
  });
});
