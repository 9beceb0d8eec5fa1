// The toolpath of the shown sheet in the preview: steps the playback passed
// solid, steps to come faint, tabs and bevel traces on top, the step under
// way as the head. Pre-drawn in chunks of 200 steps, each in a done and a
// to-come version, so moving the playback redraws one chunk and the head;
// rebuilt only when the zoom moves more than 0.18 in natural logarithm. The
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
const pierceRadius = 3.5;
const faint = 0.16;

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

// Drawing order from the bottom: chunks (later ones beneath earlier), traces, tabs, partial, head.
const order = { chunk: (k: number) => -k - 1, traces: 10, tabs: 11, partial: 12, head: 13 };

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
   * of it is off the canvas.
   */
  setView(view: Extent | null): void {
    this.view = view;
    for (const c of this.chunks) {
      c.done.setVisible((this.visible.get(c.done) ?? false) && this.inView(c));
      c.toCome.setVisible((this.visible.get(c.toCome) ?? false) && this.inView(c));
    }
    this.partial.setVisible(this.partialChunk === null || this.inView(this.partialChunk));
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
    for (const d of [this.partial, this.head, this.tabsDrawing, this.tracesDrawing]) d.destroy();
  }

  private visible = new Map<Drawing, boolean>();

  private show(d: Drawing, on: boolean, c: Chunk) {
    if ((this.visible.get(d) ?? false) !== on) this.changed(c.extent);
    this.visible.set(d, on);
    d.setVisible(on && this.inView(c));
  }

  private colorOf = (kind: Parameters<typeof kindColor>[1]) => kindColor(this.colors, kind, this.process);

  private rebuild(): void {
    this.changes = null;
    this.builtZoom = this.zoom;
    this.tracesDrawing.clear();
    this.tracesDrawing.pieces(traceDashes(this.traces, this.zoom), this.colors.bevel, 1);
    this.tabsDrawing.clear();
    for (const t of this.tabs) {
      for (const s of cutStrokes(this.ops, this.at, t, this.zoom, () => this.colors.tab)) this.tabsDrawing.line(s.points, 4 / this.zoom, s.color, 0.95);
    }
    for (const c of this.chunks) {
      this.drawRange(c.done, c, true);
      this.drawRange(c.toCome, c, false);
      this.builds += 2;
    }
    this.refresh();
  }

  private drawRange(d: Drawing, range: StepRange, done: boolean, keep = false): void {
    if (!keep) d.clear();
    const alpha = done ? 1 : faint;
    for (const s of cutStrokes(this.ops, this.at, range, this.zoom, this.colorOf)) d.line(s.points, cutWidth / this.zoom, s.color, alpha);
    const rapids = rapidDashes(this.ops, this.at, range, this.zoom);
    if (rapids.length > 0) d.pieces(rapids, this.colors.rapid, done ? 0.9 : faint);
    const groups = new Map<string, { color: number; filled: boolean; at: Point[] }>();
    for (const m of pierceMarks(this.ops, range, this.colors, this.process)) {
      const key = `${m.color}/${m.filled}`;
      const g = groups.get(key) ?? { color: m.color, filled: m.filled, at: [] };
      g.at.push(m.at);
      groups.set(key, g);
    }
    for (const g of groups.values()) d.circles(g.at, pierceRadius / this.zoom, g.color, done ? 1 : faint, g.filled);
  }

  /** Shows the split at the spot's index; `before` is the index shown until now, if any. */
  private refresh(before?: number): void {
    const index = this.spot.index;
    this.partial.clear();
    const was = this.partialChunk;
    this.partialChunk = null;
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
        this.drawRange(this.partial, { from: c.from, to: index }, true, true);
        this.drawRange(this.partial, { from: index, to: c.to }, false, true);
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
    const { index, fraction } = this.spot;
    const step = (i: number) => this.changes && this.changed(rangeExtent(this.ops, this.at, { from: i, to: i + 1 }));
    if (this.headStep !== null) step(this.headStep);
    this.headStep = null;
    if (fraction <= 0 || index >= this.ops.length) return;
    this.headStep = index;
    step(index);
    const op = this.ops[index];
    const start = this.at[index];
    const cut = cuttingOf(op);
    if (cut) {
      const color = this.colorOf(cut.kind) ?? processColors(this.colors, this.process).cut;
      this.head.line([start, ...segPoints(start, cut.seg, this.zoom, fraction)], cutWidth / this.zoom, color, 1);
      return;
    }
    if (typeof op === 'string') return;
    if ('Rapid' in op) {
      const to = { x: start.x + (op.Rapid.to.x - start.x) * fraction, y: start.y + (op.Rapid.to.y - start.y) * fraction };
      this.head.pieces(dashes(start, to, this.zoom), this.colors.rapid, 0.9);
    } else if ('Pierce' in op) {
      const m = pierceMarks(this.ops, { from: index, to: index + 1 }, this.colors, this.process)[0];
      this.head.circles([m.at], pierceRadius / this.zoom, m.color, 1, m.filled);
    }
  }
}
