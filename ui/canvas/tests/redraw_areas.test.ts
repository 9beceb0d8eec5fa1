import { describe, expect, it } from 'vitest';
import { part } from '../../job/tests/fixtures';
import { bareRects, copyReach, maxRects, pictureInner, rectsShare, redrawRects, restBands, restDelay, restDelayMaxMs, restDelayMs, retakenCamera, screenBox, shiftedView, stripsTogether, type PixelRect } from '../geometry/redraw_areas';
import { ToolpathLayer } from '../toolpath_layer';
import { lightPalette } from '../../styles/palettes';
import type { Drawing, Painter } from '../toolpath_layer';
import type { ToolpathOp } from '../../app/forms';

const box = (minX: number, minY: number, maxX: number, maxY: number) => ({ minX, minY, maxX, maxY });

describe('redraw areas', () => {
  it('rounds boxes out to device pixels, clips them to the canvas, joins touching ones and drops the ones off it', () => {
    // 100 x 50 CSS px at 2 device pixels each.
    expect(redrawRects([box(10.2, 5.7, 20.1, 9), box(20.4, 8, 30, 12), box(-40, -40, -5, -5), box(90, 40, 130, 60)], 100, 50, 2)).toEqual([
      { x0: 20, y0: 11, x1: 60, y1: 24 },
      { x0: 180, y0: 80, x1: 200, y1: 100 },
    ]);
    expect(redrawRects([], 100, 50, 1)).toEqual([]);
  });

  it('joins what two joined boxes come to overlap, and many far apart into one', () => {
    // a and c only meet once a has taken b in.
    expect(redrawRects([box(0, 0, 10, 10), box(40, 0, 50, 10), box(5, 5, 45, 8)], 400, 400, 1)).toEqual([{ x0: 0, y0: 0, x1: 50, y1: 10 }]);
    const apart = Array.from({ length: maxRects + 1 }, (_, k) => box(k * 20, 0, k * 20 + 5, 5));
    expect(redrawRects(apart, 400, 400, 1)).toEqual([{ x0: 0, y0: 0, x1: maxRects * 20 + 5, y1: 5 }]);
  });

  it('redraws the whole canvas when the boxes cover most of it', () => {
    expect(redrawRects([box(0, 0, 80, 80)], 100, 100, 1)).toBeNull();
    expect(redrawRects([box(0, 0, 70, 80)], 100, 100, 1)).toHaveLength(1);
  });

  it('reaches as far as the lock badge of a small part and the bevel marks of a large one, turned', () => {
    // n = 4 mm: the disc of 3.8 mm radius stands out of a 2 x 2 mm part.
    expect(copyReach(part('tiny', 2, 2), { x: 10, y: 10, rotationDeg: 0, mirrored: false })).toEqual(box(6.2, 6.2, 13.8, 13.8));
    // Turned by 90 degrees a 360 x 90 part covers 90 x 360, grown by 2 mm.
    const r = copyReach(part('long', 360, 90), { x: 0, y: 0, rotationDeg: 90, mirrored: false });
    expect([r.minX, r.maxX, r.minY, r.maxY].map((v) => Math.round(v * 1e6) / 1e6)).toEqual([-47, 47, -182, 182]);
    expect(screenBox({ x: 100, y: 200, zoom: 2 }, box(0, 0, 10, 5), 3)).toEqual(box(97, 187, 123, 203));
  });
});

/** A painter whose drawings do nothing. */
const painter: Painter = {
  drawing: (): Drawing => ({ clear() {}, line() {}, pieces() {}, circles() {}, setVisible() {}, destroy() {} }),
};

describe('a picture of the canvas moved by the camera', () => {
  it('puts every sheet point where the new camera shows it', () => {
    const from = { x: 100, y: 400, zoom: 2 };
    const to = { x: 130, y: 380, zoom: 2.5 };
    const { box: b, scale } = shiftedView(from, to, 300, 200);
    expect(scale).toBeCloseTo(1.25, 12);
    for (const p of [
      { x: 0, y: 0 },
      { x: 40, y: -25 },
      { x: 150, y: 100 },
    ]) {
      const before = screenBox(from, box(p.x, p.y, p.x, p.y), 0);
      const after = screenBox(to, box(p.x, p.y, p.x, p.y), 0);
      expect(b.minX + before.minX * scale).toBeCloseTo(after.minX, 9);
      expect(b.minY + before.minY * scale).toBeCloseTo(after.minY, 9);
    }
    expect(b.maxX - b.minX).toBeCloseTo(375, 9);
  });

  // A 40 x 20 CSS px canvas at 2 device pixels each; strips reach 2 px into the picture.
  const inside = (r: PixelRect, x: number, y: number) => x >= r.x0 && x < r.x1 && y >= r.y0 && y < r.y1;
  it.each([
    { what: 'moved right and down by whole pixels', cover: box(4, 2, 44, 22), share: (12 * 40 + 8 * 68) / 3200 },
    { what: 'moved left', cover: box(-5, 0, 35, 20), share: (14 * 40) / 3200 },
    { what: 'grown past every edge (zoomed in)', cover: box(-3, -3, 43, 23), share: 0 },
    { what: 'shrunk inside the canvas (zoomed out)', cover: box(1.3, 0.6, 38.8, 19.5), share: null },
    { what: 'off the canvas', cover: box(50, 0, 90, 20), share: 1 },
  ])('leaves bare only what the picture does not cover, and shows it on all the rest, $what', ({ cover, share }) => {
    const rects = bareRects(cover, 40, 20, 2, 2);
    const shown = pictureInner(cover, 40, 20, 2, 2);
    if (share !== null) expect(rectsShare(rects, 40, 20, 2)).toBeCloseTo(share, 12);
    // Every device pixel is bare once, or the picture covers all of it, 2 CSS px or more from its edges inside the canvas.
    for (let y = 0; y < 40; y++) {
      for (let x = 0; x < 80; x++) {
        const bare = rects.filter((r) => inside(r, x, y)).length;
        const deep =
          (cover.minX <= 0 || x / 2 >= cover.minX + 2) &&
          (cover.maxX >= 40 || (x + 1) / 2 <= cover.maxX - 2) &&
          (cover.minY <= 0 || y / 2 >= cover.minY + 2) &&
          (cover.maxY >= 20 || (y + 1) / 2 <= cover.maxY - 2);
        expect(bare, `pixel ${x}, ${y}`).toBe(deep ? 0 : 1);
        expect(shown !== null && inside(shown, x, y), `pixel ${x}, ${y} shown`).toBe(deep);
      }
    }
  });
});

describe('the strips round a moved picture', () => {
  it.each([
    { what: 'zoomed out a step, four strips round the picture', cover: { minX: 68, minY: 38, maxX: 1298, maxY: 730 }, together: true },
    { what: 'zoomed out a little', cover: { minX: 26, minY: 15, maxX: 1340, maxY: 753 }, together: true },
    { what: 'panned right and down, a thin strip along two edges', cover: { minX: 5, minY: 2, maxX: 1371, maxY: 770 }, together: false },
    { what: 'panned right, one strip', cover: { minX: 6, minY: 0, maxX: 1372, maxY: 768 }, together: false },
  ])('are drawn in one render where the renders saved cost more than the picture they draw over: $what', ({ cover, together }) => {
    expect(stripsTogether(bareRects(cover, 1366, 768, 1, 2), 1366, 768, 1)).toBe(together);
  });
});

describe('a camera that moves in steps', () => {
  it.each([
    { what: 'a step long after the last', pace: 5000, delay: restDelayMs },
    { what: 'the first step ever', pace: Infinity, delay: restDelayMs },
    { what: 'a held key or a trackpad, a step a frame', pace: 16, delay: restDelayMs },
    { what: 'wheel notches just past the shortest delay', pace: 75, delay: 150 },
    { what: 'frames of a renderer slower than the shortest delay', pace: 116, delay: 232 },
    { what: 'steps slower than half the longest delay', pace: 200, delay: restDelayMaxMs },
  ])('counts the camera at rest only once it stayed still longer than its steps come: $what', ({ pace, delay }) => {
    expect(restDelay(pace)).toBe(delay);
    // Input that keeps its pace is never taken for rest between two of its steps.
    if (pace <= restDelayMaxMs) expect(restDelay(pace)).toBeGreaterThan(pace);
  });

  it.each([
    { what: 'a canvas at one pixel per CSS pixel', width: 1366, height: 768, resolution: 1, count: 4 },
    { what: 'a fractional device pixel ratio and an odd size', width: 1093, height: 611, resolution: 1.25, count: 4 },
    { what: 'fewer rows than bands', width: 40, height: 3, resolution: 1, count: 4 },
  ])('draws the rest in bands that cover every pixel of the canvas once: $what', ({ width, height, resolution, count }) => {
    const bands = restBands(width, height, resolution, count);
    const [W, H] = [Math.ceil(width * resolution), Math.ceil(height * resolution)];
    expect(bands.length).toBe(Math.min(count, H));
    expect(bands[0].y0).toBe(0);
    expect(bands.at(-1)!.y1).toBe(H);
    bands.forEach((b, k) => {
      expect([b.x0, b.x1]).toEqual([0, W]);
      expect(b.y1).toBeGreaterThan(b.y0);
      if (k > 0) expect(b.y0).toBe(bands[k - 1].y1);
    });
  });

  it('copies a shown picture back with the camera it shows, unless an unsmoothed fraction of a pixel would shift it', () => {
    const from = { x: 100, y: 400, zoom: 2 };
    expect(retakenCamera(from, { x: 107, y: 397, zoom: 2 }, 1)).toEqual({ x: 107, y: 397, zoom: 2 });
    expect(retakenCamera(from, { x: 100.5, y: 401, zoom: 2 }, 2)).toEqual({ x: 100.5, y: 401, zoom: 2 });
    expect(retakenCamera(from, { x: 100.5, y: 401, zoom: 2 }, 1)).toBeNull();
    expect(retakenCamera(from, { x: 100.4, y: 400, zoom: 2 }, 1.25)).toBeNull();
    expect(retakenCamera(from, { x: 93.3, y: 411.7, zoom: 2.5 }, 1.25)).toEqual({ x: 93.3, y: 411.7, zoom: 2.5 });
  });
});

describe('toolpath changes for a partial redraw', () => {
  const cut = (x: number, y: number): ToolpathOp => ({ Cut: { seg: { Line: { to: { x, y } } }, feed_mm_min: 1000, kind: 'Profile' } });
  // 600 steps in three chunks, each a rapid to x = 0, 100, 200 and cuts up the line 10 mm to its right.
  const ops: ToolpathOp[] = [];
  for (let k = 0; k < 600; k++) ops.push(k % 200 === 0 ? { Rapid: { to: { x: 100 * (k / 200), y: 0 } } } : cut(100 * Math.floor(k / 200) + 10, (k % 200) / 4));

  it('tells all of it after a load, then only the split chunk and the head, or the chunks that changed version', () => {
    const layer = new ToolpathLayer(painter, lightPalette);
    layer.set({ ops, stats: { pierces: 0, cut_len_mm: 0, rapid_len_mm: 0, est_time_s: 0 } });
    expect(layer.takeChanges()).toBeNull();
    layer.setSpot({ index: 250, fraction: 0.5 });
    // Chunks 1 and 2 turned faint, chunk 1 is split, the head is on step 250; chunk 0 (from x 0,
    // its rapid from the origin) is left alone: chunk 1 reaches back only to x 10, its rapid's start.
    const split = layer.takeChanges()!;
    expect(split.length).toBeGreaterThan(0);
    expect(Math.min(...split.map((e) => e.minX))).toBe(10);
    expect(Math.max(...split.map((e) => e.maxX))).toBe(210);
    layer.setSpot({ index: 250, fraction: 0.7 });
    // Only the head moved: its step, before and now.
    expect(layer.takeChanges()).toEqual([
      { minX: 110, maxX: 110, minY: 12.25, maxY: 12.5 },
      { minX: 110, maxX: 110, minY: 12.25, maxY: 12.5 },
    ]);
    layer.setSpot({ index: 600, fraction: 0 });
    const done = layer.takeChanges()!;
    expect(Math.min(...done.map((e) => e.minX))).toBe(10);
    expect(Math.max(...done.map((e) => e.maxX))).toBe(210);
    expect(layer.takeChanges()).toEqual([]);
  });
});
