import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { Container } from 'pixi.js';
import { describe, expect, it } from 'vitest';
import type { PartInfo } from '../../app/forms';
import { darkPalette, lightPalette } from '../../styles/palettes';
import { PartArt } from '../part_art';
import { PartView, type CopyLayers } from '../part_view';

// The native side's recorded part: a 100 x 50 plate with a 10 mm hole about (-20, 0).
const plate = JSON.parse(readFileSync(join(import.meta.dirname, '../../../app/tests/data/forms/answers/part_info.json'), 'utf8')) as PartInfo;

describe('part view', () => {
  it('counts a click in the hole as on the copy, through a turned and mirrored pose', () => {
    const view = new PartView('c1', new PartArt(plate, lightPalette));
    view.setPose({ x: 500, y: 300, rotationDeg: 90, mirrored: true });
    // Part (-20, 0) mirrored is (20, 0), turned 90 degrees is (0, 20).
    expect(view.contains({ x: 500, y: 320 })).toBe(true);
    expect(view.contains({ x: 500, y: 351 })).toBe(false);
    expect(view.bounds()).toMatchObject({ minX: expect.closeTo(475, 9), maxY: expect.closeTo(350, 9) });
  });

  it('shares the looks of a part between its copies and builds each once per palette', () => {
    const art = new PartArt(plate, lightPalette);
    const a = new PartView('a', art);
    const b = new PartView('b', art);
    a.setLook('selected');
    b.setLook('selected');
    expect(a.body.context).toBe(b.body.context);
    expect(art.builds).toBe(2); // normal, selected
    art.setColors(darkPalette);
    expect(art.builds).toBe(4);
    expect(a.body.context).toBe(art.look('selected'));
  });

  it('dims the copy and hides hatch and badge in preview, and restores them after', () => {
    const view = new PartView('c1', new PartArt(plate, lightPalette));
    view.setLook('selected');
    view.setHatch(true, 2);
    view.setLocked(true);
    view.setPreviewLook(true);
    expect(view.currentLook).toBe('dim');
    expect(view.hatchG.visible).toBe(false);
    expect(view.lockG.alpha).toBe(0);
    view.setPreviewLook(false);
    expect(view.currentLook).toBe('selected');
    expect(view.hatchG.visible).toBe(true);
    expect(view.lockG.alpha).toBe(1);
  });

  it('rebuilds a hatch only when the zoom moved 0.35 in log', () => {
    const art = new PartArt(plate, lightPalette);
    const view = new PartView('c1', art);
    view.setHatch(true, 1);
    const ctx = view.hatchG.context;
    let updates = 0;
    ctx.on('update', () => updates++);
    view.refreshHatch(1.3);
    expect(updates).toBe(0);
    view.refreshHatch(1.5);
    expect(updates).toBeGreaterThan(0);
  });

  it('puts every pass, hatch and badge in the shared layers in copy order, places and hides them together, and takes them all out when gone', () => {
    const art = new PartArt(plate, lightPalette);
    const layers: CopyLayers = { passes: [new Container(), new Container(), new Container(), new Container()], hatch: new Container(), badge: new Container() };
    const all = [...layers.passes, layers.hatch, layers.badge];
    const a = new PartView('a', art, layers);
    const b = new PartView('b', art, layers);
    const placed = { x: 40, y: 10, rotation: Math.PI / 2, scale: { x: -1, y: 1 } };
    a.setHatch(true, 2);
    a.setLocked(true);
    a.setPose({ x: 40, y: 10, rotationDeg: 90, mirrored: true });
    // A hatch and a badge are made only for a copy that shows one.
    expect(all.map((l) => l.children.length)).toEqual([2, 2, 2, 2, 1, 1]);
    expect(layers.passes.map((l, k) => l.children[1] === b.passG[k])).toEqual([true, true, true, true]);
    for (const layer of all) expect(layer.children[0]).toMatchObject(placed);
    expect(a.passG.map((g, k) => g.context === art.passes('normal')[k])).toEqual([true, true, true, true]);
    // Off the canvas and back: the hatch and the badge keep their own state.
    a.shown = false;
    expect(all.map((l) => l.children[0].visible)).toEqual([false, false, false, false, false, false]);
    a.shown = true;
    expect([a.shown, a.hatchG.visible, a.lockG.visible]).toEqual([true, true, true]);
    // A badge made later takes the copy's pose and its place in the frame.
    b.setPose({ x: 40, y: 10, rotationDeg: 90, mirrored: true });
    b.shown = false;
    b.setLocked(true);
    expect(layers.badge.children[1]).toMatchObject({ ...placed, visible: false });
    expect(b.lockG).toMatchObject({ rotation: Math.PI / 2, scale: { x: -1, y: 1 } });
    a.destroy();
    expect(all.map((l) => l.children.length)).toEqual([1, 1, 1, 1, 0, 1]);
    expect(layers.badge.children[0].children[0]).toBe(b.lockG);
  });

  it('draws only triangles in the fill passes and only one-pixel lines in the line passes, and no details when a look has none', () => {
    // Copies of a pass are drawn together in one draw only when the pass holds one kind of drawing.
    const art = new PartArt(plate, lightPalette);
    const kinds = (name: 'normal' | 'dim') =>
      art.passes(name).map((ctx) => [...new Set(ctx.instructions.map((i) => (i.action === 'stroke' && i.data.style.pixelLine ? 'line' : 'triangles')))]);
    expect(kinds('normal')).toEqual([['triangles'], ['line'], ['triangles'], ['line']]);
    expect(kinds('dim')).toEqual([['triangles'], ['line'], [], []]);
  });
});
