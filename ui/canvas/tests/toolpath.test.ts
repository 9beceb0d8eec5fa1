import { describe, expect, it } from 'vitest';
import type { Point, Seg, ToolpathOp } from '../../app/forms';
import { pierceContour } from '../../app/forms';
import { lightPalette as p } from '../../styles/palettes';
import { burningAt, cutStrokes, flattenArc, kindColor, pierceMarks, positions, tabRanges, torchAt } from '../geometry/toolpath_geometry';
import { ToolpathLayer, type Drawing, type Painter } from '../toolpath_layer';

const pt = (x: number, y: number): Point => ({ x, y });
const line = (x: number, y: number): Seg => ({ Line: { to: pt(x, y) } });
const cut = (seg: Seg, kind: 'Profile' | 'LeadIn' | 'Mark' = 'Profile'): ToolpathOp => ({ Cut: { seg, feed_mm_min: 1000, kind } });
const ramp = (seg: Seg, z: number): ToolpathOp => ({ Ramp: { seg, to_z: z, feed_mm_min: 500, kind: 'Profile' } });
const pierce = (x: number, y: number, contour = 1): ToolpathOp => ({ Pierce: { at: pt(x, y), source: { instance_id: 'c', contour_id: contour } } });
const colorOf = (k: Parameters<typeof kindColor>[1]) => kindColor(p, k, 'Plasma');

describe('toolpath geometry', () => {
  it('keeps one stroke over a RapidZ and breaks it at a Rapid', () => {
    const ops: ToolpathOp[] = [cut(line(10, 0)), { RapidZ: { to_z: 5 } }, cut(line(10, 10)), { Rapid: { to: pt(20, 20) } }, cut(line(30, 20))];
    const strokes = cutStrokes(ops, positions(ops), { from: 0, to: ops.length }, 1, colorOf);
    expect(strokes.map((s) => s.points)).toEqual([
      [pt(0, 0), pt(10, 0), pt(10, 10)],
      [pt(20, 20), pt(30, 20)],
    ]);
  });

  it('draws a tab passed twice at the same place once', () => {
    const ops: ToolpathOp[] = [
      { ZMove: { to_z: -6, feed_mm_min: 300 } },
      cut(line(10, 0)),
      ramp(line(12, 0), -3),
      ramp(line(14, 0), -6),
      { RapidZ: { to_z: 5 } },
      { Rapid: { to: pt(10, 0) } },
      { ZMove: { to_z: -6, feed_mm_min: 300 } },
      ramp(line(12, 0), -3),
      ramp(line(14, 0), -6),
    ];
    expect(tabRanges(ops, positions(ops))).toEqual([{ from: 2, to: 3 }]);
  });

  const full = (ccw: boolean) => flattenArc(pt(10, 0), { to: pt(10, 0), center: pt(0, 0), ccw }, 1);
  it.each([true, false])('flattens a full circle in its own sense (ccw %s) and ends exactly at `to`', (ccw) => {
    const points = full(ccw);
    expect(points.at(-1)).toEqual(pt(10, 0));
    // A quarter of the way round lies above the centre for ccw, below for cw.
    const q = points[Math.floor(points.length / 4)];
    expect(Math.sign(q.y)).toBe(ccw ? 1 : -1);
    for (const s of points) expect(Math.hypot(s.x, s.y)).toBeCloseTo(10, 9);
  });

  it('cuts a radius below a quarter pixel into pi/4 steps', () => {
    const to = pt(-0.1, 0);
    const points = flattenArc(pt(0.1, 0), { to, center: pt(0, 0), ccw: true }, 1);
    expect(points).toHaveLength(4);
    expect(points.at(-1)).toBe(to);
  });

  it('knows where the torch is and whether it burns', () => {
    expect(torchAt([], [pt(0, 0)], { index: 0, fraction: 0 })).toBeNull();
    const ops: ToolpathOp[] = [
      { Rapid: { to: pt(10, 0) } },
      pierce(10, 0),
      cut(line(10, 10)),
      cut({ Arc: { to: pt(0, 20), center: pt(0, 10), ccw: true } }),
      cut(line(0, 30), 'Mark'),
      { ZMove: { to_z: -1, feed_mm_min: 100 } },
      'TorchOff',
    ];
    const at = positions(ops);
    expect(torchAt(ops, at, { index: 0, fraction: 0.5 })).toEqual(pt(5, 0));
    expect(torchAt(ops, at, { index: 2, fraction: 0.25 })).toEqual(pt(10, 2.5));
    const onArc = torchAt(ops, at, { index: 3, fraction: 0.5 })!;
    expect(onArc.x).toBeCloseTo(10 * Math.SQRT1_2, 9);
    expect(onArc.y).toBeCloseTo(10 + 10 * Math.SQRT1_2, 9);
    expect(torchAt(ops, at, { index: 99, fraction: 0 })).toEqual(pt(0, 30));
    const burns = ops.map((_, index) => burningAt(ops, { index, fraction: 0.5 }));
    expect(burns).toEqual([false, true, true, true, false, true, false]);
    expect(burningAt(ops, { index: 2, fraction: 0 })).toBe(false);
  });

  it('draws a drill pierce as a filled dot and a profile pierce as an outlined circle', () => {
    const marks = pierceMarks([pierce(0, 0, pierceContour.drill), pierce(1, 1)], { from: 0, to: 2 }, p, 'Plasma');
    expect(marks).toEqual([
      { at: pt(0, 0), color: p.drill, filled: true },
      { at: pt(1, 1), color: p.plasma, filled: false },
    ]);
  });
});

class FakeDrawing implements Drawing {
  visible = true;
  lines = 0;
  clear() {
    this.lines = 0;
  }
  line() {
    this.lines++;
  }
  pieces() {}
  circles() {}
  setVisible(on: boolean) {
    this.visible = on;
  }
  destroy() {}
}

function layerOf(steps: number) {
  const drawings: FakeDrawing[] = [];
  const painter: Painter = { drawing: () => (drawings.push(new FakeDrawing()), drawings.at(-1)!) };
  const layer = new ToolpathLayer(painter, p);
  const ops: ToolpathOp[] = Array.from({ length: steps }, (_, i) => cut(line(i + 1, 0)));
  layer.set({ ops, stats: { pierces: 0, cut_len_mm: steps, rapid_len_mm: 0, est_time_s: steps } });
  return layer;
}

describe('toolpath layer', () => {
  it('shows every chunk to come at spot 0 and every chunk done at the end', () => {
    const layer = layerOf(450);
    expect(layer.shown()).toEqual([
      { done: true, toCome: false },
      { done: true, toCome: false },
      { done: true, toCome: false },
    ]);
    layer.setSpot({ index: 0, fraction: 0 });
    expect(layer.shown().every((c) => c.toCome && !c.done)).toBe(true);
  });

  it('rebuilds only the partial drawing for a spot inside a chunk', () => {
    const layer = layerOf(450);
    const builds = layer.builds;
    const partial = layer.partialBuilds;
    layer.setSpot({ index: 250, fraction: 0.5 });
    expect(layer.builds).toBe(builds);
    expect(layer.partialBuilds).toBe(partial + 1);
    expect(layer.shown()).toEqual([
      { done: true, toCome: false },
      { done: false, toCome: false },
      { done: false, toCome: true },
    ]);
    layer.setSpot({ index: 250, fraction: 0.7 });
    expect(layer.partialBuilds).toBe(partial + 1);
    expect(layer.torch()).toEqual(pt(250.7, 0));
  });

  it('builds nothing for a zoom within 0.18 in log, and once beyond it', () => {
    const layer = layerOf(450);
    const builds = layer.builds;
    layer.setZoom(1.19);
    expect(layer.builds).toBe(builds);
    layer.setZoom(1.25);
    expect(layer.builds).toBe(builds + 6);
    layer.setColors(p);
    expect(layer.builds).toBe(builds + 12);
  });

  it('leaves the chunks off the canvas out of the frame without changing what the playback shows', () => {
    const drawings: FakeDrawing[] = [];
    const painter: Painter = { drawing: () => (drawings.push(new FakeDrawing()), drawings.at(-1)!) };
    const layer = new ToolpathLayer(painter, p);
    // Three chunks along x: steps 1 mm long, chunk k from x = 200 k to 200 (k + 1).
    const ops: ToolpathOp[] = Array.from({ length: 600 }, (_, i) => cut(line(i + 1, 0)));
    layer.set({ ops, stats: { pierces: 0, cut_len_mm: 600, rapid_len_mm: 0, est_time_s: 600 } });
    const [, , partial, , c0done, c0come, c1done, c1come, c2done, c2come] = drawings;
    layer.setView({ minX: 250, minY: -10, maxX: 350, maxY: 10 });
    layer.setSpot({ index: 100, fraction: 0 });
    expect(layer.shown().map((c) => c.toCome)).toEqual([false, true, true]);
    expect([c0done, c0come, c1done, c1come, c2done, c2come].map((d) => d.visible)).toEqual([false, false, false, true, false, false]);
    expect(partial.visible).toBe(false);
    layer.setView({ minX: 0, minY: -10, maxX: 50, maxY: 10 });
    expect(partial.visible).toBe(true);
    expect(c1come.visible).toBe(false);
    layer.setView(null);
    expect([c1come, c2come].map((d) => d.visible)).toEqual([true, true]);
  });
});
