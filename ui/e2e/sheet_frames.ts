// Waiting on and counting the sheet view's frames in chromium.
import type { Page } from 'playwright-core';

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
