// The part and toolpath drawings on chromium's WebGL (its software renderer):
// the recorded plate at 90 degrees mirrored with its lock badge, and a short
// toolpath, checked at a few probe points; the screenshot is kept for review.
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { artifactsDir, openTestPage } from './harness.ts';

let opened: Awaited<ReturnType<typeof openTestPage>>;
let page: Page;

beforeAll(async () => {
  opened = await openTestPage('canvas_art.html', { width: 640, height: 400 });
  page = opened.page;
  await page.waitForFunction(() => window.torvaneCanvasArt !== undefined);
});
afterAll(async () => {
  await opened?.close();
});

const hex = (c: number): [number, number, number] => [(c >> 16) & 0xff, (c >> 8) & 0xff, c & 0xff];

/** The least distance (largest channel difference) from any pixel near (x, y) to the colour. */
async function nearest(x: number, y: number, role: string, r = 1): Promise<number> {
  const [pixels, colors] = await page.evaluate(([px, py, pr]) => [window.torvaneCanvasArt.probe(px, py, pr), window.torvaneCanvasArt.colors], [x, y, r]);
  const want = hex((colors as Record<string, number>)[role]);
  return Math.min(...pixels.map((p) => Math.max(...p.map((v, k) => Math.abs(v - want[k])))));
}

describe('the canvas drawings', () => {
  it('draws the mirrored, turned plate with its hole, an upright lock badge and the toolpath', async () => {
    expect(await page.evaluate(() => window.torvaneCanvasArt.error ?? null)).toBeNull();
    mkdirSync(artifactsDir, { recursive: true });
    await page.screenshot({ path: join(artifactsDir, 'canvas_art.png') });
    // Screen = (120 + 2x, 360 - 2y). The part's hole at (-20, 0), mirrored and turned 90 degrees,
    // lies at sheet (100, 120): the fill is cut out there (the drill drawn in it shows), and the
    // part's fill is on the other side, where the hole would be without the mirror.
    expect(await nearest(320, 120, 'part', 0)).toBeGreaterThan(80);
    const probes: [number, number, string, number?][] = [
      [320, 200, 'part', 0],
      [290, 240, 'part', 0],
      [250, 160, 'steel', 0],
      // The badge at the part's centre (320, 160), n = 8 mm: its body from 3.6 mm below the
      // centre to 2 mm above it, so upside down the body would cover (313, 154) and not (314, 166).
      [314, 166, 'accent', 0],
      // The lead-in, the profile circle about (580, 280) and the drill's filled dot. A 1.6 px line
    // covers no pixel whole, so a line's probe takes the pixel nearest its colour, and a wider
    // margin, still well short of the neighbouring colours (lead and cut differ by 90 in green).
      [530, 280, 'leadIn', 1],
      [620, 280, 'plasma', 1],
      [580, 240, 'plasma', 1],
      [600, 120, 'drill', 0],
    ];
    for (const [x, y, role, r] of probes) expect(await nearest(x, y, role, r), `${role} at ${x},${y}`).toBeLessThan(r ? 60 : 24);
    const white = await page.evaluate(() => window.torvaneCanvasArt.probe(313, 154, 0)[0]);
    expect(Math.min(...white)).toBeGreaterThan(230);
  });
});
