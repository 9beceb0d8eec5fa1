// What the toolpath drawing draws, computed without a renderer: positions
// before each step, tab ranges, colours by cut kind, arcs flattened to a
// quarter pixel, rapids cut into 7/5 px dashes from their start, pierce
// marks, the torch's place and whether it burns. Lengths in pixels are
// divided by the zoom.
import type { CutKind, Point, Process, Seg, ToolpathOp } from '../../app/forms';
import { pierceContour } from '../../app/forms';
import { featureColor, processColors, type CanvasPalette } from '../../styles/palettes';

export type Cutting = { seg: Seg; kind: CutKind };

export function opName(op: ToolpathOp): string {
  return typeof op === 'string' ? op : Object.keys(op)[0];
}

/** The segment and kind of a cutting step (Cut, Ramp, TiltCut); null for any other step. */
export function cuttingOf(op: ToolpathOp): Cutting | null {
  if (typeof op === 'string') return null;
  if ('Cut' in op) return op.Cut;
  if ('Ramp' in op) return op.Ramp;
  if ('TiltCut' in op) return op.TiltCut;
  return null;
}

const segEnd = (seg: Seg): Point => ('Line' in seg ? seg.Line.to : seg.Arc.to);

/** The position before each step, and one more after the last; from (0, 0). */
export function positions(ops: readonly ToolpathOp[]): Point[] {
  const at: Point[] = [{ x: 0, y: 0 }];
  let p: Point = { x: 0, y: 0 };
  for (const op of ops) {
    const cut = cuttingOf(op);
    if (cut) p = segEnd(cut.seg);
    else if (typeof op !== 'string') {
      if ('Rapid' in op) p = op.Rapid.to;
      else if ('Pierce' in op) p = op.Pierce.at;
      else if ('MarkOn' in op) p = op.MarkOn.at;
    }
    at.push(p);
  }
  return at;
}

export interface StepRange {
  from: number;
  to: number;
}

const heightOf = (op: ToolpathOp): number | null => {
  if (typeof op === 'string') return null;
  if ('RapidZ' in op) return op.RapidZ.to_z;
  if ('ZMove' in op) return op.ZMove.to_z;
  if ('Ramp' in op) return op.Ramp.to_z;
  return null;
};

/** The tab ranges: a ramp up opens one, a ramp down or a height move closes it; one per place. */
export function tabRanges(ops: readonly ToolpathOp[], at: readonly Point[]): StepRange[] {
  const out: StepRange[] = [];
  const places = new Set<string>();
  let last: number | null = null;
  let open: number | null = null;
  const close = (to: number) => {
    if (open === null) return;
    const p = at[open];
    const place = `${p.x.toFixed(2)},${p.y.toFixed(2)}`;
    if (to > open && !places.has(place)) {
      places.add(place);
      out.push({ from: open, to });
    }
    open = null;
  };
  ops.forEach((op, i) => {
    const h = heightOf(op);
    if (typeof op !== 'string' && 'Ramp' in op && last !== null) {
      if (h! > last + 1e-9 && open === null) open = i;
      else if (h! < last - 1e-9) close(i);
    } else if (typeof op !== 'string' && ('RapidZ' in op || 'ZMove' in op)) {
      close(i);
    }
    if (h !== null) last = h;
  });
  close(ops.length);
  return out;
}

/** The colour of a cutting step by its kind and the process. */
export function kindColor(p: Readonly<CanvasPalette>, kind: CutKind, process: Process): number {
  switch (kind) {
    case 'Mark':
      return process === 'Mill' ? p.engrave : p.mark;
    case 'Pocket':
      return featureColor(p, 'Pocket');
    case 'Drill':
      return featureColor(p, 'Drill');
    case 'Engrave':
      return featureColor(p, 'Engrave');
    case 'LeadIn':
    case 'LeadOut':
    case 'Link':
    case 'Loop':
      return processColors(p, process).lead;
    default:
      return processColors(p, process).cut;
  }
}

export const arcTolerancePx = 0.25;

/**
 * The points of an arc after its start, the last exactly `to` for a whole
 * arc; `fraction` below 1 gives that share of the sweep.
 */
export function flattenArc(from: Point, arc: { to: Point; center: Point; ccw: boolean }, zoom: number, fraction = 1): Point[] {
  const { center, to, ccw } = arc;
  const r = Math.hypot(from.x - center.x, from.y - center.y);
  const a0 = Math.atan2(from.y - center.y, from.x - center.x);
  const a1 = Math.atan2(to.y - center.y, to.x - center.x);
  let sweep = a1 - a0;
  if (ccw) {
    while (sweep <= 0) sweep += 2 * Math.PI;
    while (sweep > 2 * Math.PI) sweep -= 2 * Math.PI;
  } else {
    while (sweep >= 0) sweep -= 2 * Math.PI;
    while (sweep < -2 * Math.PI) sweep += 2 * Math.PI;
  }
  sweep *= fraction;
  const d = arcTolerancePx / zoom;
  const step = r > d ? 2 * Math.acos(Math.max(-1, 1 - d / r)) : Math.PI / 4;
  const pieces = Math.min(720, Math.max(2, Math.ceil(Math.abs(sweep) / step)));
  const out: Point[] = [];
  for (let k = 1; k < pieces; k++) {
    const a = a0 + (sweep * k) / pieces;
    out.push({ x: center.x + r * Math.cos(a), y: center.y + r * Math.sin(a) });
  }
  const end = a0 + sweep;
  out.push(fraction >= 1 ? to : { x: center.x + r * Math.cos(end), y: center.y + r * Math.sin(end) });
  return out;
}

/** The points a segment adds after its start (a share of it for `fraction` below 1). */
export function segPoints(from: Point, seg: Seg, zoom: number, fraction = 1): Point[] {
  if ('Arc' in seg) return flattenArc(from, seg.Arc, zoom, fraction);
  const to = seg.Line.to;
  return [fraction >= 1 ? to : { x: from.x + (to.x - from.x) * fraction, y: from.y + (to.y - from.y) * fraction }];
}

/** A straight run cut into dashes of `on` and gaps of `off` screen pixels, starting at `from`. */
export function dashes(from: Point, to: Point, zoom: number, on = 7, off = 5): [Point, Point][] {
  const len = Math.hypot(to.x - from.x, to.y - from.y);
  if (len === 0) return [];
  const ux = (to.x - from.x) / len;
  const uy = (to.y - from.y) / len;
  const dOn = on / zoom;
  const period = (on + off) / zoom;
  const out: [Point, Point][] = [];
  for (let s = 0; s < len; s += period) {
    const e = Math.min(len, s + dOn);
    out.push([
      { x: from.x + ux * s, y: from.y + uy * s },
      { x: from.x + ux * e, y: from.y + uy * e },
    ]);
  }
  return out;
}

export interface Stroke {
  color: number;
  points: Point[];
}

/** The cut paths of steps [from, to): one per run of one colour; RapidZ and ZMove do not break a run. */
export function cutStrokes(
  ops: readonly ToolpathOp[],
  at: readonly Point[],
  range: StepRange,
  zoom: number,
  colorOf: (kind: CutKind) => number | null,
): Stroke[] {
  const out: Stroke[] = [];
  let current: Stroke | null = null;
  for (let i = range.from; i < range.to; i++) {
    const op = ops[i];
    const cut = cuttingOf(op);
    const color = cut ? colorOf(cut.kind) : null;
    if (!cut || color === null) {
      if (typeof op !== 'string' && ('RapidZ' in op || 'ZMove' in op)) continue;
      current = null;
      continue;
    }
    if (!current || current.color !== color) {
      current = { color, points: [at[i]] };
      out.push(current);
    }
    current.points.push(...segPoints(at[i], cut.seg, zoom));
  }
  return out;
}

export interface PierceMark {
  at: Point;
  color: number;
  filled: boolean;
}

/** The pierce circles of steps [from, to): a drill a filled dot, the others outlined. */
export function pierceMarks(ops: readonly ToolpathOp[], range: StepRange, p: Readonly<CanvasPalette>, process: Process): PierceMark[] {
  const out: PierceMark[] = [];
  for (let i = range.from; i < range.to; i++) {
    const op = ops[i];
    if (typeof op === 'string' || !('Pierce' in op)) continue;
    const id = op.Pierce.source.contour_id;
    if (id === pierceContour.drill) out.push({ at: op.Pierce.at, color: featureColor(p, 'Drill'), filled: true });
    else if (id === pierceContour.pocket) out.push({ at: op.Pierce.at, color: featureColor(p, 'Pocket'), filled: false });
    else if (id === pierceContour.engrave) out.push({ at: op.Pierce.at, color: featureColor(p, 'Engrave'), filled: false });
    else out.push({ at: op.Pierce.at, color: processColors(p, process).cut, filled: false });
  }
  return out;
}

/** The dashes of every rapid of steps [from, to). */
export function rapidDashes(ops: readonly ToolpathOp[], at: readonly Point[], range: StepRange, zoom: number): [Point, Point][] {
  const out: [Point, Point][] = [];
  for (let i = range.from; i < range.to; i++) {
    const op = ops[i];
    if (typeof op !== 'string' && 'Rapid' in op) out.push(...dashes(at[i], op.Rapid.to, zoom));
  }
  return out;
}

/** Each bevel trace dashed between consecutive points, the pattern starting again at every point. */
export function traceDashes(traces: readonly number[][], zoom: number): [Point, Point][] {
  const out: [Point, Point][] = [];
  for (const t of traces) {
    for (let i = 0; i + 3 < t.length; i += 2) out.push(...dashes({ x: t[i], y: t[i + 1] }, { x: t[i + 2], y: t[i + 3] }, zoom));
  }
  return out;
}

export interface Spot {
  index: number;
  fraction: number;
}

/** Where the torch is: null without steps; the last position past the end; else along the step under way. */
export function torchAt(ops: readonly ToolpathOp[], at: readonly Point[], spot: Spot, zoom = 1): Point | null {
  if (ops.length === 0) return null;
  if (spot.index >= ops.length) return at[ops.length];
  const op = ops[spot.index];
  const start = at[spot.index];
  const cut = cuttingOf(op);
  if (cut) return spot.fraction <= 0 ? start : segPoints(start, cut.seg, zoom, spot.fraction).at(-1)!;
  if (typeof op === 'string') return start;
  if ('Rapid' in op) {
    const to = op.Rapid.to;
    return { x: start.x + (to.x - start.x) * spot.fraction, y: start.y + (to.y - start.y) * spot.fraction };
  }
  if ('Pierce' in op) return op.Pierce.at;
  if ('MarkOn' in op) return op.MarkOn.at;
  return start;
}

/** Whether the torch burns: part-way into a ZMove, a pierce, or a cutting step other than a mark. */
export function burningAt(ops: readonly ToolpathOp[], spot: Spot): boolean {
  if (spot.fraction <= 0 || spot.index >= ops.length) return false;
  const op = ops[spot.index];
  const cut = cuttingOf(op);
  if (cut) return cut.kind !== 'Mark';
  return typeof op !== 'string' && ('ZMove' in op || 'Pierce' in op);
}

export interface Extent {
  minX: number;
  minY: number;
  maxX: number;
  maxY: number;
}

/** The box that the steps of a range reach: their positions, and the whole circle of every arc among them. */
export function rangeExtent(ops: readonly ToolpathOp[], at: readonly Point[], range: StepRange): Extent {
  const e = { minX: Infinity, minY: Infinity, maxX: -Infinity, maxY: -Infinity };
  const add = (x: number, y: number, r = 0) => {
    e.minX = Math.min(e.minX, x - r);
    e.maxX = Math.max(e.maxX, x + r);
    e.minY = Math.min(e.minY, y - r);
    e.maxY = Math.max(e.maxY, y + r);
  };
  for (let i = range.from; i < range.to; i++) {
    add(at[i].x, at[i].y);
    add(at[i + 1].x, at[i + 1].y);
    const cut = cuttingOf(ops[i]);
    if (cut && 'Arc' in cut.seg) {
      const { center } = cut.seg.Arc;
      add(center.x, center.y, Math.hypot(at[i].x - center.x, at[i].y - center.y));
    }
  }
  return e;
}
