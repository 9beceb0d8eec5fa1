import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { Instance, PartInfo, Point } from '../../app/forms';
import { freshServices } from '../../app/tests/boot_fixtures';
import type { FakeApi } from '../../app/tests/fake_api';
import type { Pose } from '../../job/job_doc';
import { useJobStore } from '../../job/job_store';
import { useToastStore } from '../../job/toast_store';
import { useViewStore } from '../../job/view_store';
import { part, preset, sheet } from '../../job/tests/fixtures';
import { activeCanvas } from '../active_canvas';
import { partToSheet, type Box } from '../camera';
import { CanvasController, spaceForView, wheelFactor, type ControllerScene, type InputRecord } from '../canvas_controller';
import { stopMovingCheck, useConflictsStore } from '../conflicts_store';
import { copyBounds, copyContains } from '../geometry/part_geometry';
import { boxesOverlap, smallestHit, type StartHandle } from '../geometry/scene_geometry';

const actions = vi.hoisted(() => ({ openPartEditor: vi.fn(async () => {}), setStartPoint: vi.fn(async () => {}) }));
vi.mock('../../job/job_actions', () => actions);

// The camera of the fake scene: 2 px/mm, the sheet origin at screen (0, 1000).
const zoom = 2;
const screen = (p: Point) => ({ x: p.x * zoom, y: 1000 - p.y * zoom });
const tray: Box = { minX: 3100, minY: 0, maxX: 3500, maxY: 1500 };

class FakeScene implements ControllerScene {
  canvas = document.createElement('canvas');
  tray: Box | null = tray;
  poses = new Map<string, Pose>();
  starts: StartHandle[] = [];
  panned: Point = { x: 0, y: 0 };
  zooms: number[] = [];
  handle: unknown = null;
  constructor() {
    for (const i of useJobStore.getState().doc.instances) {
      const p = i.placed;
      this.poses.set(i.id, p ? { x: p.x_mm, y: p.y_mm, rotationDeg: p.rotation_deg, mirrored: i.mirrored } : { x: 3300, y: 1400, rotationDeg: 0, mirrored: i.mirrored });
    }
  }
  private partOf = (id: string): PartInfo => {
    const inst = useJobStore.getState().doc.instances.find((i) => i.id === id)!;
    return useJobStore.getState().parts[inst.part_id];
  };
  private views() {
    return [...this.poses].map(([id, pose]) => ({ id, contains: (p: Point) => copyContains(this.partOf(id), pose, p), bounds: () => copyBounds(this.partOf(id), pose) }));
  }
  hitTest = (at: Point) => smallestHit(this.views(), at)?.id ?? null;
  idsInRect = (box: Box) => this.views().filter((v) => boxesOverlap(v.bounds(), box)).map((v) => v.id);
  poseOf = (id: string) => this.poses.get(id) ?? null;
  copyOf = (id: string) => (this.poses.has(id) ? { part: this.partOf(id), pose: this.poses.get(id)! } : null);
  outlineOf = (id: string) => {
    const c = this.copyOf(id);
    if (!c) return null;
    const out: number[] = [];
    for (let i = 0; i < c.part.outline.length; i += 2) {
      const p = partToSheet(c.pose, { x: c.part.outline[i], y: c.part.outline[i + 1] });
      out.push(p.x, p.y);
    }
    return out;
  };
  startNear = (at: Point, px: number) => {
    if (useViewStore.getState().tab !== 'preview') return null;
    return this.starts.find((s) => Math.hypot(s.at.x - at.x, s.at.y - at.y) <= px / zoom) ?? null;
  };
  toWorld = (x: number, y: number) => ({ x: x / zoom, y: (1000 - y) / zoom });
  zoomAt = (_x: number, _y: number, f: number) => void this.zooms.push(f);
  panBy = (dx: number, dy: number) => void (this.panned = { x: this.panned.x + dx, y: this.panned.y + dy });
  movePoses = (poses: ReadonlyMap<string, Pose>) => {
    for (const [id, p] of poses) this.poses.set(id, p);
  };
  setMarquee = () => {};
  setHandle = (h: unknown) => void (this.handle = h);
}

const copy = (id: string, partId: string, x: number | null, y = 100, locked = false, mirrored = false): Instance => ({
  id,
  part_id: partId,
  placed: x === null ? null : { x_mm: x, y_mm: y, rotation_deg: 0, mirrored, sheet: 0 },
  locked,
  mirrored,
});

let fake: FakeApi;
let scene: FakeScene;
let ctl: CanvasController;

function job(instances: Instance[], parts: PartInfo[] = [part('p', 100, 50), part('open', 40, 40)]) {
  useJobStore.getState().newJob(preset(), sheet);
  useJobStore.getState().addParts(parts);
  useJobStore.setState((s) => ({ doc: { ...s.doc, instances }, past: [], future: [] }));
  scene = new FakeScene();
  ctl = new CanvasController(scene, false);
}

/** Pointer events at sheet points (mm), through the fake camera. */
const at = (type: InputRecord['type'], p: Point, extra: Partial<InputRecord> = {}): InputRecord => ({ type, ...screen(p), button: 0, ...extra });
const press = (p: Point, extra: Partial<InputRecord> = {}) => ctl.input(at('down', p, extra));
const moveTo = (p: Point, extra: Partial<InputRecord> = {}) => ctl.input(at('move', p, extra));
const release = (p: Point, extra: Partial<InputRecord> = {}) => ctl.input(at('up', p, extra));
const placed = (id: string) => useJobStore.getState().doc.instances.find((i) => i.id === id)!.placed;
const toasts = () => useToastStore.getState().toasts.map((t) => [t.title, t.detail]);

beforeEach(() => {
  fake = freshServices();
  useViewStore.setState({ tab: 'prepare', sheet: 0, selection: [], hover: null, drag: null, partMenu: null });
  useToastStore.setState({ toasts: [] });
  useConflictsStore.setState({ conflicts: [], moving: null });
  actions.openPartEditor.mockClear();
  actions.setStartPoint.mockClear();
});
afterEach(() => stopMovingCheck());

describe('clicks and drags', () => {
  it('takes a move under 3 px as a click and 3 px as a drag', () => {
    job([copy('a', 'p', 200)]);
    press({ x: 200, y: 100 });
    moveTo({ x: 200.9, y: 100 }); // 1.8 px
    release({ x: 200.9, y: 100 });
    expect(placed('a')!.x_mm).toBe(200);
    expect(useViewStore.getState().selection).toEqual(['a']);
    press({ x: 200, y: 100 });
    moveTo({ x: 201.5, y: 100 }); // 3 px
    moveTo({ x: 230, y: 90 });
    release({ x: 230, y: 90 });
    expect(placed('a')).toMatchObject({ x_mm: 230, y_mm: 90 });
    expect(useJobStore.getState().past).toHaveLength(1);
  });

  it('keeps a multi-selection on a click inside it; Shift-click removes the copy and starts no drag', () => {
    job([copy('a', 'p', 200), copy('b', 'p', 400)]);
    useViewStore.getState().select(['a', 'b']);
    press({ x: 200, y: 100 });
    release({ x: 200, y: 100 });
    expect(useViewStore.getState().selection).toEqual(['a', 'b']);
    press({ x: 200, y: 100 }, { shiftKey: true });
    expect(ctl.mode.kind).toBe('idle');
    moveTo({ x: 260, y: 100 });
    release({ x: 260, y: 100 });
    expect(useViewStore.getState().selection).toEqual(['b']);
    expect(placed('a')!.x_mm).toBe(200);
  });

  it('moves nothing of an all-locked selection and says so; a mixed one moves only the unlocked, as one step', () => {
    job([copy('a', 'p', 200, 100, true), copy('b', 'p', 400)]);
    useViewStore.getState().select(['a']);
    press({ x: 200, y: 100 });
    moveTo({ x: 250, y: 100 });
    release({ x: 250, y: 100 });
    expect(placed('a')!.x_mm).toBe(200);
    expect(toasts()).toEqual([['Locked in Place', 'Unlock it to move it (Ctrl+L).']]);
    useViewStore.getState().select(['a', 'b']);
    press({ x: 200, y: 100 });
    moveTo({ x: 250, y: 120 });
    release({ x: 250, y: 120 });
    expect([placed('a')!.x_mm, placed('b')!.x_mm, placed('b')!.y_mm]).toEqual([200, 450, 120]);
    expect(useJobStore.getState().past).toHaveLength(1);
  });

  it('checks the dragged copies live, drops the live findings over the tray and unplaces there', async () => {
    job([copy('a', 'p', 200, 100, false, true), copy('b', 'p', 400)]);
    useConflictsStore.setState({ conflicts: [{ instance_id: 'a', other_id: 'b', kind: 'Overlap', at: { x: 0, y: 0 }, gap_mm: 0 }] });
    fake.answer('check_moving', [{ instance_id: 'a', other_id: null, kind: 'OffSheet', at: { x: 0, y: 0 }, gap_mm: 0 }]);
    press({ x: 200, y: 100 });
    moveTo({ x: 260, y: 110 });
    await new Promise((r) => setTimeout(r, 0));
    expect(fake.callsOf('check_moving')[0]).toEqual({
      moving: [{ ...copy('a', 'p', 260, 110, false, true) }],
      rigid: true,
    });
    expect(useConflictsStore.getState().moving).toHaveLength(1);
    moveTo({ x: 3200, y: 500 });
    expect(useConflictsStore.getState().moving).toBeNull();
    release({ x: 3200, y: 500 });
    expect(placed('a')).toBeNull();
  });

  it('leaves an open-contour copy where it was and places the others dragged with it', () => {
    const open = { ...part('open', 40, 40), name: 'Bracket', placeable: false };
    job([copy('a', 'p', 200), copy('o', 'open', 300)], [part('p', 100, 50), open]);
    useViewStore.getState().select(['a', 'o']);
    press({ x: 300, y: 100 });
    moveTo({ x: 300, y: 200 });
    release({ x: 300, y: 200 });
    expect(placed('a')!.y_mm).toBe(200);
    expect(placed('o')!.y_mm).toBe(100);
    expect(scene.poses.get('o')!.y).toBe(100);
    expect(toasts()).toEqual([["Bracket can't go on the sheet", 'It has an open contour. Fix it in CAD and re-import.']]);
  });

  it('puts the copies back on Escape through the active canvas', () => {
    job([copy('a', 'p', 200)]);
    activeCanvas.set({ scene, controller: ctl });
    press({ x: 200, y: 100 });
    moveTo({ x: 260, y: 100 });
    expect(scene.poses.get('a')!.x).toBe(260);
    expect(activeCanvas.get()!.controller.cancelDrag()).toBe(true);
    expect(scene.poses.get('a')!.x).toBe(200);
    expect(useViewStore.getState().drag).toBeNull();
    release({ x: 260, y: 100 });
    expect(placed('a')!.x_mm).toBe(200);
    expect(ctl.cancelDrag()).toBe(false);
    activeCanvas.set(null);
  });
});

describe('menus, panning, wheel and keys', () => {
  it('opens the part menu on a right click and selects the copy; a right drag pans and opens nothing', () => {
    job([copy('a', 'p', 200), copy('b', 'p', 400)]);
    press({ x: 400, y: 100 }, { button: 2, clientX: 50, clientY: 60 });
    release({ x: 400, y: 100 }, { button: 2 });
    expect(useViewStore.getState().selection).toEqual(['b']);
    expect(useViewStore.getState().partMenu).toEqual({ x: 50, y: 60, ids: ['b'] });
    useViewStore.setState({ partMenu: null });
    press({ x: 200, y: 100 }, { button: 2 });
    moveTo({ x: 210, y: 100 }, { button: 2 });
    release({ x: 210, y: 100 }, { button: 2 });
    expect(useViewStore.getState().partMenu).toBeNull();
    expect(scene.panned).toEqual({ x: 20, y: 0 });
  });

  it('opens the part editor on a double click with the copy part', () => {
    job([copy('a', 'p', 200)]);
    ctl.input(at('dblclick', { x: 200, y: 100 }));
    expect(actions.openPartEditor).toHaveBeenCalledWith('p');
  });

  it.each([
    [0, 0.0016],
    [1, 0.06],
    [2, 0.5],
  ])('zooms by exp(-deltaY x rate) for deltaMode %i', (deltaMode, rate) => {
    job([]);
    ctl.input({ type: 'wheel', x: 0, y: 0, deltaY: 3, deltaMode });
    ctl.input({ type: 'wheel', x: 0, y: 0, deltaY: 3, deltaMode, ctrlKey: true });
    expect(scene.zooms[0]).toBeCloseTo(Math.exp(-3 * rate), 12);
    expect(scene.zooms[0]).toBeLessThan(1);
    expect(scene.zooms[1]).toBeCloseTo(Math.exp(-3 * rate * 6), 12);
    expect(wheelFactor(-3, deltaMode, false)).toBeGreaterThan(1);
  });

  it('pans sideways with Shift on the wheel, and takes no Space typed into a text field', () => {
    job([copy('a', 'p', 200)]);
    ctl.input({ type: 'wheel', x: 0, y: 0, deltaY: 40, deltaMode: 0, shiftKey: true });
    expect(scene.panned).toEqual({ x: -40, y: 0 });
    expect(scene.zooms).toEqual([]);
    const input = document.createElement('input');
    ctl.key(true, 'Space', input);
    expect(ctl.space).toBe(false);
    ctl.key(true, 'Space', document.body);
    expect(ctl.space).toBe(true);
    press({ x: 200, y: 100 });
    expect(ctl.mode.kind).toBe('pan');
  });
});

describe('whose Space it is', () => {
  // The focused element's markup, whether the pointer is over the view, and whether the view takes Space.
  const cases: [string, boolean, boolean][] = [
    ['<body>', false, true],
    ['<canvas>', false, true],
    ['<input>', true, false],
    ['<textarea></textarea>', true, false],
    ['<div contenteditable="true"></div>', true, false],
    ['<button>Go</button>', true, false],
    ['<button role="switch"></button>', true, false],
    ['<div role="combobox" tabindex="0"></div>', true, false],
    ['<div role="dialog"><div tabindex="0">inside</div></div>', true, false],
    ['<div role="menu"><div role="menuitem" tabindex="-1">x</div></div>', true, false],
    ['<a href="#x">link</a>', true, false],
    ['<div tabindex="0">panel</div>', true, true],
    ['<div tabindex="0">panel</div>', false, false],
  ];
  it.each(cases)('focus on %s, pointer over the view %s: %s', (markup, over, taken) => {
    const canvas = document.createElement('canvas');
    const host = document.createElement('div');
    host.append(canvas);
    document.body.append(host);
    let target: Element = document.body;
    if (markup === '<canvas>') target = canvas;
    else if (markup !== '<body>') {
      const box = document.createElement('div');
      box.innerHTML = markup;
      document.body.append(box);
      target = box.querySelector('[tabindex="0"], [tabindex="-1"]') ?? box.firstElementChild!;
    }
    expect(spaceForView(target, canvas, over)).toBe(taken);
    document.body.replaceChildren();
  });

  it('ends a held Space on its release with the focus moved to a control', () => {
    job([]);
    ctl.key(true, 'Space', document.body);
    expect(ctl.space).toBe(true);
    ctl.key(false, 'Space', document.createElement('button'));
    expect(ctl.space).toBe(false);
  });
});

describe('start points in preview', () => {
  it('pans from 12 px off every handle, drags a handle from 5 px, and stores the point in the part frame', () => {
    // A mirrored copy at 90 degrees; its outline's corner (50, 25) lies at sheet (475, 150).
    job([{ ...copy('a', 'p', 500, 100, false, true), placed: { x_mm: 500, y_mm: 100, rotation_deg: 90, mirrored: true, sheet: 0 } }]);
    scene.poses.set('a', { x: 500, y: 100, rotationDeg: 90, mirrored: true });
    useViewStore.setState({ tab: 'preview' });
    scene.starts = [{ source: { instance_id: 'a', contour_id: 1 }, at: { x: 525, y: 120 } }];
    press({ x: 525, y: 126 }); // 12 px away
    expect(ctl.mode.kind).toBe('pan');
    release({ x: 525, y: 126 });
    press({ x: 527.5, y: 120 }); // 5 px away
    expect(ctl.mode.kind).toBe('start');
    release({ x: 527.5, y: 120 });
    expect(actions.setStartPoint).not.toHaveBeenCalled();
    press({ x: 527.5, y: 120 });
    moveTo({ x: 540, y: 90 });
    release({ x: 540, y: 90 });
    expect(actions.setStartPoint).toHaveBeenCalledTimes(1);
    const [partId, contour, stored] = actions.setStartPoint.mock.calls[0] as unknown as [string, number, Point];
    expect([partId, contour]).toEqual(['p', 1]);
    // The pointer's nearest outline point is (525, 90) on the copy's right edge; in the part
    // frame (unturned, unmirrored) that is (10, -25), on the box's lower edge.
    expect(stored.x).toBeCloseTo(10, 9);
    expect(stored.y).toBeCloseTo(-25, 9);
    const back = partToSheet(scene.poses.get('a')!, stored);
    expect(Math.hypot(back.x - 525, back.y - 90)).toBeLessThan(1e-6);
  });
});
