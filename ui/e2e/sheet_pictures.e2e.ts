// Copies of a part drawn small show its picture: on chromium's WebGL, a
// lopsided part with an off-centre hole, in every right-angle turn and at
// other angles, with and without the mirror, locked and not, comes out where
// the look's own drawings put it. The picture's centre sits on the pixel
// grid (up to half a pixel from the drawing's), so the two are compared in
// 4 x 4 pixel blocks. Copies that come in many new turns after the pictures
// were packed show pictures too.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { animationFrames, keepCanvasPixels, openSheetTestPage } from './sheet_frames.ts';

let opened: Awaited<ReturnType<typeof openSheetTestPage>>;
let page: Page;

beforeAll(async () => {
  opened = await openSheetTestPage();
  page = opened.page;
  await keepCanvasPixels(page);
  await page.evaluate(() => {
    const t = window.torvaneSheetTest;
    // An L, 40 x 30 mm about its box centre, with a square hole near its long arm's end.
    const ell = {
      ...t.part('ell', 40, 30),
      outline: [-20, -15, 20, -15, 20, -5, -8, -5, -8, 15, -20, 15],
      holes: [[12, -13, 17, -13, 17, -8, 12, -8]],
    };
    const turns = [0, 90, 180, 270, 23, 113, 200, -47];
    const instances = [];
    for (let k = 0; k < 16; k++) {
      const placed = { x_mm: 60 + (k % 4) * 60, y_mm: 45 + Math.floor(k / 4) * 50, rotation_deg: turns[k % 8], mirrored: k >= 8, sheet: 0 };
      instances.push({ id: `c${k}`, part_id: 'ell', placed, locked: k === 5 || k === 14, mirrored: k >= 8 });
    }
    t.seed({ sheet: { w_mm: 300, l_mm: 240, label: null }, parts: [ell], instances });
  });
});
afterAll(async () => {
  await opened?.close();
});

const frames = (n: number) => animationFrames(page, n);

/** The canvas as the means of its 4 x 4 pixel blocks (RGB). */
const blocks = () =>
  page.evaluate(() => {
    const w = window as unknown as { captured: Record<string, Uint8ClampedArray>; keepCanvas: (key: string) => void };
    w.keepCanvas('blocks');
    const px = w.captured.blocks;
    const copy = document.querySelector('canvas')!;
    const out: number[] = [];
    for (let by = 0; by + 4 <= copy.height; by += 4)
      for (let bx = 0; bx + 4 <= copy.width; bx += 4)
        for (let c = 0; c < 3; c++) {
          let sum = 0;
          for (let y = by; y < by + 4; y++) for (let x = bx; x < bx + 4; x++) sum += px[(y * copy.width + x) * 4 + c];
          out.push(sum / 16);
        }
    return out;
  });

describe('copies drawn from pictures', () => {
  it('come out where the look drawings put them, in every turn and mirror, badge included', async () => {
    // The copies in the middle of the canvas at 1.1 px/mm: the part is some 45 px across, small enough for its picture.
    await frames(3);
    await page.evaluate(() => window.torvaneSheetTest.stores.view.getState().focus({ x: 150, y: 120 }));
    await frames(3);
    await page.evaluate(() => window.torvaneSheetTest.zoomAt(450, 300, 1.1 / window.torvaneSheetTest.state().camera.zoom));
    await page.evaluate(() => window.torvaneSheetTest.rebuildNow());
    await frames(3);
    expect(await page.evaluate(() => window.torvaneSheetTest.pictured().length)).toBe(16);
    const pictures = await blocks();
    await page.evaluate(() => window.torvaneSheetTest.drawingsOnly());
    await frames(3);
    expect(await page.evaluate(() => window.torvaneSheetTest.pictured().length)).toBe(0);
    const drawings = await blocks();
    // A turn or mirror gone wrong moves the hole or the arm by many pixels: whole blocks change.
    const worst = Math.max(...pictures.map((v, i) => Math.abs(v - drawings[i])));
    const changed = pictures.filter((v, i) => Math.abs(v - drawings[i]) > 32).length;
    expect(changed, `blocks differing by more than 32 (worst ${worst})`).toBe(0);
  });

  it('in many new turns, after the pictures were packed for fewer, once the atlas is packed afresh', async () => {
    const count = await page.evaluate(() => {
      const t = window.torvaneSheetTest;
      // A part of its own: the one above draws without pictures from now on.
      const ell = { ...t.part('ell2', 40, 30), outline: [-20, -15, 20, -15, 20, -5, -8, -5, -8, 15, -20, 15] };
      const instances = [];
      for (let k = 0; k < 60; k++) {
        const placed = { x_mm: 30 + (k % 10) * 27, y_mm: 30 + Math.floor(k / 10) * 35, rotation_deg: 1.5 * k, mirrored: false, sheet: 0 };
        instances.push({ id: `d${k}`, part_id: 'ell2', placed, locked: false, mirrored: false });
      }
      t.seed({ sheet: { w_mm: 300, l_mm: 240, label: null }, parts: [ell], instances });
      return instances.length;
    });
    await frames(3);
    expect(await page.evaluate(() => window.torvaneSheetTest.pictured().length)).toBe(count);
  });
});
