// A sheet of many copies while the camera moves, on chromium's WebGL: a frame
// that only moves the camera shows the world as a frame of the camera last
// drew it, moved, and draws only the strips it leaves bare (each a scissor
// rectangle); the camera at rest draws the world itself again; any other
// change during the move is drawn at once. A long toolpath in preview moves
// the same way over a few copies, from the first move after it was drawn. Pictures are compared pixel for pixel with
// a whole redraw.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { countScissors, keepCanvasPixels, openSheetTestPage } from './sheet_frames.ts';

let opened: Awaited<ReturnType<typeof openSheetTestPage>>;
let page: Page;

beforeAll(async () => {
  opened = await openSheetTestPage();
  page = opened.page;
  await page.evaluate(() => {
    const t = window.torvaneSheetTest;
    // 600 copies in rows of 30, every one on the canvas once the sheet is fitted.
    const instances = Array.from({ length: 600 }, (_, k) => ({
      id: `c${k}`,
      part_id: k % 3 === 0 ? 'a' : 'b',
      placed: { x_mm: 40 + (k % 30) * 95, y_mm: 30 + Math.floor(k / 30) * 72, rotation_deg: (k % 4) * 90, mirrored: false, sheet: 0 },
      locked: k % 7 === 0,
      mirrored: k % 2 === 0,
    }));
    t.seed({ sheet: { w_mm: 3000, l_mm: 1500, label: null }, parts: [t.part('a', 60, 40), t.part('b', 50, 30)], instances });
  });
  await countScissors(page);
  await keepCanvasPixels(page);
  await rest();
});
afterAll(async () => {
  await opened?.close();
});

/** Waits for the camera's rest to be drawn, all of it (over several frames), and the frame after it. */
const rest = () =>
  page.evaluate(
    () =>
      new Promise<void>((done) => {
        const look = () => requestAnimationFrame(() => (window.torvaneSheetTest.idle() ? requestAnimationFrame(() => done()) : look()));
        look();
      }),
  );

/** Keeps the canvas's pixels as they are now under `name`. */
const capture = (name: string) => page.evaluate((key) => (window as unknown as { keepCanvas: (k: string) => void }).keepCanvas(key), name);

/** The pixels that differ between two captures, leaving out those in the box (CSS px) when one is given. */
const differing = (a: string, b: string, out?: { minX: number; minY: number; maxX: number; maxY: number }) =>
  page.evaluate(
    ([x, y, box]) => {
      const w = window as unknown as { captured: Record<string, Uint8ClampedArray> };
      const [p, q] = [w.captured[x], w.captured[y]];
      const width = document.querySelector('canvas')!.width;
      const res = window.devicePixelRatio || 1;
      let n = 0;
      for (let i = 0; i < p.length; i += 4) {
        const px = ((i / 4) % width) / res;
        const py = Math.floor(i / 4 / width) / res;
        if (box && px >= box.minX && px <= box.maxX && py >= box.minY && py <= box.maxY) continue;
        if (p[i] !== q[i] || p[i + 1] !== q[i + 1] || p[i + 2] !== q[i + 2]) n++;
      }
      return n;
    },
    [a, b, out ?? null] as const,
  );

/**
 * Runs the change in the page, waits for the frame that draws it and keeps it as `name`; answers the scissor rectangles that frame set.
 * The change sees `px`, one device pixel in CSS px: a pan by whole device pixels moves the picture without resampling it.
 */
async function moved(change: string, name: string): Promise<number> {
  return page.evaluate(
    ([code, key]) =>
      new Promise<number>((done) => {
        const t = window.torvaneSheetTest;
        const w = window as unknown as { scissors: number; keepCanvas: (k: string) => void };
        // Counted from the change to its render, in the page: no other frame falls between.
        w.scissors = 0;
        // The frame is kept right after the render, before the camera can settle.
        t.afterRender(() => {
          w.keepCanvas(key);
          done(w.scissors);
        });
        new Function('t', 'px', code)(t, 1 / (window.devicePixelRatio || 1));
      }),
    [change, name],
  );
}

/** The whole canvas drawn afresh at rest, kept as `name`. */
async function redrawnWhole(name: string): Promise<void> {
  await page.evaluate(() => window.torvaneSheetTest.redrawWhole());
  await rest();
  await capture(name);
}

describe('the sheet view while the camera moves', () => {
  it('pans by the picture as last drawn plus the strips it leaves bare, the same pixels as a whole redraw', async () => {
    // Right and down by whole device pixels: one strip on the left, one along the top.
    expect(await moved('t.panBy(7 * px, 3 * px)', 'moving')).toBe(2);
    await rest();
    await capture('rest');
    await redrawnWhole('whole');
    // The overlay is drawn over the picture's pixels, not over the world's smoothing samples: round the
    // origin marker, where its edges cross the sheet's, the moving frame may differ by a shade.
    const o = await page.evaluate(() => window.torvaneSheetTest.toScreen({ x: 0, y: 0 }));
    expect(await differing('moving', 'whole', { minX: o.x - 4, minY: o.y - 30, maxX: o.x + 30, maxY: o.y + 4 })).toBe(0);
    expect(await differing('rest', 'whole')).toBe(0);
  });

  it('zooms out by the scaled picture and draws the exact picture again at rest', async () => {
    const centre = await page.evaluate(() => window.torvaneSheetTest.state());
    // After another change (the whole redraw before) the first frame of a move draws the world itself, and keeps it.
    expect(await moved('t.panBy(1, 0)', 'start')).toBe(0);
    await rest();
    // Strips on all four sides, drawn in one render round the picture, which then covers all but them.
    expect(await moved(`t.zoomAt(${centre.width / 2}, ${centre.height / 2}, 1 / 1.04)`, 'moving')).toBe(2);
    await rest();
    await capture('rest');
    await redrawnWhole('whole');
    expect(await differing('rest', 'whole')).toBe(0);
    // Outside the scaled picture (and its smoothed edge) the moving frame drew the world itself.
    const [w, h] = [centre.width / 1.04, centre.height / 1.04];
    const picture = { minX: (centre.width - w) / 2 - 3, minY: (centre.height - h) / 2 - 3, maxX: (centre.width + w) / 2 + 3, maxY: (centre.height + h) / 2 + 3 };
    expect(await differing('moving', 'whole', picture)).toBe(0);
  });

  it('zooms out step after step from the picture each step left, drawing only the strips it uncovers, and the exact picture again at rest', async () => {
    await moved('t.panBy(1, 0)', 'start');
    await rest();
    // Six steps, each in the frame after the last one's render, take the zoom far past the first
    // picture's; each frame still draws only the strips round the picture the step before left (one
    // render for the four, and the picture within them).
    const strips = await page.evaluate(
      () =>
        new Promise<number[]>((done) => {
          const t = window.torvaneSheetTest;
          const w = window as unknown as { scissors: number };
          const { width, height } = t.state();
          const out: number[] = [];
          const step = () => {
            w.scissors = 0;
            t.afterRender(() => {
              out.push(w.scissors);
              if (out.length < 6) step();
              else done(out);
            });
            t.zoomAt(width / 2, height / 2, 1 / 1.1);
          };
          step();
        }),
    );
    expect(strips).toEqual([2, 2, 2, 2, 2, 2]);
    await rest();
    await capture('rest');
    await redrawnWhole('whole');
    expect(await differing('rest', 'whole')).toBe(0);
  });

  it('draws its rest in bands, one a frame, and a move before the last band shows the picture of before, moved', async () => {
    await moved('t.panBy(1, 0)', 'start');
    await rest();
    // The scissor rectangles of each render from a pan until nothing is left to draw: the strip
    // the pan left bare, then the rest's bands.
    const renders = await page.evaluate(
      () =>
        new Promise<number[]>((done) => {
          const t = window.torvaneSheetTest;
          const w = window as unknown as { scissors: number };
          const seen: number[] = [];
          const next = () => {
            seen.push(w.scissors);
            w.scissors = 0;
            if (t.idle()) done(seen);
            else t.afterRender(next);
          };
          w.scissors = 0;
          t.afterRender(next);
          t.panBy(4 / (window.devicePixelRatio || 1), 0);
        }),
    );
    expect(renders).toEqual([1, 1, 1, 1, 1]);
    // A pan right after the rest's first band: its frame moves the whole picture of before.
    const scissors = await page.evaluate(
      () =>
        new Promise<number>((done) => {
          const t = window.torvaneSheetTest;
          const w = window as unknown as { scissors: number; keepCanvas: (k: string) => void };
          const px = 1 / (window.devicePixelRatio || 1);
          let seen = 0;
          const next = () => {
            if (++seen < 2) return t.afterRender(next);
            w.scissors = 0;
            t.afterRender(() => {
              w.keepCanvas('moving');
              done(w.scissors);
            });
            t.panBy(2 * px, px);
          };
          t.afterRender(next);
          t.panBy(3 * px, 0);
        }),
    );
    expect(scissors).toBe(2);
    await rest();
    await capture('rest');
    await redrawnWhole('whole');
    const o = await page.evaluate(() => window.torvaneSheetTest.toScreen({ x: 0, y: 0 }));
    expect(await differing('moving', 'whole', { minX: o.x - 4, minY: o.y - 30, maxX: o.x + 30, maxY: o.y + 4 })).toBe(0);
    expect(await differing('rest', 'whole')).toBe(0);
  });

  it('takes its picture afresh after the context was lost and restored', async () => {
    await page.evaluate(async () => {
      const ext = document.querySelector('canvas')!.getContext('webgl2')!.getExtension('WEBGL_lose_context')!;
      const canvas = document.querySelector('canvas')!;
      const restored = new Promise((done) => canvas.addEventListener('webglcontextrestored', done, { once: true }));
      ext.loseContext();
      await new Promise((done) => setTimeout(done, 50));
      ext.restoreContext();
      await restored;
    });
    await rest();
    expect(await moved('t.panBy(1, 0)', 'start')).toBe(0);
    await rest();
    expect(await moved('t.panBy(-6 * px, -2 * px)', 'moving')).toBe(2);
    await rest();
    await redrawnWhole('whole');
    const o = await page.evaluate(() => window.torvaneSheetTest.toScreen({ x: 0, y: 0 }));
    expect(await differing('moving', 'whole', { minX: o.x - 4, minY: o.y - 30, maxX: o.x + 30, maxY: o.y + 4 })).toBe(0);
  });

  it('draws a selection made while the camera moves at once, as a whole redraw does', async () => {
    const scissors = await moved("t.panBy(5 * px, 0); t.stores.view.getState().select(['c31'])", 'moving');
    expect(scissors).toBe(0);
    await rest();
    await redrawnWhole('whole');
    expect(await differing('moving', 'whole')).toBe(0);
  });
});

describe('a sheet of many copies zoomed in until fewer than a few hundred of them show, each drawn with all its points', () => {
  it('zooms out by the scaled picture, as with many copies on the canvas, and draws the exact picture again at rest', async () => {
    const { width, height } = await page.evaluate(() => {
      const t = window.torvaneSheetTest;
      // A toothed outline of 800 points, 60 x 40 mm, whose every point stands out at any detail level.
      const outline: number[] = [];
      for (let k = 0; k < 800; k++) {
        const a = (2 * Math.PI * k) / 800;
        const r = k % 2 === 0 ? 1 : 0.94;
        outline.push(30 * r * Math.cos(a), 20 * r * Math.sin(a));
      }
      const instances = Array.from({ length: 600 }, (_, k) => ({
        id: `w${k}`,
        part_id: 'toothed',
        placed: { x_mm: 40 + (k % 30) * 95, y_mm: 30 + Math.floor(k / 30) * 72, rotation_deg: (k % 4) * 90, mirrored: false, sheet: 0 },
        locked: false,
        mirrored: false,
      }));
      // A sheet of its own size, fitted afresh, and again for the next sheet.
      t.seed({ sheet: { w_mm: 3000, l_mm: 1490, label: null }, parts: [{ ...t.part('toothed', 60, 40), outline }], instances });
      return t.state();
    });
    await rest();
    // A few dozen copies on the canvas, too large for pictures.
    await page.evaluate(([w, h]) => window.torvaneSheetTest.zoomAt(w / 2, h / 2, 5), [width, height]);
    await rest();
    const shown = await page.evaluate(() => {
      const t = window.torvaneSheetTest;
      const pictured = new Set(t.pictured());
      return t.drawn().map((id) => pictured.has(id));
    });
    expect(shown.length).toBeGreaterThan(10);
    expect(shown.length).toBeLessThan(400);
    expect(shown.filter(Boolean)).toEqual([]);
    await moved('t.panBy(1, 0)', 'start');
    await rest();
    // Strips on all four sides in one render, the picture within them: no whole redraw.
    expect(await moved(`t.zoomAt(${width / 2}, ${height / 2}, 1 / 1.1)`, 'moving')).toBe(2);
    await rest();
    await capture('rest');
    await redrawnWhole('whole');
    expect(await differing('rest', 'whole')).toBe(0);
  });

  it('keeps what a zoom step showed as its picture: a pan by whole pixels right after it shows the same pixels, moved', async () => {
    const { width, height } = await page.evaluate(() => window.torvaneSheetTest.state());
    await moved('t.panBy(1, 0)', 'start');
    await rest();
    // Out far enough to keep what it shows (strips round the picture, copies in them), then right and
    // down by whole device pixels right after its render, before the camera can settle: the scissor
    // rectangles of each frame, both kept.
    const scissors = await page.evaluate(
      ([w, h]) =>
        new Promise<number[]>((done) => {
          const t = window.torvaneSheetTest;
          const page = window as unknown as { scissors: number; keepCanvas: (k: string) => void };
          const res = window.devicePixelRatio || 1;
          page.scissors = 0;
          t.afterRender(() => {
            page.keepCanvas('zoomed');
            const zoomed = page.scissors;
            page.scissors = 0;
            t.afterRender(() => {
              page.keepCanvas('panned');
              done([zoomed, page.scissors]);
            });
            t.panBy(6 / res, 4 / res);
          });
          t.zoomAt(w / 2, h / 2, 1 / 1.1);
        }),
      [width, height],
    );
    expect(scissors).toEqual([2, 2]);
    const o = await page.evaluate(() => window.torvaneSheetTest.toScreen({ x: 0, y: 0 }));
    const off = await page.evaluate(
      ([marker]) => {
        const w = window as unknown as { captured: Record<string, Uint8ClampedArray> };
        const [a, b] = [w.captured.zoomed, w.captured.panned];
        const canvas = document.querySelector('canvas')!;
        const res = window.devicePixelRatio || 1;
        const [dx, dy] = [6, 4];
        let n = 0;
        // Leaving out the strips the pan drew and the two pixels they reach into the picture, and the
        // overlay's origin marker, drawn over the frame after its picture was kept.
        for (let y = dy + Math.ceil(2 * res); y < canvas.height; y++)
          for (let x = dx + Math.ceil(2 * res); x < canvas.width; x++) {
            if (x / res >= marker.minX && x / res <= marker.maxX && y / res >= marker.minY && y / res <= marker.maxY) continue;
            const i = 4 * (y * canvas.width + x);
            const j = 4 * ((y - dy) * canvas.width + (x - dx));
            if (a[j] !== b[i] || a[j + 1] !== b[i + 1] || a[j + 2] !== b[i + 2]) n++;
          }
        return n;
      },
      [{ minX: o.x - 12, minY: o.y - 36, maxX: o.x + 36, maxY: o.y + 12 }] as const,
    );
    expect(off).toBe(0);
    await rest();
  });
});

describe('the preview of a long toolpath over a few copies while the camera moves', () => {
  it('pans from its first move by the picture the toolpath was drawn in, plus the strips it leaves bare, the same pixels as a whole redraw', async () => {
    await page.evaluate(() => {
      const t = window.torvaneSheetTest;
      const instances = Array.from({ length: 20 }, (_, k) => ({
        id: `p${k}`,
        part_id: 'a',
        placed: { x_mm: 150 + (k % 10) * 280, y_mm: 300 + Math.floor(k / 10) * 600, rotation_deg: 0, mirrored: false, sheet: 0 },
        locked: false,
        mirrored: false,
      }));
      t.seed({ sheet: { w_mm: 3000, l_mm: 1500, label: null }, parts: [t.part('a', 60, 40)], instances });
      // 3,000 steps over the sheet: a rapid to each square and its four sides, each of its own kind of mark.
      const ops = [];
      for (let k = 0; k < 600; k++) {
        const x = 40 + (k % 40) * 72;
        const y = 40 + Math.floor(k / 40) * 95;
        ops.push({ Rapid: { to: { x, y } } });
        for (const [dx, dy] of [[30, 0], [30, 30], [0, 30], [0, 0]]) ops.push({ Cut: { seg: { Line: { to: { x: x + dx, y: y + dy } } }, feed_mm_min: 1000, kind: 'Profile' as const } });
      }
      // Back to the origin, where the torch then stands beside the origin marker.
      ops.push({ Rapid: { to: { x: 0, y: 0 } } });
      t.stores.result.getState().setResult(
        {
          sheets: [
            {
              toolpath: { ops, stats: { pierces: 0, cut_len_mm: 0, rapid_len_mm: 0, est_time_s: 600 } },
              op_seconds: ops.map(() => 0.2),
              utilization: 0.5, placed: 20, offcuts: [], offcuts_cut: false, rest: null, rest_looked: false, gcode_ready: true, file_name: 'a.nc', line_count: 10, issues: [], blocked: false, bevel_traces: [],
            },
          ],
          file_name: 'a', hot_folder: null, cost: null,
        },
        t.stores.job.getState().revision,
      );
      t.stores.view.getState().setTab('preview');
    });
    await rest();
    // The frame that drew the toolpath kept its picture: the first move after it moves the picture.
    expect(await moved('t.panBy(7 * px, 3 * px)', 'moving')).toBe(2);
    await rest();
    await redrawnWhole('whole');
    // The overlay's torch and origin marker may differ by a shade at their edges, as above.
    const o = await page.evaluate(() => window.torvaneSheetTest.toScreen({ x: 0, y: 0 }));
    expect(await differing('moving', 'whole', { minX: o.x - 12, minY: o.y - 30, maxX: o.x + 30, maxY: o.y + 12 })).toBe(0);
  });
});
