// Pointer, wheel and Space-key input on the sheet view turned into actions:
// hover, click and box selection, dragging copies (live layout checks while
// they move, one job change on release), panning and zooming, the part menu,
// the part editor and, in preview, sliding a contour's start point. One
// gesture mode at a time; the state machine is fed plain event records, so
// it runs without a browser.
import type { Instance, PartInfo, Point } from '../app/forms';
import { openPartEditor, setStartPoint } from '../job/job_actions';
import { placementOf, type Pose } from '../job/job_doc';
import { useJobStore, type PlacementChange } from '../job/job_store';
import { toast } from '../job/toast_store';
import { useViewStore } from '../job/view_store';
import { modifierLabel } from '../lib/shortcut_text';
import { sheetToPart, type Box } from './camera';
import { checkMovingCopies, stopMovingCheck } from './conflicts_store';
import type { StartHandle } from './geometry/scene_geometry';
import type { Handle } from './sheet_scene';

export const dragThresholdPx = 3;
export const handleRadiusPx = 9;
export const wheelRates = { line: 0.06, page: 0.5, pixel: 0.0016 };

/** What the controller asks of the scene. */
export interface ControllerScene {
  readonly canvas: HTMLElement;
  readonly tray: Box | null;
  hitTest(at: Point): string | null;
  idsInRect(box: Box): string[];
  poseOf(id: string): Pose | null;
  copyOf(id: string): { part: PartInfo; pose: Pose } | null;
  outlineOf(instanceId: string, contourId: number): number[] | null;
  startNear(at: Point, px: number): StartHandle | null;
  toWorld(x: number, y: number): Point;
  zoomAt(sx: number, sy: number, factor: number): void;
  panBy(dx: number, dy: number): void;
  movePoses(poses: ReadonlyMap<string, Pose>): void;
  setMarquee(from: Point | null, to: Point | null): void;
  setHandle(handle: Handle | null): void;
}

/** One input event as the controller reads it; x, y in canvas pixels. */
export interface InputRecord {
  type: 'down' | 'move' | 'up' | 'cancel' | 'leave' | 'wheel' | 'contextmenu' | 'dblclick';
  x: number;
  y: number;
  button?: number;
  buttons?: number;
  shiftKey?: boolean;
  ctrlKey?: boolean;
  metaKey?: boolean;
  deltaY?: number;
  deltaMode?: number;
  /** Window position, for the part menu. */
  clientX?: number;
  clientY?: number;
  pointerId?: number;
  preventDefault?(): void;
}

export type Mode =
  | { kind: 'idle' }
  | { kind: 'press'; start: Point; world: Point; ids: string[] }
  | { kind: 'drag'; world: Point; ids: string[]; from: Map<string, Pose> }
  | { kind: 'marquee'; start: Point; add: boolean }
  | { kind: 'pan'; last: Point; menu: { start: Point; at: Point } | null }
  | { kind: 'start'; mark: StartHandle; outline: number[]; at: Point | null };

const idle: Mode = { kind: 'idle' };
const far = (a: Point, b: Point, px: number) => Math.hypot(a.x - b.x, a.y - b.y) >= px;

/** The point of a closed flat contour nearest to p, the first segment winning a tie. */
export function nearestOnContour(flat: readonly number[], p: Point): Point | null {
  const n = flat.length / 2;
  if (n < 1) return null;
  let best: Point | null = null;
  let bestD = Infinity;
  for (let i = 0; i < n; i++) {
    const ax = flat[2 * i];
    const ay = flat[2 * i + 1];
    const bx = flat[2 * ((i + 1) % n)];
    const by = flat[2 * ((i + 1) % n) + 1];
    const dx = bx - ax;
    const dy = by - ay;
    const len = dx * dx + dy * dy;
    const t = len > 0 ? Math.min(1, Math.max(0, ((p.x - ax) * dx + (p.y - ay) * dy) / len)) : 0;
    const q = { x: ax + dx * t, y: ay + dy * t };
    const d = (q.x - p.x) ** 2 + (q.y - p.y) ** 2;
    if (d < bestD) {
      best = q;
      bestD = d;
    }
  }
  return best;
}

/** The zoom factor of a wheel step: exp(-deltaY x rate), the rate by the delta's unit, six times with Ctrl. */
export function wheelFactor(deltaY: number, deltaMode: number, ctrl: boolean): number {
  const rate = (deltaMode === 1 ? wheelRates.line : deltaMode === 2 ? wheelRates.page : wheelRates.pixel) * (ctrl ? 6 : 1);
  return Math.exp(-deltaY * rate);
}

const inTray = (tray: Box | null, p: Point) => tray !== null && p.x >= tray.minX && p.x <= tray.maxX && p.y >= tray.minY && p.y <= tray.maxY;

// Where the focus keeps Space for itself: text, a control that Space
// activates, an open menu or list, a dialog.
const ownsSpace =
  'input, textarea, select, button, summary, a[href], [contenteditable=""], [contenteditable="true"], dialog, ' +
  ['button', 'checkbox', 'radio', 'switch', 'tab', 'option', 'listbox', 'combobox', 'menu', 'menubar', 'menuitem', 'menuitemcheckbox', 'menuitemradio', 'slider', 'spinbutton', 'textbox', 'dialog', 'alertdialog']
    .map((role) => `[role="${role}"]`)
    .join(', ');

/**
 * Whether Space on this target belongs to the sheet view: the focus is on the
 * canvas or nowhere in particular (the page body), or the pointer is over the
 * view while the focus is on nothing that takes Space itself.
 */
export function spaceForView(target: EventTarget | null, canvas: HTMLElement, pointerOver: boolean): boolean {
  const el = (target ?? (typeof document !== 'undefined' ? document.activeElement : null)) as HTMLElement | null;
  if (!el || typeof el.tagName !== 'string') return pointerOver;
  if (el === canvas || canvas.contains(el)) return true;
  if (el.isContentEditable === true || el.closest?.(ownsSpace)) return false;
  return pointerOver || el === el.ownerDocument?.body || el === el.ownerDocument?.documentElement;
}

const frame = (f: () => void): number =>
  typeof requestAnimationFrame === 'function' ? requestAnimationFrame(f) : (setTimeout(f, 16) as unknown as number);
const cancelFrame = (id: number) => (typeof cancelAnimationFrame === 'function' ? cancelAnimationFrame(id) : clearTimeout(id));

export class CanvasController {
  mode: Mode = idle;
  space = false;
  /** The pointer is over the canvas. */
  pointerOver = false;
  private cursorFrame = 0;
  private lastPointer: Point = { x: 0, y: 0 };
  private readonly unlisten: (() => void)[] = [];

  constructor(
    readonly scene: ControllerScene,
    listen = true,
  ) {
    if (listen) this.attach();
  }

  // ---- the browser's events ----

  private attach(): void {
    const canvas = this.scene.canvas;
    const on = <K extends keyof HTMLElementEventMap>(type: K, f: (e: HTMLElementEventMap[K]) => void, opts?: AddEventListenerOptions) => {
      canvas.addEventListener(type, f as EventListener, opts);
      this.unlisten.push(() => canvas.removeEventListener(type, f as EventListener, opts));
    };
    const record = (type: InputRecord['type'], e: MouseEvent): InputRecord => {
      const r = canvas.getBoundingClientRect();
      return {
        type,
        x: e.clientX - r.left,
        y: e.clientY - r.top,
        button: e.button,
        buttons: e.buttons,
        shiftKey: e.shiftKey,
        ctrlKey: e.ctrlKey,
        metaKey: e.metaKey,
        clientX: e.clientX,
        clientY: e.clientY,
        pointerId: (e as PointerEvent).pointerId,
        deltaY: (e as WheelEvent).deltaY,
        deltaMode: (e as WheelEvent).deltaMode,
        preventDefault: () => e.preventDefault(),
      };
    };
    on('pointerdown', (e) => this.input(record('down', e)));
    on('pointermove', (e) => {
      this.pointerOver = true;
      this.input(record('move', e));
    });
    on('pointerup', (e) => this.input(record('up', e)));
    on('pointercancel', (e) => this.input(record('cancel', e)));
    on('pointerenter', () => (this.pointerOver = true));
    on('pointerleave', (e) => {
      this.pointerOver = false;
      this.input(record('leave', e));
    });
    on('wheel', (e) => this.input(record('wheel', e)), { passive: false });
    on('contextmenu', (e) => e.preventDefault());
    on('dblclick', (e) => this.input(record('dblclick', e)));
    const key = (down: boolean) => (e: KeyboardEvent) => this.key(down, e.code, e.target, () => e.preventDefault());
    const keyDown = key(true);
    const keyUp = key(false);
    const blur = () => this.blur();
    window.addEventListener('keydown', keyDown);
    window.addEventListener('keyup', keyUp);
    window.addEventListener('blur', blur);
    this.unlisten.push(
      () => window.removeEventListener('keydown', keyDown),
      () => window.removeEventListener('keyup', keyUp),
      () => window.removeEventListener('blur', blur),
    );
  }

  detach(): void {
    for (const off of this.unlisten.splice(0)) off();
    if (this.cursorFrame) cancelFrame(this.cursorFrame);
    this.cursorFrame = 0;
  }

  /** Feeds one event record through the state machine. */
  input(e: InputRecord): void {
    switch (e.type) {
      case 'down':
        return this.down(e);
      case 'move':
        return this.move(e);
      case 'up':
        return this.up(e);
      case 'cancel':
        this.cancel();
        return;
      case 'leave':
        if (this.mode.kind === 'idle') {
          this.scene.setHandle(null);
          useViewStore.getState().setCursor(null);
          useViewStore.getState().setHover(null);
        }
        return;
      case 'wheel':
        return this.wheel(e);
      case 'dblclick':
        return this.doubleClick(e);
      case 'contextmenu':
        e.preventDefault?.();
        return;
    }
  }

  key(down: boolean, code: string, target: EventTarget | null, preventDefault: () => void = () => {}): void {
    if (code !== 'Space') return;
    if (!down) {
      // A held Space ends on its release wherever the focus went meanwhile.
      if (this.space) {
        this.space = false;
        this.setCursor('default');
      }
      return;
    }
    if (this.preview() || !spaceForView(target, this.scene.canvas, this.pointerOver)) return;
    preventDefault();
    this.space = true;
    this.setCursor('grab');
  }

  blur(): void {
    this.cancel();
    this.space = false;
  }

  /** Cancels a running drag or start-point gesture; false when there was none. */
  cancelDrag(): boolean {
    if (this.mode.kind !== 'drag' && this.mode.kind !== 'start') return false;
    this.cancel();
    return true;
  }

  // ---- the gestures ----

  private preview = () => useViewStore.getState().tab === 'preview';

  private setCursor(cursor: string): void {
    this.scene.canvas.style.cursor = cursor;
  }

  private capture(e: InputRecord, on: boolean): void {
    const c = this.scene.canvas;
    if (e.pointerId === undefined) return;
    try {
      if (on) c.setPointerCapture?.(e.pointerId);
      else if (c.hasPointerCapture?.(e.pointerId)) c.releasePointerCapture(e.pointerId);
    } catch {
      // A pointer that is gone already has nothing to capture.
    }
  }

  private down(e: InputRecord): void {
    this.capture(e, true);
    const at = { x: e.x, y: e.y };
    const world = this.scene.toWorld(e.x, e.y);
    const button = e.button ?? 0;
    const preview = this.preview();
    if (preview && button === 0 && !this.space) {
      const mark = this.scene.startNear(world, handleRadiusPx);
      const outline = mark ? this.scene.outlineOf(mark.source.instance_id, mark.source.contour_id) : null;
      if (mark && outline) {
        this.mode = { kind: 'start', mark, outline, at: null };
        this.scene.setHandle({ at: mark.at, active: true });
        this.setCursor('grabbing');
        return;
      }
    }
    if (button === 1 || button === 2 || (button === 0 && (this.space || preview))) {
      e.preventDefault?.();
      const menu = button === 2 && !preview ? { start: at, at: { x: e.clientX ?? e.x, y: e.clientY ?? e.y } } : null;
      this.mode = { kind: 'pan', last: at, menu };
      this.setCursor('grabbing');
      return;
    }
    if (button !== 0) return;
    const view = useViewStore.getState();
    const mod = !!(e.shiftKey || e.ctrlKey || e.metaKey);
    const id = this.scene.hitTest(world);
    if (id) {
      if (mod) view.select([id], 'toggle');
      else if (!view.selection.includes(id)) view.select([id], 'replace');
      const selection = useViewStore.getState().selection;
      this.mode = selection.includes(id) ? { kind: 'press', start: at, world, ids: [...selection] } : idle;
      return;
    }
    if (!mod) view.clearSelection();
    this.mode = { kind: 'marquee', start: at, add: mod };
  }

  private move(e: InputRecord): void {
    const at = { x: e.x, y: e.y };
    this.lastPointer = at;
    this.reportCursor();
    const m = this.mode;
    switch (m.kind) {
      case 'pan':
        this.scene.panBy(at.x - m.last.x, at.y - m.last.y);
        this.mode = { ...m, last: at, menu: m.menu && far(at, m.menu.start, dragThresholdPx) ? null : m.menu };
        return;
      case 'press':
        if (!far(at, m.start, dragThresholdPx)) return;
        this.beginDrag(m.ids, m.world);
        if (this.mode.kind === 'drag') this.dragTo(this.scene.toWorld(at.x, at.y));
        return;
      case 'drag':
        this.dragTo(this.scene.toWorld(at.x, at.y));
        return;
      case 'marquee':
        this.scene.setMarquee(m.start, at);
        return;
      case 'start': {
        const p = nearestOnContour(m.outline, this.scene.toWorld(at.x, at.y));
        if (!p) return;
        this.mode = { ...m, at: p };
        this.scene.setHandle({ at: p, active: true });
        return;
      }
      case 'idle': {
        if (this.space) return;
        const world = this.scene.toWorld(at.x, at.y);
        if (this.preview()) {
          const h = this.scene.startNear(world, handleRadiusPx);
          this.scene.setHandle(h ? { at: h.at, active: false } : null);
          this.setCursor(h ? 'pointer' : 'grab');
          return;
        }
        const id = this.scene.hitTest(world);
        const view = useViewStore.getState();
        if (id !== view.hover) view.setHover(id);
        this.setCursor(id ? 'move' : 'default');
      }
    }
  }

  private up(e: InputRecord): void {
    const m = this.mode;
    this.mode = idle;
    this.capture(e, false);
    const at = { x: e.x, y: e.y };
    switch (m.kind) {
      case 'pan':
        this.setCursor(this.space ? 'grab' : 'default');
        if (m.menu) this.openMenu(m.menu);
        return;
      case 'drag':
        this.drop(this.scene.toWorld(at.x, at.y), m);
        this.setCursor('default');
        return;
      case 'start': {
        this.scene.setHandle(null);
        this.setCursor('grab');
        const copy = m.at ? this.scene.copyOf(m.mark.source.instance_id) : null;
        if (copy && m.at) void setStartPoint(copy.part.id, m.mark.source.contour_id, sheetToPart(copy.pose, m.at));
        return;
      }
      case 'marquee': {
        this.scene.setMarquee(null, null);
        if (!far(at, m.start, dragThresholdPx)) return;
        const a = this.scene.toWorld(m.start.x, m.start.y);
        const b = this.scene.toWorld(at.x, at.y);
        const ids = this.scene.idsInRect({ minX: Math.min(a.x, b.x), minY: Math.min(a.y, b.y), maxX: Math.max(a.x, b.x), maxY: Math.max(a.y, b.y) });
        useViewStore.getState().select(ids, m.add ? 'add' : 'replace');
        return;
      }
    }
  }

  private openMenu(menu: { start: Point; at: Point }): void {
    if (this.preview()) return;
    const id = this.scene.hitTest(this.scene.toWorld(menu.start.x, menu.start.y));
    if (!id) return;
    const view = useViewStore.getState();
    if (!view.selection.includes(id)) view.select([id], 'replace');
    useViewStore.getState().setPartMenu({ x: menu.at.x, y: menu.at.y, ids: [...useViewStore.getState().selection] });
  }

  private doubleClick(e: InputRecord): void {
    if (this.preview() || this.space) return;
    const id = this.scene.hitTest(this.scene.toWorld(e.x, e.y));
    const copy = id ? this.scene.copyOf(id) : null;
    if (copy) void openPartEditor(copy.part.id);
  }

  private wheel(e: InputRecord): void {
    e.preventDefault?.();
    const deltaY = e.deltaY ?? 0;
    if (e.shiftKey && !e.ctrlKey) {
      this.scene.panBy(-deltaY, 0);
      return;
    }
    this.scene.zoomAt(e.x, e.y, wheelFactor(deltaY, e.deltaMode ?? 0, !!e.ctrlKey));
    this.lastPointer = { x: e.x, y: e.y };
    this.reportCursor();
  }

  private reportCursor(): void {
    if (this.cursorFrame) return;
    this.cursorFrame = frame(() => {
      this.cursorFrame = 0;
      useViewStore.getState().setCursor(this.scene.toWorld(this.lastPointer.x, this.lastPointer.y));
    });
  }

  // ---- dragging copies ----

  private instances(): Map<string, Instance> {
    return new Map(useJobStore.getState().doc.instances.map((i) => [i.id, i]));
  }

  private beginDrag(ids: readonly string[], world: Point): void {
    const byId = this.instances();
    const moving = ids.filter((id) => {
      const inst = byId.get(id);
      return inst !== undefined && !(inst.locked && inst.placed !== null);
    });
    if (moving.length === 0) {
      this.mode = idle;
      toast.info('Locked in Place', `Unlock it to move it (${modifierLabel()}L).`);
      return;
    }
    const from = new Map<string, Pose>();
    for (const id of moving) {
      const pose = this.scene.poseOf(id);
      if (pose) from.set(id, pose);
    }
    this.mode = { kind: 'drag', world, ids: [...from.keys()], from };
    this.setCursor('grabbing');
    useViewStore.getState().setHover(null);
  }

  private moved(from: ReadonlyMap<string, Pose>, dx: number, dy: number): Map<string, Pose> {
    return new Map([...from].map(([id, p]) => [id, { ...p, x: p.x + dx, y: p.y + dy }]));
  }

  private dragTo(point: Point): void {
    const m = this.mode;
    if (m.kind !== 'drag') return;
    const dx = point.x - m.world.x;
    const dy = point.y - m.world.y;
    const poses = this.moved(m.from, dx, dy);
    this.scene.movePoses(poses);
    const view = useViewStore.getState();
    view.setDrag({ ids: m.ids, dx, dy });
    if (inTray(this.scene.tray, point)) {
      stopMovingCheck();
      return;
    }
    const sheet = view.sheet;
    const moving: Instance[] = [];
    for (const inst of useJobStore.getState().doc.instances) {
      const pose = poses.get(inst.id);
      if (pose) moving.push({ ...inst, placed: { x_mm: pose.x, y_mm: pose.y, rotation_deg: pose.rotationDeg, mirrored: inst.mirrored, sheet } });
    }
    checkMovingCopies(moving);
  }

  private drop(point: Point, m: Extract<Mode, { kind: 'drag' }>): void {
    const dx = point.x - m.world.x;
    const dy = point.y - m.world.y;
    useViewStore.getState().setDrag(null);
    stopMovingCheck();
    if (Math.hypot(dx, dy) < 0.000000001) return;
    const job = useJobStore.getState();
    if (inTray(this.scene.tray, point)) {
      job.setPlacements(m.ids.map((id) => ({ id, placed: null })));
      return;
    }
    const sheet = useViewStore.getState().sheet;
    const list: PlacementChange[] = [];
    const names: string[] = [];
    const refused = new Map<string, Pose>();
    for (const inst of job.doc.instances) {
      const from = m.from.get(inst.id);
      if (!from) continue;
      const part = job.parts[inst.part_id];
      if (part && !part.placeable) {
        if (!names.includes(part.name)) names.push(part.name);
        refused.set(inst.id, from);
        continue;
      }
      list.push({ id: inst.id, placed: placementOf({ ...from, x: from.x + dx, y: from.y + dy }, sheet) });
    }
    if (list.length > 0) job.setPlacements(list);
    if (names.length > 0) {
      this.scene.movePoses(refused);
      toast.error(`${names.join(', ')} can't go on the sheet`, 'It has an open contour. Fix it in CAD and re-import.');
    }
  }

  private cancel(): void {
    const m = this.mode;
    this.mode = idle;
    if (m.kind === 'drag') {
      this.scene.movePoses(m.from);
      useViewStore.getState().setDrag(null);
      stopMovingCheck();
    } else if (m.kind === 'marquee') {
      this.scene.setMarquee(null, null);
    } else if (m.kind === 'start') {
      this.scene.setHandle(null);
    }
  }
}

export const createCanvasController = (scene: ControllerScene) => new CanvasController(scene);
