// The sheet view's camera: sheet millimetres (y up) to canvas pixels (y down),
// the pose that places a copy, and the camera operations (zoom about a point,
// pan, fit a box, the sheet or the sheet with its tray, focus on a point).
// Pure: the scene applies the camera to its renderer.
import type { Point } from '../app/forms';
import type { Pose } from '../job/job_doc';
import type { CameraRequest } from '../job/view_store';

export interface Camera {
  /** Screen position of the sheet origin. */
  x: number;
  y: number;
  /** Screen pixels per millimetre. */
  zoom: number;
}

export interface Box {
  minX: number;
  minY: number;
  maxX: number;
  maxY: number;
}

export const minZoom = 0.01;
export const maxZoom = 400;
export const insets = { top: 72, right: 40, bottom: 40, left: 40 };

const clampZoom = (z: number) => Math.min(maxZoom, Math.max(minZoom, z));

export function sheetToScreen(c: Camera, p: Point): Point {
  return { x: c.x + p.x * c.zoom, y: c.y - p.y * c.zoom };
}

export function toWorld(c: Camera, sx: number, sy: number): Point {
  return { x: (sx - c.x) / c.zoom, y: (c.y - sy) / c.zoom };
}

/** Part frame to sheet frame: mirror x first, turn counter-clockwise, then move. */
export function partToSheet(pose: Pose, p: Point): Point {
  const a = (pose.rotationDeg * Math.PI) / 180;
  const x = pose.mirrored ? -p.x : p.x;
  const cos = Math.cos(a);
  const sin = Math.sin(a);
  return { x: pose.x + x * cos - p.y * sin, y: pose.y + x * sin + p.y * cos };
}

export function sheetToPart(pose: Pose, p: Point): Point {
  const a = (-pose.rotationDeg * Math.PI) / 180;
  const dx = p.x - pose.x;
  const dy = p.y - pose.y;
  const cos = Math.cos(a);
  const sin = Math.sin(a);
  const x = dx * cos - dy * sin;
  return { x: pose.mirrored ? -x : x, y: dx * sin + dy * cos };
}

export function zoomAt(c: Camera, sx: number, sy: number, factor: number): Camera {
  const w = toWorld(c, sx, sy);
  const zoom = clampZoom(c.zoom * factor);
  return { x: sx - w.x * zoom, y: sy + w.y * zoom, zoom };
}

export function panBy(c: Camera, dx: number, dy: number): Camera {
  return { x: c.x + dx, y: c.y + dy, zoom: c.zoom };
}

export interface Viewport {
  width: number;
  height: number;
}

export function fitRect(box: Box, view: Viewport): Camera {
  const bw = Math.max(box.maxX - box.minX, 0.000001);
  const bh = Math.max(box.maxY - box.minY, 0.000001);
  const fw = Math.max(1, view.width - insets.left - insets.right);
  const fh = Math.max(1, view.height - insets.top - insets.bottom);
  const zoom = clampZoom(Math.min(fw / bw, fh / bh));
  const cx = (box.minX + box.maxX) / 2;
  const cy = (box.minY + box.maxY) / 2;
  return { x: insets.left + fw / 2 - cx * zoom, y: insets.top + fh / 2 + cy * zoom, zoom };
}

export interface SheetSize {
  w_mm: number;
  l_mm: number;
}

const sheetBox = (s: SheetSize): Box => ({ minX: 0, minY: 0, maxX: s.w_mm, maxY: s.l_mm });

export function union(a: Box, b: Box): Box {
  return { minX: Math.min(a.minX, b.minX), minY: Math.min(a.minY, b.minY), maxX: Math.max(a.maxX, b.maxX), maxY: Math.max(a.maxY, b.maxY) };
}

/** The camera the view keeps, with the operations that depend on the sheet, the tray and the canvas size. */
export class SheetCamera {
  camera: Camera = { x: 0, y: 0, zoom: 1 };
  view: Viewport = { width: 0, height: 0 };
  sheet: SheetSize | null = null;
  /** The tray's area while it is shown (not in preview), else null. */
  tray: Box | null = null;
  /** The machine's bed while its outline is drawn, else null: fitting everything keeps it in view. */
  bed: Box | null = null;
  private sized = false;
  private lastToken = 0;
  /** What the camera was fitted to, while no zoom, pan or focus has moved it since; a new canvas size fits it again. */
  private fitted: 'sheet' | 'all' | null = null;

  constructor(private readonly onCamera: (c: Camera) => void = () => {}) {}

  set(c: Camera): void {
    this.fitted = null;
    this.camera = c;
    this.onCamera(c);
  }

  zoomAt(sx: number, sy: number, factor: number): void {
    this.set(zoomAt(this.camera, sx, sy, factor));
  }

  zoomCenter(factor: number): void {
    this.zoomAt(this.view.width / 2, this.view.height / 2, factor);
  }

  panBy(dx: number, dy: number): void {
    this.set(panBy(this.camera, dx, dy));
  }

  fitRect(box: Box): void {
    this.set(fitRect(box, this.view));
  }

  fitSheet(): void {
    if (!this.sheet) return;
    this.fitRect(sheetBox(this.sheet));
    this.fitted = 'sheet';
  }

  fitAll(): void {
    if (!this.sheet) return;
    let box = sheetBox(this.sheet);
    if (this.tray) box = union(box, this.tray);
    if (this.bed) box = union(box, this.bed);
    this.fitRect(box);
    this.fitted = 'all';
  }

  /**
   * A new tray for the scene's unplaced copies, `more` when it holds more
   * than before. While the camera is as a fit left it, a tray that gained
   * copies or reaches past the last is fitted into view with the sheet, so
   * that no copy raised after the fit lands outside the canvas; a moved
   * camera stays put.
   */
  trayChanged(tray: Box, more: boolean): void {
    const before = this.tray;
    this.tray = tray;
    const grew = before === null || tray.minX < before.minX || tray.minY < before.minY || tray.maxX > before.maxX || tray.maxY > before.maxY;
    if ((more || grew) && this.fitted !== null && this.sized) this.fitAll();
  }

  fitZoom(): number {
    return this.sheet ? fitRect(sheetBox(this.sheet), this.view).zoom : 1;
  }

  focusOn(p: Point): void {
    const zoom = Math.max(this.camera.zoom, 4 * this.fitZoom());
    this.set({ x: this.view.width / 2 - p.x * zoom, y: this.view.height / 2 + p.y * zoom, zoom });
  }

  labelScale(): number {
    const s = this.camera.zoom / this.fitZoom();
    return Number.isFinite(s) && s > 0 ? s : 1;
  }

  zoomPercent(): number {
    return Math.round((this.camera.zoom / this.fitZoom()) * 100);
  }

  /**
   * The first real size fits all; a later size fits again what the camera
   * was fitted to, and otherwise keeps the centre point and the zoom.
   */
  resize(width: number, height: number): void {
    const before = this.view;
    this.view = { width, height };
    // A canvas of a pixel or none is one not laid out yet.
    if (width <= 1 || height <= 1) return;
    if (!this.sized) {
      this.sized = true;
      this.fitAll();
    } else if (this.fitted === 'sheet') {
      this.fitSheet();
    } else if (this.fitted === 'all') {
      this.fitAll();
    } else {
      this.panBy((width - before.width) / 2, (height - before.height) / 2);
    }
  }

  /** Acts once on each new camera request of the view store. */
  handle(request: CameraRequest | null): boolean {
    if (!request || request.token <= this.lastToken) return false;
    this.lastToken = request.token;
    switch (request.kind) {
      case 'fit-sheet':
        this.fitSheet();
        break;
      case 'fit-all':
        this.fitAll();
        break;
      case 'focus':
        this.focusOn(request.at);
        break;
      case 'zoom':
        this.zoomCenter(request.factor);
        break;
    }
    return true;
  }
}
