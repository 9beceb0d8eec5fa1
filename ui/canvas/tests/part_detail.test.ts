import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import type { PartInfo } from '../../app/forms';
import { darkPalette, lightPalette } from '../../styles/palettes';
import { detailLevel, drawnPoints, levelTolerance, simplifyFlat } from '../geometry/part_geometry';
import { PartArt } from '../part_art';
import { PartView } from '../part_view';

const plate = JSON.parse(readFileSync(join(import.meta.dirname, '../../../app/tests/data/forms/answers/part_info.json'), 'utf8')) as PartInfo;

/** A closed ring of n points, wavy round a w x h box. */
function wavy(n: number, w = 40, h = 25): number[] {
  const out: number[] = [];
  for (let k = 0; k < n; k++) {
    const a = (2 * Math.PI * k) / n;
    const r = 0.9 + 0.1 * Math.cos(12 * a);
    out.push((w / 2) * r * Math.cos(a), (h / 2) * r * Math.sin(a));
  }
  return out;
}

/** The largest distance from a point of `flat` to the line through `kept` (closed or open). */
function strayOf(flat: number[], kept: readonly number[], closed: boolean): number {
  let worst = 0;
  const m = kept.length / 2;
  for (let i = 0; i < flat.length; i += 2) {
    let best = Infinity;
    for (let k = 0; k < (closed ? m : m - 1); k++) {
      const ax = kept[2 * k];
      const ay = kept[2 * k + 1];
      const bx = kept[(2 * k + 2) % kept.length];
      const by = kept[(2 * k + 3) % kept.length];
      const len2 = (bx - ax) ** 2 + (by - ay) ** 2;
      const t = len2 > 0 ? Math.min(1, Math.max(0, ((flat[i] - ax) * (bx - ax) + (flat[i + 1] - ay) * (by - ay)) / len2)) : 0;
      best = Math.min(best, Math.hypot(flat[i] - ax - t * (bx - ax), flat[i + 1] - ay - t * (by - ay)));
    }
    worst = Math.max(worst, best);
  }
  return worst;
}

const wavyPart = (n: number): PartInfo => ({ ...plate, id: `w${n}`, w_mm: 40, h_mm: 25, outline: wavy(n), holes: [], hole_ids: [], features: [], marks: [], sides: [], bevels: [] });

describe('part detail levels', () => {
  it.each([
    ['a 2,000-point wavy ring, coarse', wavy(2000), true, 1],
    ['a 2,000-point wavy ring, fine', wavy(2000), true, 0.01],
    ['a 200-point open zigzag', Array.from({ length: 200 }, (_, k) => [k, (k % 7) * 0.05 + Math.sin(k / 9) * 5]).flat(), false, 0.3],
  ])('keeps %s within the tolerance of the points it drops', (_, flat, closed, tol) => {
    const kept = simplifyFlat(flat, closed, tol);
    expect(kept.length).toBeLessThan(flat.length);
    expect(strayOf(flat, kept, closed)).toBeLessThanOrEqual(tol + 1e-9);
    if (!closed) expect([kept.slice(0, 2), kept.slice(-2)]).toEqual([flat.slice(0, 2), flat.slice(-2)]);
  });

  it('gives back a rectangle as it is and keeps a ring smaller than the tolerance a ring', () => {
    const rect = [-5, -5, 5, -5, 5, 5, -5, 5];
    expect(simplifyFlat(rect, true, 100)).toBe(rect);
    const dot = wavy(64, 0.2, 0.2);
    expect(simplifyFlat(dot, true, 1).length).toBeGreaterThanOrEqual(8);
  });

  it('flattens for a quarter of a device pixel at the finest zoom of a level', () => {
    // 0.3 px/mm is level -2 (0.25 .. 0.5 px/mm); its tolerance is a quarter pixel at 0.5 px/mm.
    expect(detailLevel(0.3)).toBe(-2);
    expect(levelTolerance(-2) * 0.5).toBe(0.25);
    expect(detailLevel(0.3, 2)).toBe(-1);
  });

  it('draws a part of many points with few at a small zoom, for all its copies, and again only when the level changes', () => {
    const part = wavyPart(2000);
    const art = new PartArt(part, lightPalette, 0.3);
    const a = new PartView('a', art);
    const b = new PartView('b', art);
    expect(a.body.context).toBe(b.body.context);
    const ctx = a.body.context;
    let updates = 0;
    ctx.on('update', () => updates++);
    const builds = art.builds;
    const few = art.points;
    expect(few).toBeLessThan(2000);
    expect(art.setZoom(0.45)).toBe(false);
    expect(art.builds).toBe(builds);
    expect(art.setZoom(8)).toBe(true);
    // The points drawn follow the level (the sheet view weighs what a frame of copies costs by them).
    expect(art.points).toBeGreaterThan(few);
    // Redrawn in place: the copies show the new drawing without being told.
    expect(a.body.context).toBe(ctx);
    expect(updates).toBeGreaterThan(0);
    expect(art.level).toBe(3);
    // At a level where nothing can go (a 64-point circle of 10 mm radius sags 0.012 mm between its
    // points: from 16 px/mm on), the part's own points are drawn, and from there on no zoom redraws it.
    const circle = new PartArt({ ...part, outline: Array.from({ length: 64 }, (_, k) => [10 * Math.cos((Math.PI * k) / 32), 10 * Math.sin((Math.PI * k) / 32)]).flat() }, lightPalette, 1);
    new PartView('c', circle);
    expect(circle.level).toBe(0);
    expect(circle.setZoom(16)).toBe(true);
    expect(circle.level).toBeNull();
    expect(circle.points).toBe(64);
    expect(circle.setZoom(1e6)).toBe(false);
    expect(drawnPoints(part)).toBe(2000);
  });

  it('never redraws a part that has no point to spare, whatever the zoom', () => {
    const art = new PartArt({ ...wavyPart(4), outline: [-20, -12.5, 20, -12.5, 20, 12.5, -20, 12.5] }, lightPalette, 0.3);
    new PartView('a', art);
    const builds = art.builds;
    for (const zoom of [0.05, 1, 30, 300]) expect(art.setZoom(zoom)).toBe(false);
    expect(art.builds).toBe(builds);
  });

  it('shares one lock badge between the copies and redraws it and the hatch once on a new palette', () => {
    const art = new PartArt(plate, lightPalette);
    const a = new PartView('a', art);
    const b = new PartView('b', art);
    a.setLocked(true);
    b.setLocked(true);
    expect(a.lockG.context).toBe(b.lockG.context);
    const hatch = art.hatch(2);
    const drawn = hatch.instructions.length;
    const badge = a.lockG.context.instructions.length;
    art.setColors(darkPalette);
    expect(hatch.instructions.length).toBe(drawn);
    expect(a.lockG.context.instructions.length).toBe(badge);
    expect(a.lockG.context).toBe(b.lockG.context);
  });
});
