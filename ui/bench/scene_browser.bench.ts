// The sheet scene on chromium's WebGL (software renderer), timed inside the
// page: a job of 50 parts with 200 to 2,000-vertex outlines, 2,000 copies on
// a 3000 x 1500 sheet and 200 in the tray. It reports the load and its first
// render, the scene update after one selection change (and the render that
// shows it), the p95 frame while panning and zooming continuously, and the
// zoom-settled rebuild (and its render). npm run bench builds the test pages
// first.
import { bench, describe } from 'vitest';
import { openTestPage } from '../e2e/harness';

describe('sheet scene in chromium, 2,200 copies', () => {
  bench(
    'selection change, pan and zoom frames, zoom-settled rebuild',
    async () => {
      const { page, close } = await openTestPage('sheet_view.html?empty', { width: 1366, height: 768 });
      try {
        await page.waitForFunction(() => window.torvaneSheetTest?.ready());
        const figures = await page.evaluate(() => window.torvaneSheetTest.bench());
        console.log('sheet scene in the page (ms):', JSON.stringify(figures, (_, v) => (typeof v === 'number' ? Math.round(v * 100) / 100 : v)));
      } finally {
        await close();
      }
    },
    { iterations: 1, time: 0, warmupIterations: 0, warmupTime: 0 },
  );
});
