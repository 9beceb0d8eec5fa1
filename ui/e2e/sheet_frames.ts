// The sheet view's test page in chromium: opening it, waiting on and counting
// its frames, keeping its pixels.
import type { Page } from 'playwright-core';
import { openTestPage } from './harness.ts';

/** Opens the empty sheet-view test page at 900 x 600 and waits until its scene is ready. */
export async function openSheetTestPage(): Promise<Awaited<ReturnType<typeof openTestPage>>> {
  const opened = await openTestPage('sheet_view.html?empty', { width: 900, height: 600 });
  await opened.page.waitForFunction(() => window.torvaneSheetTest?.ready());
  return opened;
}

/** Waits for `n` animation frames of the page. */
export const animationFrames = (page: Page, n: number) =>
  page.evaluate(
    (count) =>
      new Promise<void>((done) => {
        let left = count;
        const tick = () => (--left <= 0 ? done() : requestAnimationFrame(tick));
        requestAnimationFrame(tick);
      }),
    n,
  );

/** Counts every scissor rectangle the renderer is given from now on in `window.scissors`: a frame that redraws all of the canvas sets none. */
export const countScissors = (page: Page) =>
  page.evaluate(() => {
    const gl = document.querySelector('canvas')!.getContext('webgl2')!;
    const scissor = gl.scissor.bind(gl);
    const w = window as unknown as { scissors: number };
    w.scissors = 0;
    gl.scissor = (x, y, width, height) => {
      w.scissors++;
      scissor(x, y, width, height);
    };
  });

/** Gives the page `window.keepCanvas(key)`, which keeps a copy of the canvas's pixels (RGBA) in `window.captured[key]`. */
export const keepCanvasPixels = (page: Page) =>
  page.evaluate(() => {
    const w = window as unknown as { captured: Record<string, Uint8ClampedArray>; keepCanvas: (key: string) => void };
    w.captured = {};
    w.keepCanvas = (key) => {
      const canvas = document.querySelector('canvas')!;
      const copy = document.createElement('canvas');
      copy.width = canvas.width;
      copy.height = canvas.height;
      const g = copy.getContext('2d')!;
      g.drawImage(canvas, 0, 0);
      w.captured[key] = g.getImageData(0, 0, copy.width, copy.height).data;
    };
  });
