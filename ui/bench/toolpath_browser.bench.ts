// The toolpath drawing on chromium's WebGL (software renderer), timed inside
// the page: loading a 50,000-step toolpath of a nested sheet and its first
// render, the p95 of setSpot alone, of the page's work per frame (setSpot
// and the render call) and of the whole frame (to the next animation frame,
// the GL work included) over 60 frames of 100x playback, and the rebuild
// after a zoom step beyond 0.18 ln with its render. The canvas shows a
// corner of the 3000 x 1500 mm nest up close, as the sheet scene gives its
// view to the layer. npm run bench builds the test pages first.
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
});
