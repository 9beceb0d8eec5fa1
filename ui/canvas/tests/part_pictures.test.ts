import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { Container, Sprite, Texture, TextureSource, type GraphicsContext } from 'pixi.js';
import { describe, expect, it } from 'vitest';
import type { PartInfo } from '../../app/forms';
import type { Pose } from '../../job/job_doc';
import { lightPalette } from '../../styles/palettes';
import { partToSheet } from '../camera';
import { atlasSide, badgePictureSize, onPixelGrid, pictureSize, shelfPlace } from '../geometry/part_geometry';
import { PartArt, pictureMaxPx } from '../part_art';
import { PartView, type CopyLayers } from '../part_view';
import type { PictureStore } from '../picture_atlas';

// The native side's recorded part: a 100 x 50 plate with a 10 mm hole about (-20, 0).
const plate = JSON.parse(readFileSync(join(import.meta.dirname, '../../../app/tests/data/forms/answers/part_info.json'), 'utf8')) as PartInfo;

/** A store that hands out blank textures of the asked size while it has room, and keeps what it was asked to draw. */
class Store implements PictureStore {
  painted: { drawings: readonly GraphicsContext[]; width: number; height: number; scale: number; turnDeg: number }[] = [];
  room = true;
  paint(drawings: readonly GraphicsContext[], width: number, height: number, scale: number, turnDeg = 0): Texture | null {
    if (!this.room) return null;
    this.painted.push({ drawings, width, height, scale, turnDeg });
    return new Texture({ source: new TextureSource({ width, height }) });
  }
}

const newLayers = (): CopyLayers => ({ passes: [new Container(), new Container(), new Container(), new Container()], hatch: new Container(), badge: new Container() });
const sprites = (layer: Container) => layer.children.filter((c): c is Sprite => c instanceof Sprite);

/** A copy of the plate whose art has pictures at `zoom`. */
function pictured(zoom: number, store = new Store(), layers = newLayers()) {
  const art = new PartArt(plate, lightPalette, zoom, 1, store);
  art.resetPictures(zoom);
  const view = new PartView('c', art, layers);
  return { art, view, store, layers };
}

describe('part pictures', () => {
  it('sizes pictures evenly round the box and puts sheet points on the device pixel grid within half a pixel', () => {
    for (const scale of [0.3, 0.47, 1, 2.5]) {
      for (const size of [pictureSize(plate, scale), badgePictureSize(plate, scale)]) {
        expect([size.width % 2, size.height % 2]).toEqual([0, 0]);
      }
      const { width, height } = pictureSize(plate, scale);
      expect(width).toBeGreaterThanOrEqual(plate.w_mm * scale + 1);
      expect(height).toBeGreaterThanOrEqual(plate.h_mm * scale + 1);
    }
    const cases: [cam: { x: number; y: number; zoom: number }, resolution: number, p: { x: number; y: number }][] = [
      [{ x: 12.3, y: 401.7, zoom: 0.27 }, 1, { x: 35, y: 25 }],
      [{ x: -3.05, y: 77.1, zoom: 1.3 }, 1.25, { x: 123.4, y: 5.6 }],
      [{ x: 0, y: 600, zoom: 3.01 }, 2, { x: 9.99, y: 18.01 }],
    ];
    for (const [cam, res, p] of cases) {
      const q = onPixelGrid(cam, res, p);
      const dx = (cam.x + q.x * cam.zoom) * res;
      const dy = (cam.y - q.y * cam.zoom) * res;
      expect([Math.abs(dx - Math.round(dx)), Math.abs(dy - Math.round(dy))].every((d) => d < 1e-6)).toBe(true);
      expect(Math.max(Math.abs(q.x - p.x), Math.abs(q.y - p.y)) * cam.zoom * res).toBeLessThanOrEqual(0.5 + 1e-9);
    }
  });

  it('packs pictures in rows with gaps, refuses what does not fit, and sizes the atlas in powers of two', () => {
    const s = { size: 64, gap: 2, x: 2, y: 2, rowHeight: 0 };
    expect([shelfPlace(s, 30, 10), shelfPlace(s, 28, 20), shelfPlace(s, 30, 10), shelfPlace(s, 61, 4)]).toEqual([{ x: 2, y: 2 }, { x: 34, y: 2 }, { x: 2, y: 24 }, null]);
    expect(shelfPlace(s, 20, 40)).toBeNull();
    expect([0, 256 * 256, 600 * 600, 1e9].map(atlasSide)).toEqual([256, 512, 1024, 2048]);
  });

  it('gives a part pictures only while it is drawn small, painted once per look and shared by its copies', () => {
    const store = new Store();
    const art = new PartArt(plate, lightPalette, 0.4, 1, store);
    // 100 mm across: pictures up to 0.48 px/mm at a device pixel ratio of 1, 0.24 at 2.
    for (const [zoom, ratio, has] of [[0.4, 1, true], [pictureMaxPx / 100, 1, true], [0.5, 1, false], [0.3, 2, false]] as const) {
      const a = new PartArt(plate, lightPalette, zoom, ratio, store);
      a.resetPictures(zoom);
      expect(a.pictureScale, `${zoom} at ${ratio}`).toBe(has ? zoom * ratio : null);
      expect(a.picturedAt(zoom), `${zoom} at ${ratio}`).toBe(has);
    }
    expect(new PartArt(plate, lightPalette, 0.4).picture('normal')).toBeNull();
    store.painted = [];
    art.resetPictures(0.4);
    const normal = art.picture('normal');
    expect(art.picture('normal')).toBe(normal);
    art.picture('selected');
    expect(store.painted.map((p) => [p.drawings, p.scale])).toEqual([
      [art.passes('normal'), 0.4],
      [art.passes('selected'), 0.4],
    ]);
    // A new zoom forgets them: the store was cleared for it.
    art.resetPictures(0.3);
    expect(art.picture('normal')).not.toBe(normal);
    expect(store.painted.at(-1)?.scale).toBe(0.3);
  });

  it('places the picture as the pose places the part, at any angle with and without the mirror', () => {
    const zoom = 0.4;
    for (const rotationDeg of [0, 90, 180, 270, -90, 30, 197.5, -33, 89.9999]) {
      for (const mirrored of [false, true]) {
        const { view, layers, store } = pictured(zoom);
        const pose: Pose = { x: 300, y: 120, rotationDeg, mirrored };
        view.setPose(pose);
        const [sprite] = sprites(layers.passes[0]);
        expect(view.pictured).toBe(true);
        sprite.updateLocalTransform();
        // The picture holds the part turned by its turn: a part point p is drawn at texel offset
        // (q.x, -q.y) x scale from the picture's centre, q being p turned.
        const turn = (store.painted[0].turnDeg * Math.PI) / 180;
        expect(store.painted[0].turnDeg).toBeGreaterThanOrEqual(0);
        expect(store.painted[0].turnDeg).toBeLessThan(90);
        for (const p of [{ x: -20, y: 0 }, { x: 50, y: -25 }]) {
          const q = { x: p.x * Math.cos(turn) - p.y * Math.sin(turn), y: p.x * Math.sin(turn) + p.y * Math.cos(turn) };
          const at = sprite.localTransform.apply({ x: q.x * zoom, y: -q.y * zoom });
          const want = partToSheet(pose, p);
          // Turns are drawn to a thousandth of a degree: within 1e-3 mm of the part's 56 mm reach.
          expect([at.x, at.y].map((v, k) => Math.abs(v - [want.x, want.y][k]) < 1e-3), `${p.x},${p.y} at ${rotationDeg}${mirrored ? ' mirrored' : ''}`).toEqual([true, true]);
        }
      }
    }
  });

  it('shares one picture between angles a quarter turn apart, mirrored or not, and sizes it for the turned outline', () => {
    const store = new Store();
    const art = new PartArt(plate, lightPalette, 0.4, 1, store);
    art.resetPictures(0.4);
    const layers = newLayers();
    // Mirrored, 60 and 150 degrees show the 30 degree picture turned the other way.
    for (const [rotationDeg, mirrored] of [[30, false], [120, false], [-150, false], [60, true], [150, true], [30, true]] as const) {
      new PartView(`c${rotationDeg}${mirrored}`, art, layers).setPose({ x: 0, y: 0, rotationDeg, mirrored });
    }
    expect(store.painted.map((p) => p.turnDeg)).toEqual([30, 60]);
    // The 100 x 50 plate turned by 30 degrees reaches past its own box on both axes.
    const turned = store.painted[0];
    const reach = (t: number) => Math.max(...[1, -1].flatMap((sx) => [1, -1].map((sy) => Math.abs(50 * sx * Math.cos(t) - 25 * sy * Math.sin(t)))));
    expect(turned.width).toBeGreaterThanOrEqual(2 * reach(Math.PI / 6) * 0.4);
    expect(turned.height).toBeGreaterThanOrEqual(2 * reach(Math.PI / 6 - Math.PI / 2) * 0.4);
    expect([turned.width % 2, turned.height % 2]).toEqual([0, 0]);
    expect(art.pictureArea([0, 30])).toBeGreaterThan(art.pictureArea([0]));
  });

  it('shows the passes for a picture without room, and hides them behind a picture', () => {
    const { view, layers, store } = pictured(0.4);
    view.setPose({ x: 10, y: 10, rotationDeg: 180, mirrored: false });
    expect([view.pictured, view.passG.some((g) => g.visible), sprites(layers.passes[0])[0].visible]).toEqual([true, false, true]);
    view.shown = false;
    expect([view.passG.some((g) => g.visible), sprites(layers.passes[0])[0].visible]).toEqual([false, false]);
    view.shown = true;
    // A look whose picture finds no room is drawn.
    store.room = false;
    view.setLook('hover');
    expect([view.pictured, view.passG.every((g) => g.visible), sprites(layers.passes[0])[0].visible]).toEqual([false, true, false]);
  });

  it('draws the lock badge from its picture, upright, following lock and preview, while the badge drawing keeps its state', () => {
    const { view, layers } = pictured(0.4);
    view.setPose({ x: 50, y: 20, rotationDeg: 90, mirrored: true });
    view.setLocked(true);
    const [badge] = sprites(layers.badge);
    badge.updateLocalTransform();
    // Upright and unmirrored: texel offsets map to the sheet by the scale alone.
    const at = badge.localTransform.apply({ x: 4, y: -2 });
    expect([at.x, at.y]).toEqual([50 + 4 / 0.4, 20 + 2 / 0.4]);
    expect([badge.visible, badge.alpha, view.lockG.visible, view.lockG.renderable]).toEqual([true, 1, true, false]);
    view.setPreviewLook(true);
    expect([badge.visible, badge.alpha, view.lockG.alpha]).toEqual([true, 0, 0]);
    view.setPreviewLook(false);
    view.setLocked(false);
    expect([badge.visible, view.lockG.visible]).toEqual([false, false]);
  });
});
