// The toolpath of the shown sheet in the preview: steps the playback passed
// solid, steps to come faint, tabs and bevel traces on top, the step under
// way as the head. Pre-drawn in chunks of 200 steps, each in a done and a
// to-come version, so moving the playback redraws one chunk and the head;
// rebuilt only when the zoom moves more than 0.18 in natural logarithm. A
// canvas that redraws only a small area can have the marks that reach it
// drawn alone, in their usual order, instead of the whole chunks. The
// drawings are made through a Painter (canvas/pixi_drawing.ts over the
// renderer; a recording fake in the tests).
import type { Point, Process, Toolpath, ToolpathOp } from '../app/forms';
import { processColors, type CanvasPalette } from '../styles/palettes';
import {
  burningAt,
  cutStrokes,
  cuttingOf,
  dashes,
  kindColor,
  pierceMarks,
  positions,
  rangeExtent,
  rapidDashes,
  segPoints,
  tabRanges,
  torchAt,
  traceDashes,
  type Extent,
  type Spot,
  type StepRange,
} from './geometry/toolpath_geometry';

/**
 * One drawing of the layer, in sheet millimetres: widths and radii come in
 * millimetres already divided by the zoom; `pieces` and unfilled circles are
 * one-pixel lines.
 */
export interface Drawing {
  clear(): void;
  /** An open line through the points. */
  line(points: readonly Point[], widthMm: number, color: number, alpha: number): void;
  /** Separate two-point pieces in one one-pixel stroke. */
  pieces(pieces: readonly [Point, Point][], color: number, alpha: number): void;
  circles(centres: readonly Point[], radiusMm: number, color: number, alpha: number, filled: boolean): void;
  setVisible(on: boolean): void;
  destroy(): void;
}

export interface Painter {
  /** A new drawing; a higher `order` lies above a lower one. */
  drawing(order: number): Drawing;
}

export const chunkSteps = 200;
export const rebuildLogZoom = 0.18;
const cutWidth = 1.6;
const tabWidth = 4;
const pierceRadius = 3.5;
const faint = 0.16;

/**
 * How far past its points each kind of mark reaches, in pixels at the zoom
 * it is drawn for: a line's square cap half its width across the diagonal,
 * a circle its radius. A one-pixel line reaches its pixel at any zoom, and
 * every mark a pixel more on the canvas, for the pixel a sample falls in.
 */
const reachPx = { cut: (cutWidth / 2) * Math.SQRT2, tab: (tabWidth / 2) * Math.SQRT2, circle: pierceRadius };
const grown = (a: Extent, by: number): Extent => ({ minX: a.minX - by, minY: a.minY - by, maxX: a.maxX + by, maxY: a.maxY + by });

/**
 * What a range of steps draws, in the order it is drawn, the same in its done
 * and to-come versions (only the alphas differ): computed once per build and
 * kept, so that both versions and a redraw of part of the canvas share it.
 */
interface Picture {
  strokes: { points: Point[]; color: number; box?: Extent }[];
  rapids: [Point, Point][];
  circles: { color: number; filled: boolean; at: Point[] }[];
}

const emptyPicture = (): Picture => ({ strokes: [], rapids: [], circles: [] });

/**
 * More marks than this in a redraw of part of the canvas and the chunks'
 * own drawings are drawn there instead: building the marks afresh on the CPU
 * then costs more than drawing the whole chunks that reach the area from the
 * geometry they keep on the GPU. A playback frame's areas take 50 to 150
 * marks; a band along a rapid across the sheet, a thousand.
 */
export const patchMarks = 500;

/** Chunk pictures kept for redraws of areas: a frame of the playback reaches a few chunks, and the next frame mostly the same. */
const keptPictures = 64;

interface Chunk extends StepRange {
  done: Drawing;
  toCome: Drawing;
  /** What its steps reach, for leaving chunks off the canvas out of the frame. */
  extent: Extent;
  /**
   * What each run of `sliceSteps` steps reaches: a chunk's steps spread over
   * the sheet (a rapid to the next part, the parts' cuts), so a view can miss
   * all of them while it lies within the chunk's extent.
   */
  slices: Extent[];
}

const sliceSteps = 10;
const meets = (e: Extent, v: Extent) => e.maxX >= v.minX && e.minX <= v.maxX && e.maxY >= v.minY && e.minY <= v.maxY;
const pointsBox = (points: readonly Point[]): Extent => {
  const e = { minX: Infinity, minY: Infinity, maxX: -Infinity, maxY: -Infinity };
  for (const q of points) {
    if (q.x < e.minX) e.minX = q.x;
    if (q.x > e.maxX) e.maxX = q.x;
    if (q.y < e.minY) e.minY = q.y;
    if (q.y > e.maxY) e.maxY = q.y;
  }
  return e;
};
/** A circle's centre within an area, grown by a circle's reach. */
const inside = (c: Point, v: Extent) => c.x >= v.minX && c.x <= v.maxX && c.y >= v.minY && c.y <= v.maxY;
const pieceMeets = ([a, b]: [Point, Point], v: Extent) =>
  Math.max(a.x, b.x) >= v.minX && Math.min(a.x, b.x) <= v.maxX && Math.max(a.y, b.y) >= v.minY && Math.min(a.y, b.y) <= v.maxY;

/**
 * The pieces of a line that a redraw of an area needs: each run of its
 * segments that reach the area, with the segment before and after it, so
 * that every join inside the area comes out as the whole line draws it (the
 * ends cut off lie outside the area, which is grown by more than a line's
 * width). A line whose every segment is needed comes back as it was: a long
 * cut crossing a thin strip was built afresh for the strip whole, point by
 * point, which on a long toolpath cost a pan's frame several frames.
 */
export function linePiecesWithin(points: Point[], area: Extent): Point[][] {
  const segments = points.length - 1;
  const hit = Array.from({ length: Math.max(0, segments) }, (_, i) => pieceMeets([points[i], points[i + 1]], area));
  const needed = (i: number) => hit[i] || (i > 0 && hit[i - 1]) || (i + 1 < segments && hit[i + 1]);
  const pieces: Point[][] = [];
  for (let i = 0; i < segments; i++) {
    if (!needed(i)) continue;
    let j = i;
    while (j + 1 < segments && needed(j + 1)) j++;
    pieces.push(i === 0 && j === segments - 1 ? points : points.slice(i, j + 2));
    i = j;
  }
  return pieces;
}

// Drawing order from the bottom: chunks (later ones beneath earlier), traces, tabs, partial, head.
const order = { chunk: (k: number) => -k - 1, traces: 10, tabs: 11, partial: 12, head: 13, patch: 14 };

export class ToolpathLayer {
  private ops: ToolpathOp[] = [];
  private at: Point[] = [{ x: 0, y: 0 }];
  private tabs: StepRange[] = [];
  private traces: number[][] = [];
  private chunks: Chunk[] = [];
  private readonly partial: Drawing;
  private readonly head: Drawing;
  private readonly tabsDrawing: Drawing;
  private readonly tracesDrawing: Drawing;
  /** What the traces, the tabs and the partial drawing's two ranges draw, kept for redraws of part of the canvas. */
  private tracesPicture: [Point, Point][] = [];
  private tabsPicture: Picture = emptyPicture();
  private partialPictures: [Picture, Picture] = [emptyPicture(), emptyPicture()];
  /** The pictures of the chunks that redraws of areas reached last, oldest first; emptied by a rebuild. */
  private pictures = new Map<Chunk, Picture>();
  /** Made at the first redraw of an area: the marks reaching it, drawn alone while the others hide. */
  private patchDrawing: Drawing | null = null;
  private patching = false;
  private spot: Spot = { index: 0, fraction: 0 };
  private zoom = 1;
  private builtZoom = 0;
  private process: Process = 'Plasma';
  /** The part of the sheet on the canvas (null: all of it); chunks outside it are not drawn. */
  private view: Extent | null = null;
  /** The chunk that the partial drawing shows, or null. */
  private partialChunk: Chunk | null = null;
  /** What the picture changed by since `takeChanges` was last asked, in sheet millimetres; null: all of it. */
  private changes: Extent[] | null = null;
  /** The step the head drawing shows, or null. */
  private headStep: number | null = null;
  /** Chunk drawings built so far, and partial drawings (tests and the benchmark read them). */
  builds = 0;
  partialBuilds = 0;

  constructor(
    private readonly painter: Painter,
    private colors: Readonly<CanvasPalette>,
  ) {
    this.tracesDrawing = painter.drawing(order.traces);
    this.tabsDrawing = painter.drawing(order.tabs);
    this.partial = painter.drawing(order.partial);
    this.head = painter.drawing(order.head);
  }

  set(toolpath: Toolpath | null, traces: number[][] = []): void {
    this.endPatch();
    for (const c of this.chunks) {
      c.done.destroy();
      c.toCome.destroy();
    }
    this.ops = toolpath?.ops ?? [];
    this.headStep = null;
    this.at = positions(this.ops);
    this.tabs = tabRanges(this.ops, this.at);
    this.traces = traces;
    this.chunks = [];
    this.pictures.clear();
    for (let start = 0, k = 0; start < this.ops.length; start += chunkSteps, k++) {
      this.chunks.push({
        from: start,
        to: Math.min(this.ops.length, start + chunkSteps),
        done: this.painter.drawing(order.chunk(k)),
        toCome: this.painter.drawing(order.chunk(k)),
        extent: rangeExtent(this.ops, this.at, { from: start, to: Math.min(this.ops.length, start + chunkSteps) }),
        slices: Array.from({ length: Math.ceil((Math.min(this.ops.length, start + chunkSteps) - start) / sliceSteps) }, (_, k) =>
          rangeExtent(this.ops, this.at, { from: start + k * sliceSteps, to: Math.min(this.ops.length, start + chunkSteps, start + (k + 1) * sliceSteps) }),
        ),
      });
    }
    this.spot = { index: this.ops.length, fraction: 0 };
    this.rebuild();
  }

  setZoom(zoom: number): void {
    this.zoom = zoom;
    if (this.builtZoom === 0 || Math.abs(Math.log(zoom / this.builtZoom)) > rebuildLogZoom) this.rebuild();
  }

  setColors(colors: Readonly<CanvasPalette>): void {
    this.colors = colors;
    this.rebuild();
  }

  setProcess(process: Process): void {
    if (process === this.process) return;
    this.process = process;
    this.rebuild();
  }

  setSpot(spot: Spot): void {
    this.endPatch();
    const index = Math.min(this.ops.length, Math.max(0, Math.floor(spot.index)));
    const before = this.spot.index;
    this.spot = { index, fraction: spot.fraction };
    if (index !== before) this.refresh(before);
    else this.drawHead();
  }

  /**
   * The part of the sheet on the canvas, in sheet millimetres, grown by the
   * widest mark drawn (null: all of it). The renderer leaves the chunks that
   * lie outside it out of the frame: on a long toolpath seen up close most
   * of it is off the canvas. Ends a redraw of an area.
   */
  setView(view: Extent | null): void {
    this.view = view;
    if (this.patching) {
      this.patching = false;
      this.patchDrawing?.setVisible(false);
      for (const d of [this.tracesDrawing, this.tabsDrawing, this.head]) d.setVisible(true);
    }
    for (const c of this.chunks) {
      c.done.setVisible((this.visible.get(c.done) ?? false) && this.inView(c));
      c.toCome.setVisible((this.visible.get(c.toCome) ?? false) && this.inView(c));
    }
    this.partial.setVisible(this.partialChunk === null || this.inView(this.partialChunk));
  }

  /**
   * Readies a redraw of one area of the sheet (in sheet millimetres, as
   * the canvas redraws it, whose pixels are `pixelMm` across: each mark is
   * taken by how far it reaches, as `reachPx` says): the marks that reach
   * it are drawn alone, in the order the whole layer draws them, and every
   * other drawing hides, so the area comes out as a whole render gives it
   * at a fraction of the work.
   * False, changing nothing, when too many marks reach the area: the chunks
   * reaching it are then better drawn whole (`setView`). `endPatch` (or the
   * next `setView`) shows the layer again.
   */
  patch(area: Extent, pixelMm = 1 / this.zoom): boolean {
    // Each kind of mark taken by how far it reaches: at a whole sheet's zoom a band of a pan's step, grown
    // by the widest mark's reach for every mark, took in whole parts' cuts and drew several frames' worth.
    const by = (px: number) => grown(area, px / this.zoom + pixelMm);
    const reach = { line: by(reachPx.cut), hairline: grown(area, 2 * pixelMm), circle: by(reachPx.circle) };
    const widest = grown(area, Math.max(reachPx.circle, reachPx.tab) / this.zoom + 2 * pixelMm);
    let marks = 0;
    const clip = (picture: Picture, line = reach.line) => {
      const p = clipPicture(picture, { ...reach, line });
      marks += p.strokes.length + p.rapids.length + p.circles.reduce((n, g) => n + g.at.length, 0);
      return p;
    };
    // From the bottom: later chunks beneath earlier ones; the split chunk is the partial drawing's.
    const chunks: { picture: Picture; done: boolean }[] = [];
    for (let k = this.chunks.length - 1; k >= 0; k--) {
      const c = this.chunks[k];
      if (c === this.partialChunk || !meets(c.extent, widest) || !c.slices.some((e) => meets(e, widest))) continue;
      const done = this.visible.get(c.done) ?? false;
      if (done || (this.visible.get(c.toCome) ?? false)) chunks.push({ picture: clip(this.chunkPicture(c)), done });
      if (marks > patchMarks) return false;
    }
    const traces = this.tracesPicture.filter((q) => pieceMeets(q, reach.hairline));
    const tabs = clip(this.tabsPicture, by(reachPx.tab));
    const partial = this.partialChunk ? this.partialPictures.map((p) => clip(p)) : [];
    if (marks + traces.length > patchMarks) return false;
    const d = (this.patchDrawing ??= this.painter.drawing(order.patch));
    d.clear();
    for (const c of chunks) this.paint(d, c.picture, c.done);
    if (traces.length > 0) d.pieces(traces, this.colors.bevel, 1);
    for (const t of tabs.strokes) d.line(t.points, tabWidth / this.zoom, t.color, 0.95);
    partial.forEach((p, k) => this.paint(d, p, k === 0));
    this.paintHead(clipped(d, reach));
    for (const c of this.chunks) {
      c.done.setVisible(false);
      c.toCome.setVisible(false);
    }
    for (const x of [this.tracesDrawing, this.tabsDrawing, this.partial, this.head]) x.setVisible(false);
    d.setVisible(true);
    this.patching = true;
    return true;
  }

  /** Shows the layer again after `patch`, for the view it had. */
  endPatch(): void {
    if (this.patching) this.setView(this.view);
  }

  /**
   * The parts of the sheet whose picture changed since the last call (the
   * chunks that switched version, the split chunk, the head), so a canvas
   * can redraw only there; null when all of it changed (a load, a rebuild).
   */
  takeChanges(): Extent[] | null {
    const c = this.changes;
    this.changes = [];
    return c;
  }

  private changed(e: Extent): void {
    if (this.changes && e.minX <= e.maxX) this.changes.push(e);
  }

  private inView(c: Chunk): boolean {
    const v = this.view;
    return v === null || (meets(c.extent, v) && c.slices.some((e) => meets(e, v)));
  }

  torch(): Point | null {
    return torchAt(this.ops, this.at, this.spot, this.zoom);
  }

  burning(): boolean {
    return burningAt(this.ops, this.spot);
  }

  get stepCount(): number {
    return this.ops.length;
  }

  /** Which drawings show: for tests of the playback split. */
  shown(): { done: boolean; toCome: boolean }[] {
    return this.chunks.map((c) => ({ done: this.visible.get(c.done) ?? false, toCome: this.visible.get(c.toCome) ?? false }));
  }

  destroy(): void {
    for (const c of this.chunks) {
      c.done.destroy();
      c.toCome.destroy();
    }
    this.chunks = [];
    this.pictures.clear();
    for (const d of [this.partial, this.head, this.tabsDrawing, this.tracesDrawing]) d.destroy();
    this.patchDrawing?.destroy();
    this.patchDrawing = null;
  }

  private visible = new Map<Drawing, boolean>();

  private show(d: Drawing, on: boolean, c: Chunk) {
    if ((this.visible.get(d) ?? false) !== on) this.changed(c.extent);
    this.visible.set(d, on);
    d.setVisible(on && this.inView(c));
  }

  private colorOf = (kind: Parameters<typeof kindColor>[1]) => kindColor(this.colors, kind, this.process);

  private rebuild(): void {
    this.endPatch();
    this.changes = null;
    this.builtZoom = this.zoom;
    this.tracesPicture = traceDashes(this.traces, this.zoom);
    this.tracesDrawing.clear();
    this.tracesDrawing.pieces(this.tracesPicture, this.colors.bevel, 1);
    this.tabsPicture = emptyPicture();
    for (const t of this.tabs) this.tabsPicture.strokes.push(...this.pictureOf(t, () => this.colors.tab).strokes);
    this.tabsDrawing.clear();
    for (const s of this.tabsPicture.strokes) this.tabsDrawing.line(s.points, tabWidth / this.zoom, s.color, 0.95);
    this.pictures.clear();
    for (const c of this.chunks) {
      const picture = this.pictureOf(c);
      c.done.clear();
      this.paint(c.done, picture, true);
      c.toCome.clear();
      this.paint(c.toCome, picture, false);
      this.builds += 2;
      // Kept as a redraw of an area keeps it: the first redraws after a build (a pan's strips, the
      // torch's box) would otherwise work out again the pictures just worked out here.
      this.keepPicture(c, picture);
    }
    this.refresh();
  }

  /** A chunk's picture as its drawings were built from it, made again when not kept. */
  private chunkPicture(c: Chunk): Picture {
    const p = this.pictures.get(c) ?? this.pictureOf(c);
    this.keepPicture(c, p);
    return p;
  }

  /** Keeps a chunk's picture as the one used last, dropping the one used longest ago beyond `keptPictures`. */
  private keepPicture(c: Chunk, p: Picture): void {
    this.pictures.delete(c);
    this.pictures.set(c, p);
    if (this.pictures.size > keptPictures) this.pictures.delete(this.pictures.keys().next().value!);
  }

  /** The cut strokes, rapids and pierce circles of a range (circles of one colour and style together). */
  private pictureOf(range: StepRange, colorOf: (kind: Parameters<typeof kindColor>[1]) => number | null = this.colorOf): Picture {
    const strokes: Picture['strokes'] = cutStrokes(this.ops, this.at, range, this.zoom, colorOf);
    const groups = new Map<string, { color: number; filled: boolean; at: Point[] }>();
    for (const m of pierceMarks(this.ops, range, this.colors, this.process)) {
      const key = `${m.color}/${m.filled}`;
      const g = groups.get(key) ?? { color: m.color, filled: m.filled, at: [] };
      g.at.push(m.at);
      groups.set(key, g);
    }
    return { strokes, rapids: rapidDashes(this.ops, this.at, range, this.zoom), circles: [...groups.values()] };
  }

  /** Draws a range "done" or "to come": its cut strokes, then its rapids and pierces. */
  private paint(d: Drawing, p: Picture, done: boolean): void {
    const alpha = done ? 1 : faint;
    for (const s of p.strokes) d.line(s.points, cutWidth / this.zoom, s.color, alpha);
    if (p.rapids.length > 0) d.pieces(p.rapids, this.colors.rapid, done ? 0.9 : faint);
    for (const g of p.circles) d.circles(g.at, pierceRadius / this.zoom, g.color, done ? 1 : faint, g.filled);
  }

  /** Shows the split at the spot's index; `before` is the index shown until now, if any. */
  private refresh(before?: number): void {
    const index = this.spot.index;
    this.partial.clear();
    const was = this.partialChunk;
    this.partialChunk = null;
    this.partialPictures = [emptyPicture(), emptyPicture()];
    for (const c of this.chunks) {
      if (c.from < index && index < c.to) {
        this.partialChunk = c;
        if (was === c && before !== undefined) {
          // The split moved within the chunk: only the steps between the two indices changed,
          // with the ones on either side, whose ends meet them (a cap turns into a join).
          this.changed(rangeExtent(this.ops, this.at, { from: Math.max(c.from, Math.min(before, index) - 1), to: Math.min(c.to, Math.max(before, index) + 1) }));
        } else {
          this.changed(c.extent);
        }
        this.show(c.done, false, c);
        this.show(c.toCome, false, c);
        this.partialPictures = [this.pictureOf({ from: c.from, to: index }), this.pictureOf({ from: index, to: c.to })];
        this.paint(this.partial, this.partialPictures[0], true);
        this.paint(this.partial, this.partialPictures[1], false);
        this.partialBuilds++;
      } else {
        this.show(c.done, c.to <= index, c);
        this.show(c.toCome, c.from >= index, c);
      }
    }
    if (was && was !== this.partialChunk) this.changed(was.extent);
    this.partial.setVisible(this.partialChunk === null || this.inView(this.partialChunk));
    this.drawHead();
  }

  private drawHead(): void {
    this.head.clear();
    const step = (i: number) => this.changes && this.changed(rangeExtent(this.ops, this.at, { from: i, to: i + 1 }));
    if (this.headStep !== null) step(this.headStep);
    this.headStep = null;
    const { index, fraction } = this.spot;
    if (fraction <= 0 || index >= this.ops.length) return;
    this.headStep = index;
    step(index);
    this.paintHead(this.head);
  }

  /** The step under way, from its start to the spot's fraction. */
  private paintHead(d: Drawing): void {
    const { index, fraction } = this.spot;
    if (fraction <= 0 || index >= this.ops.length) return;
    const op = this.ops[index];
    const start = this.at[index];
    const cut = cuttingOf(op);
    if (cut) {
      const color = this.colorOf(cut.kind) ?? processColors(this.colors, this.process).cut;
      d.line([start, ...segPoints(start, cut.seg, this.zoom, fraction)], cutWidth / this.zoom, color, 1);
      return;
    }
    if (typeof op === 'string') return;
    if ('Rapid' in op) {
      const to = { x: start.x + (op.Rapid.to.x - start.x) * fraction, y: start.y + (op.Rapid.to.y - start.y) * fraction };
      d.pieces(dashes(start, to, this.zoom), this.colors.rapid, 0.9);
    } else if ('Pierce' in op) {
      const m = pierceMarks(this.ops, { from: index, to: index + 1 }, this.colors, this.process)[0];
      d.circles([m.at], pierceRadius / this.zoom, m.color, 1, m.filled);
    }
  }
}

/** An area grown by each kind of mark's reach: lines of the cut's width, one-pixel lines, circles' centres. */
interface Reach {
  line: Extent;
  hairline: Extent;
  circle: Extent;
}

/** A drawing that takes only the marks reaching an area, as `clipPicture` keeps them. */
function clipped(d: Drawing, area: Reach): Drawing {
  return {
    clear: () => d.clear(),
    setVisible: (on) => d.setVisible(on),
    destroy: () => d.destroy(),
    line: (points, widthMm, color, alpha) => {
      if (meets(pointsBox(points), area.line)) d.line(points, widthMm, color, alpha);
    },
    pieces: (pieces, color, alpha) => {
      const kept = pieces.filter((q) => pieceMeets(q, area.hairline));
      if (kept.length > 0) d.pieces(kept, color, alpha);
    },
    circles: (centres, radiusMm, color, alpha, filled) => {
      const kept = centres.filter((c) => inside(c, area.circle));
      if (kept.length > 0) d.circles(kept, radiusMm, color, alpha, filled);
    },
  };
}

/** The marks of a picture that reach an area, in their order; the circles by their disc. */
function clipPicture(p: Picture, area: Reach): Picture {
  return {
    strokes: p.strokes.filter((s) => meets((s.box ??= pointsBox(s.points)), area.line)).flatMap((s) => linePiecesWithin(s.points, area.line).map((points) => (points === s.points ? s : { points, color: s.color }))),
    rapids: p.rapids.filter((q) => pieceMeets(q, area.hairline)),
    circles: p.circles
      .map((g) => ({ ...g, at: g.at.filter((c) => inside(c, area.circle)) }))
      .filter((g) => g.at.length > 0),
  };
}
