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
