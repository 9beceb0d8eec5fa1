// The toolpath drawing on chromium's WebGL (software renderer), timed inside
// the page: loading a 50,000-step toolpath of a nested sheet and its first
// render, the p95 of setSpot alone, of the page's work per frame (setSpot
// and the render call) and of the whole frame (to the next animation frame,
// the GL work included) over 60 frames of 100x playback, and the rebuild
// after a zoom step beyond 0.18 ln with its render. The canvas shows a
// corner of the 3000 x 1500 mm nest up close, as the sheet scene gives its
// view to the layer. The same toolpath is then played in the sheet view
// itself (its preview, the same corner at 2 px/mm on a canvas of that size,
// then the whole sheet fitted), where a frame redraws only round the steps
// and the torch that moved: the load with its first frame, and the p95 and
// median frame over 60 frames of 100x playback, one step of time per
// animation frame as the playback runs, each play starting once the GPU has
// done the frames before it.
// npm run bench builds the test pages first.
import { bench, describe } from 'vitest';
import { openTestPage } from '../e2e/harness';
import { nestedSheet } from './data/nested_sheet';

describe('toolpath drawing in chromium, 50,000 steps', () => {
  bench(
    'set, first render, 100x playback frames, zoom rebuild',
    async () => {
      const { page, close } = await openTestPage('canvas_art.html', { width: 640, height: 400 });
      try {
        await page.waitForFunction(() => window.torvaneCanvasArt !== undefined);
        // As JSON text: playwright's own argument form is slow for half a million objects.
        const json = JSON.stringify(nestedSheet(50_000));
        const t = Date.now();
        const figures = await page.evaluate((j) => window.torvaneCanvasArt.bench(j), json);
        console.log('toolpath drawing in the page (ms):', JSON.stringify(figures, (_, v) => (typeof v === 'number' ? Math.round(v * 100) / 100 : v)), `(${Date.now() - t} ms in all)`);
      } finally {
        await close();
      }
    },
    { iterations: 1, time: 0, warmupIterations: 0, warmupTime: 0 },
  );

  bench(
    'the sheet view: load, 100x playback frames',
    async () => {
      const { page, close } = await openTestPage('sheet_view.html?empty', { width: 640, height: 400 });
      try {
        await page.waitForFunction(() => window.torvaneSheetTest?.ready());
        const json = JSON.stringify(nestedSheet(50_000));
        const figures = await page.evaluate(async (j) => {
          const { ops, opSeconds } = JSON.parse(j) as { ops: unknown[]; opSeconds: number[] };
          const t = window.torvaneSheetTest;
          const nextFrame = () => new Promise<number>((r) => requestAnimationFrame(r));
          // A few frames, then the GPU's work done: reading a pixel back waits for it, so the
          // rendering of a whole frame before the playback does not fall into its first frames.
          const settle = async () => {
            for (let f = 0; f < 5; f++) await nextFrame();
            const gl = document.querySelector('canvas')?.getContext('webgl2');
            gl?.readPixels(0, 0, 1, 1, gl.RGBA, gl.UNSIGNED_BYTE, new Uint8Array(4));
          };
          t.seed({ sheet: { w_mm: 3000, l_mm: 1500, label: null }, parts: [], instances: [] });
          t.stores.view.getState().setTab('preview');
          await settle();
          // The corner of the nest up close: 2 px/mm, the sheet origin at (120, 360).
          const c = t.state().camera;
          t.zoomAt(c.x, c.y, 2 / c.zoom);
          t.stores.view.getState().focus({ x: 100, y: 80 });
          t.rebuildNow();
          await settle();
          const sheet = {
            toolpath: { ops, stats: { pierces: 0, cut_len_mm: 0, rapid_len_mm: 0, est_time_s: 0 } },
            op_seconds: opSeconds,
            utilization: 0.5, placed: 0, offcuts: [], offcuts_cut: false, rest: null, rest_looked: false, gcode_ready: true, file_name: 'a.nc', line_count: 0, issues: [], blocked: false, bevel_traces: [],
          };
          const result = t.stores.result.getState();
          const at = performance.now();
          result.setResult({ sheets: [sheet], file_name: 'a', hot_folder: null, cost: null } as never, t.stores.job.getState().revision);
          const setMs = performance.now() - at;
          result.setTime(0);
          await nextFrame();
          await nextFrame();
          const firstFrameMs = performance.now() - at;
          await settle();
          const play = async () => {
            const frames: number[] = [];
            let last = await nextFrame();
            for (let f = 1; f <= 60; f++) {
              t.stores.result.getState().setTime((f * 100) / 60);
              const now = await nextFrame();
              frames.push(now - last);
              last = now;
            }
            const sorted = [...frames].sort((a, b) => a - b);
            return [sorted[Math.floor(frames.length * 0.95)], sorted[Math.floor(frames.length / 2)]];
          };
          // Up close the playback soon runs off the corner; with the whole sheet fitted every step is on the canvas.
          const [cornerP95, cornerMedian] = await play();
          t.stores.view.getState().fitSheet();
          t.stores.result.getState().setTime(0);
          await settle();
          t.rebuildNow();
          await settle();
          const [wholeP95, wholeMedian] = await play();
          return {
            steps: ops.length,
            setMs,
            firstFrameMs,
            cornerPlaybackFrameP95Ms: cornerP95,
            cornerPlaybackFrameMedianMs: cornerMedian,
            sheetPlaybackFrameP95Ms: wholeP95,
            sheetPlaybackFrameMedianMs: wholeMedian,
          };
        }, json);
        console.log('toolpath playback in the sheet view (ms):', JSON.stringify(figures, (_, v) => (typeof v === 'number' ? Math.round(v * 100) / 100 : v)));
      } finally {
        await close();
      }
    },
    { iterations: 1, time: 0, warmupIterations: 0, warmupTime: 0 },
  );
});
