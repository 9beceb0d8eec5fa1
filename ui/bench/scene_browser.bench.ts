// The sheet scene on chromium's WebGL (software renderer), timed inside the
// page, in one run so the scenes can be compared under the same load: two
// copies; ten copies of one 200-vertex part; 2,000 copies of one 200-vertex
// part; 200 copies of one 2,000-vertex part; the shop's case, 50 parts of
// 200 to 2,000 vertices with 2,000 copies on a 3000 x 1500 sheet and 200 in
// the tray; and a large sheet of few parts, 2,000 copies of three parts of
// 200 to 600 vertices (80 to 104 x 50 to 70 mm) spread over 6000 x 3000, once
// in quarter turns as the nester lays three such parts and once at angles in
// steps of 15 degrees. Each scene reports its load with the first render and the frame
// after it, the scene update after one selection change (and the render that
// shows it, which waits for the frame before it), the p95 and median frame
// while panning and zooming continuously, the zoom-settled rebuild (and its
// render), and a selection change on the view at rest until the frame after
// the render that shows it, and the time from a zoom step to the frame
// after its render for wheel notches 90 ms apart and key steps 180 ms apart;
// the last lines give the shop scene's and the large sheets' pan/zoom, wheel
// and key p95 and median as ratios to the ten-copy scene's, and the shop
// scene's pan/zoom p95 as a ratio to the 2,000-copy one-part scene's.
// npm run bench builds the test pages first.
import { bench, describe } from 'vitest';
import { openTestPage } from '../e2e/harness';

const largeSheet = { parts: 3, minVertices: 200, maxVertices: 600, placed: 2000, tray: 0, sheet: { w_mm: 6000, l_mm: 3000 }, size: 2 };
const scenes: Record<string, { parts: number; minVertices: number; maxVertices: number; placed: number; tray: number; sheet?: { w_mm: number; l_mm: number }; size?: number; turns?: number[] }> = {
  'two copies': { parts: 1, minVertices: 200, maxVertices: 200, placed: 2, tray: 0 },
  'ten copies of one 200-vertex part': { parts: 1, minVertices: 200, maxVertices: 200, placed: 10, tray: 0 },
  '2,000 copies of one 200-vertex part': { parts: 1, minVertices: 200, maxVertices: 200, placed: 2000, tray: 0 },
  '200 copies of one 2,000-vertex part': { parts: 1, minVertices: 2000, maxVertices: 2000, placed: 200, tray: 0 },
  '2,200 copies of 50 parts, 200 to 2,000 vertices': { parts: 50, minVertices: 200, maxVertices: 2000, placed: 2000, tray: 200 },
  '2,000 copies of 3 parts on a 6000 x 3000 sheet': { ...largeSheet, turns: [0, 180, 90, 270] },
  '2,000 copies of 3 parts on a 6000 x 3000 sheet, turned in 15 degree steps': { ...largeSheet, turns: Array.from({ length: 24 }, (_, k) => 15 * k) },
};
const compared = ['2,200 copies of 50 parts, 200 to 2,000 vertices', ...Object.keys(scenes).filter((n) => n.includes('6000'))];

const measures = { 'pan/zoom': 'panZoomFrame', 'wheel step': 'wheelStepFrame', 'key step': 'keyStepFrame' };
const rounded = (_: string, v: unknown) => (typeof v === 'number' ? Math.round(v * 100) / 100 : v);

describe('sheet scene in chromium', () => {
  bench(
    'first frames, selection change, pan and zoom frames, zoom-settled rebuild',
    async () => {
      const figures: Record<string, Record<string, number>> = {};
      for (const [name, scene] of Object.entries(scenes)) {
        const { page, close } = await openTestPage('sheet_view.html?empty', { width: 1366, height: 768 });
        try {
          await page.waitForFunction(() => window.torvaneSheetTest?.ready());
          figures[name] = await page.evaluate((o) => window.torvaneSheetTest.bench(o), scene);
          console.log(`sheet scene, ${name} (ms):`, JSON.stringify(figures[name], rounded));
        } finally {
          await close();
        }
      }
      const shop = figures['2,200 copies of 50 parts, 200 to 2,000 vertices'];
      const ten = figures['ten copies of one 200-vertex part'];
      const onePart = figures['2,000 copies of one 200-vertex part'];
      for (const name of compared)
        for (const [what, k] of Object.entries(measures))
          for (const [figure, key] of [
            ['p95', `${k}P95Ms`],
            ['median', `${k}MedianMs`],
          ])
            console.log(`sheet scene, ${what} ${figure} of ${name} over the ten-copy scene: ${(figures[name][key] / ten[key]).toFixed(2)}x`);
      console.log(`sheet scene, pan/zoom p95 of the 50-part scene over the one-part scene: ${(shop.panZoomFrameP95Ms / onePart.panZoomFrameP95Ms).toFixed(2)}x`);
    },
    { iterations: 1, time: 0, warmupIterations: 0, warmupTime: 0 },
  );
});
