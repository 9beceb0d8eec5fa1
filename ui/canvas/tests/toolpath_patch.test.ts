import { describe, expect, it } from 'vitest';
import type { Point, ToolpathOp } from '../../app/forms';
import { pierceContour } from '../../app/forms';
import { lightPalette as p } from '../../styles/palettes';
import type { Extent } from '../geometry/toolpath_geometry';
import { linePiecesWithin, patchMarks, ToolpathLayer, type Drawing, type Painter } from '../toolpath_layer';

// One drawing call with its marks: a line is one mark, pieces and circles one per piece or centre.
interface Call {
  kind: 'line' | 'pieces' | 'circles';
  style: string;
  marks: Point[][];
}

class RecordingDrawing implements Drawing {
  visible = true;
  calls: Call[] = [];
  constructor(
    readonly order: number,
    readonly made: number,
  ) {}
  clear() {
    this.calls = [];
  }
  line(points: readonly Point[], widthMm: number, color: number, alpha: number) {
    this.calls.push({ kind: 'line', style: `${widthMm}/${color}/${alpha}`, marks: [[...points]] });
  }
  pieces(pieces: readonly [Point, Point][], color: number, alpha: number) {
    this.calls.push({ kind: 'pieces', style: `${color}/${alpha}`, marks: pieces.map((q) => [...q]) });
  }
  circles(centres: readonly Point[], radiusMm: number, color: number, alpha: number, filled: boolean) {
    this.calls.push({ kind: 'circles', style: `${radiusMm}/${color}/${alpha}/${filled}`, marks: centres.map((c) => [c]) });
  }
  setVisible(on: boolean) {
    this.visible = on;
  }
  destroy() {}
}

function recorded() {
  const drawings: RecordingDrawing[] = [];
  const painter: Painter = { drawing: (order) => (drawings.push(new RecordingDrawing(order, drawings.length)), drawings.at(-1)!) };
  return { drawings, layer: new ToolpathLayer(painter, p) };
}

const pt = (x: number, y: number): Point => ({ x, y });
const line = (x: number, y: number, kind: 'Profile' | 'LeadIn' = 'Profile'): ToolpathOp => ({ Cut: { seg: { Line: { to: pt(x, y) } }, feed_mm_min: 1000, kind } });
const ramp = (x: number, y: number, z: number): ToolpathOp => ({ Ramp: { seg: { Line: { to: pt(x, y) } }, to_z: z, feed_mm_min: 500, kind: 'Profile' } });

/** 60 squares on a 10 x 6 grid, 9 steps each (540 steps, three chunks): a rapid, a pierce, a lead-in, a tab, three sides. */
function squares(): ToolpathOp[] {
  const ops: ToolpathOp[] = [];
  for (let k = 0; k < 60; k++) {
    const x = 10 + (k % 10) * 30;
    const y = 10 + Math.floor(k / 10) * 30;
    const contour = k % 3 === 0 ? pierceContour.drill : 1;
    ops.push({ Rapid: { to: pt(x, y) } }, { Pierce: { at: pt(x, y), source: { instance_id: 'c', contour_id: contour } } });
    ops.push(line(x + 2, y, 'LeadIn'), ramp(x + 10, y, 1), ramp(x + 20, y, 0), line(x + 20, y + 20), line(x, y + 20), line(x, y));
    ops.push({ RapidZ: { to_z: 5 } });
  }
  return ops;
}

const meets = (marks: Point[], a: Extent) =>
  Math.max(...marks.map((q) => q.x)) >= a.minX &&
  Math.min(...marks.map((q) => q.x)) <= a.maxX &&
  Math.max(...marks.map((q) => q.y)) >= a.minY &&
  Math.min(...marks.map((q) => q.y)) <= a.maxY;

/** The calls of the shown drawings from the bottom up (a higher order above; equal orders in the order made), each cut to the marks that reach the area. */
function wholeWithin(drawings: RecordingDrawing[], area: Extent): Call[] {
  const shown = drawings.filter((d) => d.visible).sort((a, b) => a.order - b.order || a.made - b.made);
  return shown.flatMap((d) => d.calls.map((c) => ({ ...c, marks: c.marks.filter((m) => meets(m, area)) })).filter((c) => c.marks.length > 0));
}

/**
 * What a run of calls puts inside the area: a line's segments that reach
 * it (a line may come cut to the pieces that do), the other marks as they
 * are; calls of the same kind and style in a row taken together.
 */
function drawnWithin(calls: Call[], area: Extent): { kind: string; style: string; marks: Point[][] }[] {
  const out: { kind: string; style: string; marks: Point[][] }[] = [];
  for (const c of calls) {
    const marks = c.kind === 'line' ? c.marks.flatMap((m) => m.slice(1).map((q, i) => [m[i], q]).filter((seg) => meets(seg, area))) : c.marks.filter((m) => meets(m, area));
    if (marks.length === 0) continue;
    const last = out.at(-1);
    if (last && last.kind === c.kind && last.style === c.style) last.marks.push(...marks);
    else out.push({ kind: c.kind, style: c.style, marks });
  }
  return out;
}

/** Whether `piece` is a run of consecutive points of one of the lines. */
const runOf = (piece: Point[], lines: Point[][]) =>
  lines.some((l) => l.some((_, i) => piece.every((q, k) => l[i + k] !== undefined && l[i + k].x === q.x && l[i + k].y === q.y)));

describe('toolpath layer redrawing one area', () => {
  const areas: [string, Extent][] = [
    ['a square of the first chunk', { minX: 5, minY: 5, maxX: 35, maxY: 35 }],
    ['a square of the split chunk, round the step under way', { minX: 95, minY: 95, maxX: 140, maxY: 130 }],
    ['a band over all three chunks', { minX: 5, minY: 0, maxX: 40, maxY: 200 }],
    ['a corner with only the first rapid and a bevel trace', { minX: -2, minY: -2, maxX: 4, maxY: 4 }],
  ];

  it.each(areas)('draws in %s what the whole layer draws there, in the same order, and nothing else', (_, area) => {
    const { drawings, layer } = recorded();
    layer.setZoom(2);
    layer.set({ ops: squares(), stats: { pierces: 60, cut_len_mm: 0, rapid_len_mm: 0, est_time_s: 0 } }, [[0, 0, 40, 200, 300, 180]]);
    // Inside the second chunk, part-way into the top side of square 24.
    layer.setSpot({ index: 24 * 9 + 5, fraction: 0.5 });
    const before = drawings.map((d) => d.visible);
    const expected = wholeWithin(drawings, area);
    expect(expected.length).toBeGreaterThan(0);

    expect(layer.patch(area)).toBe(true);
    const patch = drawings.filter((d) => d.visible);
    expect(patch).toHaveLength(1);
    expect(patch[0].order).toBeGreaterThan(Math.max(...drawings.filter((d) => d !== patch[0]).map((d) => d.order)));
    // Inside the area the patch draws what the whole layer draws there, in the same order; its lines are pieces of the layer's.
    expect(drawnWithin(patch[0].calls, area)).toEqual(drawnWithin(expected, area));
    const lines = expected.filter((c) => c.kind === 'line').flatMap((c) => c.marks);
    for (const c of patch[0].calls.filter((c) => c.kind === 'line')) for (const m of c.marks) expect(runOf(m, lines)).toBe(true);

    layer.endPatch();
    expect(drawings.filter((d) => d !== patch[0]).map((d) => d.visible)).toEqual(before);
    expect(patch[0].visible).toBe(false);
  });

  it.each([
    // A square ring round (0, 0)-(10, 10), the area over parts of it.
    ['every segment needed: the line itself', { minX: -1, minY: -1, maxX: 11, maxY: 11 }, [[0, 1, 2, 3, 4, 5, 6, 7, 8]]],
    ['one side: it and a segment either side', { minX: 4, minY: -1, maxX: 6, maxY: 1 }, [[0, 1, 2, 3]]],
    ['a corner: its two sides and a segment either side', { minX: 9, minY: 9, maxX: 11, maxY: 11 }, [[2, 3, 4, 5, 6]]],
    ['nothing reached', { minX: 20, minY: 20, maxX: 30, maxY: 30 }, []],
    ['where the ring starts and ends: a piece at either end of it', { minX: -1, minY: -1, maxX: 1, maxY: 1 }, [[0, 1, 2], [6, 7, 8]]],
  ] as [string, Extent, number[][]][])('cuts a line to the pieces an area needs: %s', (_, area, pieces) => {
    // 0 (0,0) 1 (5,0) 2 (10,0) 3 (10,5) 4 (10,10) 5 (5,10) 6 (0,10) 7 (0,5) 8 (0,0)
    const ring = [pt(0, 0), pt(5, 0), pt(10, 0), pt(10, 5), pt(10, 10), pt(5, 10), pt(0, 10), pt(0, 5), pt(0, 0)];
    const cut = linePiecesWithin(ring, area);
    // By identity: the ring's first and last points are two objects at one place.
    expect(cut.map((piece) => piece.map((q) => ring.indexOf(q)))).toEqual(pieces);
    if (pieces.length === 1 && pieces[0].length === ring.length) expect(cut[0]).toBe(ring);
  });

  it.each([
    // A pierce at (50, 50) and a cut up from it to (50, 150); the areas lie right of them by a few pixels.
    ['a band 1.5 px right of the cut', 1, { minX: 51.5, minY: 100, maxX: 60, maxY: 110 }, ['line']],
    ['a band 3 px right of the cut', 1, { minX: 53, minY: 100, maxX: 60, maxY: 110 }, []],
    ['the same band in millimetres at twice the zoom, 3 px off', 2, { minX: 51.5, minY: 100, maxX: 60, maxY: 110 }, []],
    ['a square 4 px right of the pierce', 1, { minX: 54, minY: 45, maxX: 60, maxY: 55 }, ['circles']],
    ['a square 5 px right of the pierce', 1, { minX: 55, minY: 45, maxX: 60, maxY: 55 }, []],
  ] as [string, number, Extent, string[]][])('takes each mark by how far it reaches at the zoom: %s', (_, zoom, area, kinds) => {
    const { drawings, layer } = recorded();
    layer.setZoom(zoom);
    const ops: ToolpathOp[] = [{ Rapid: { to: pt(50, 50) } }, { Pierce: { at: pt(50, 50), source: { instance_id: 'c', contour_id: 1 } } }, line(50, 150), { RapidZ: { to_z: 5 } }];
    layer.set({ ops, stats: { pierces: 1, cut_len_mm: 100, rapid_len_mm: 0, est_time_s: 0 } });
    expect(layer.patch(area)).toBe(true);
    const patch = drawings.filter((d) => d.visible);
    expect(patch.flatMap((d) => d.calls.map((c) => c.kind))).toEqual(kinds);
  });

  it('declines an area that too many marks reach, leaving the layer shown as it was', () => {
    const { drawings, layer } = recorded();
    const ops: ToolpathOp[] = Array.from({ length: patchMarks + 1 }, (_, i) => ({ Pierce: { at: pt(i % 100, Math.floor(i / 100)), source: { instance_id: 'c', contour_id: 1 } } }));
    layer.set({ ops, stats: { pierces: ops.length, cut_len_mm: 0, rapid_len_mm: 0, est_time_s: 0 } });
    const before = drawings.map((d) => d.visible);
    expect(layer.patch({ minX: -10, minY: -10, maxX: 200, maxY: 200 })).toBe(false);
    expect(drawings.map((d) => d.visible)).toEqual(before);
    expect(layer.patch({ minX: -1, minY: -1, maxX: 5, maxY: 5 })).toBe(true);
  });
});
