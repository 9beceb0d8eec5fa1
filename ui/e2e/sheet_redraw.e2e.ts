// The sheet view redraws only round what changed (a selection, a hatch, a
// lock, the playback): on chromium's WebGL, the picture after such a frame
// is checked pixel for pixel against a whole redraw of the same scene, and
// the frame is checked to have drawn only part of the canvas.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { animationFrames, countScissors, keepCanvasPixels, openSheetTestPage } from './sheet_frames.ts';

let opened: Awaited<ReturnType<typeof openSheetTestPage>>;
let page: Page;

beforeAll(async () => {
  opened = await openSheetTestPage();
  page = opened.page;
  await page.evaluate(() => {
    const t = window.torvaneSheetTest;
    const at = (x: number, y: number, rotation_deg = 0) => ({ x_mm: x, y_mm: y, rotation_deg, mirrored: false, sheet: 0 });
    t.seed({
      sheet: { w_mm: 1000, l_mm: 500, label: null },
      parts: [t.part('big', 300, 200), t.part('small', 40, 30)],
      instances: [
        { id: 'big-1', part_id: 'big', placed: at(300, 250), locked: false, mirrored: false },
        // Over the big copy's edge, so the redraw of either takes the other's pixels along.
        { id: 'small-1', part_id: 'small', placed: at(445, 250, 90), locked: false, mirrored: false },
        { id: 'small-2', part_id: 'small', placed: at(700, 250), locked: true, mirrored: true },
        { id: 'small-3', part_id: 'small', placed: null, locked: false, mirrored: false },
      ],
    });
  });
  await countScissors(page);
  await keepCanvasPixels(page);
});
afterAll(async () => {
  await opened?.close();
});

const frames = (n: number) => animationFrames(page, n);

/** Runs the change, then answers the scissor rectangles its frame set and the pixels that differ from a whole redraw. */
async function redrawn(change: (arg: number) => void, arg = 0): Promise<{ scissors: number; differing: number }> {
  await frames(3);
  await page.evaluate(() => ((window as unknown as { scissors: number }).scissors = 0));
  await page.evaluate(change, arg);
  await frames(3);
  const capture = (key: string) => page.evaluate((k) => (window as unknown as { keepCanvas: (k: string) => void }).keepCanvas(k), key);
  await capture('changed');
  const scissors = await page.evaluate(() => (window as unknown as { scissors: number }).scissors);
  await page.evaluate(() => window.torvaneSheetTest.rebuildNow());
  await frames(3);
  await capture('whole');
  const differing = await page.evaluate(() => {
    const w = window as unknown as { captured: Record<string, Uint8ClampedArray> };
    const [a, b] = [w.captured.changed, w.captured.whole];
    let n = 0;
    for (let i = 0; i < a.length; i += 4) if (a[i] !== b[i] || a[i + 1] !== b[i + 1] || a[i + 2] !== b[i + 2]) n++;
    return n;
  });
  return { scissors, differing };
}

describe('the sheet view redrawing part of the canvas', () => {
  it.each([
    ['a selection', () => window.torvaneSheetTest.stores.view.getState().select(['small-1'])],
    ['a selection moving to an overlapped copy', () => window.torvaneSheetTest.stores.view.getState().select(['big-1'])],
    ['a hover', () => window.torvaneSheetTest.stores.view.getState().setHover('small-2')],
    [
      'a conflict hatch',
      () =>
        window.torvaneSheetTest.stores.conflicts.setState({
          conflicts: [{ instance_id: 'big-1', other_id: 'small-1', kind: 'Overlap', at: { x: 445, y: 250 }, gap_mm: 0 }],
        }),
    ],
    [
      'a lock',
      () => {
        const job = window.torvaneSheetTest.stores.job;
        job.setState((s) => ({ doc: { ...s.doc, instances: s.doc.instances.map((i) => (i.id === 'small-1' ? { ...i, locked: true } : i)) }, revision: s.revision + 1 }));
      },
    ],
  ])('draws %s as a whole redraw does', async (_, change) => {
    const r = await redrawn(change);
    expect(r.scissors).toBeGreaterThan(0);
    expect(r.differing).toBe(0);
  });

  it('draws the playback of the toolpath in preview as a whole redraw does', async () => {
    await page.evaluate(() => {
      const t = window.torvaneSheetTest;
      const ops = [];
      const seconds = [];
      // 700 steps over the sheet: a rapid to each square, a pierce and its four sides.
      for (let k = 0; k < 140; k++) {
        const x = 60 + (k % 14) * 65;
        const y = 60 + Math.floor(k / 14) * 40;
        ops.push({ Rapid: { to: { x, y } } });
        const kind = 'Profile' as const;
        for (const [dx, dy] of [[20, 0], [20, 20], [0, 20], [0, 0]]) ops.push({ Cut: { seg: { Line: { to: { x: x + dx, y: y + dy } } }, feed_mm_min: 1000, kind } });
        for (let i = 0; i < 5; i++) seconds.push(0.2);
      }
      t.stores.result.getState().setResult(
        {
          sheets: [
            {
              toolpath: { ops, stats: { pierces: 0, cut_len_mm: 0, rapid_len_mm: 0, est_time_s: 140 } },
              op_seconds: seconds,
              utilization: 0.5, placed: 3, offcuts: [], offcuts_cut: false, rest: null, rest_looked: false, gcode_ready: true, file_name: 'a.nc', line_count: 10, issues: [], blocked: false, bevel_traces: [],
            },
          ],
          file_name: 'a', hot_folder: null, cost: null,
        },
        t.stores.job.getState().revision,
      );
      t.stores.view.getState().setTab('preview');
      t.stores.result.getState().setTime(30);
    });
    // Within a chunk, forward and back, then over chunk ends.
    for (const time of [30.1, 33.7, 32.2, 41.3, 42.5, 80]) {
      const r = await redrawn((t: number) => window.torvaneSheetTest.stores.result.getState().setTime(t), time);
      expect(r.scissors, `at ${time} s`).toBeGreaterThan(0);
      expect(r.differing, `at ${time} s`).toBe(0);
    }
  });
});
