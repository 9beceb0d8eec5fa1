// The sheet view in the program itself (its headless page in chromium, on
// the software renderer), driven as a user drives it: a drawing of three
// parts of 200 to 600 vertices (80 to 104 x 50 to 70 mm) taken in, 2,008
// copies of them in half turns spread over a 6000 x 3000 sheet with no
// issue, saved and opened from the start screen, against
// ten copies of the same parts on the same sheet. For each: the frames while
// the wheel zooms in and out over the canvas (twelve notches, as fast as the
// browser takes them), while + and - are pressed (eight presses), and while a
// middle-button drag pans it (40 moves); each the p95 and median of the
// animation frames' spacing from the first input to the frame after the
// last one the view drew in, its rest included, then the large scene's as
// ratios to the ten-copy scene's. Then a job of 212 copies on a 1524 x 3048
// sheet, generated: the
// time of a middle-button pan of 60 moves right after Generate, and of the
// same pan again once a pan back has brought the view to where the first
// began (the same views drawn, so only what the first pan does first tells
// them apart), and the first's as a ratio to the second's; and the pan back
// between them, whose strips come in over the parts' toolpath (the first
// pan's come in beside the sheet), its time and frames' p95 as ratios to the
// later pan's.
// Skipped when the program is not built.
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { bench, describe } from 'vitest';
import type { Browser, Page } from 'playwright-core';
import { appProgram, launchBrowser, openPage, programBuilt, queueDialogAnswers, seedDataFolder, startProgram, type Running } from '../e2e/harness';

const sheet = { w_mm: 6000, l_mm: 3000 };
const copies = { 'ten copies': 10, '2,008 copies': 2008 };

/** A drawing of three closed wavy outlines side by side, in millimetres. */
function drawing(): string {
  const out = ['0', 'SECTION', '2', 'HEADER', '9', '$INSUNITS', '70', '4', '0', 'ENDSEC', '0', 'SECTION', '2', 'ENTITIES'];
  [200, 400, 600].forEach((n, k) => {
    const w = 80 + 12 * k;
    const h = 50 + 10 * k;
    out.push('0', 'LWPOLYLINE', '8', '0', '90', `${n}`, '70', '1');
    for (let i = 0; i < n; i++) {
      const a = (2 * Math.PI * i) / n;
      const r = 1 + 0.04 * Math.sin(12 * a);
      out.push('10', `${(k * 200 + (w / 2) * (1 + r * Math.cos(a))).toFixed(4)}`, '20', `${((h / 2) * (1 + r * Math.sin(a))).toFixed(4)}`);
    }
  });
  out.push('0', 'ENDSEC', '0', 'EOF');
  return out.join('\n') + '\n';
}

/** A middle-button drag from `at` by `moves` moves of 5 x 2 px (`back`: of -5 x -2 px). */
async function middleDrag(page: Page, at: { x: number; y: number }, moves: number, back = false): Promise<void> {
  const sign = back ? -1 : 1;
  await page.mouse.move(at.x, at.y);
  await page.mouse.down({ button: 'middle' });
  for (let k = 0; k < moves; k++) await page.mouse.move(at.x + sign * 5 * k, at.y + sign * 2 * k);
  await page.mouse.up({ button: 'middle' });
}

const p95 = (v: number[]) => [...v].sort((a, b) => a - b)[Math.floor(v.length * 0.95)];
const median = (v: number[]) => [...v].sort((a, b) => a - b)[Math.floor(v.length / 2)];

/**
 * Runs the input and answers the spacing of the animation frames from its
 * start to the last frame the sheet view drew in (its rest included), once
 * it drew nothing for 400 ms after the input ended.
 */
async function framesDuring(page: Page, input: () => Promise<void>): Promise<number[]> {
  await page.evaluate(() => {
    const w = window as unknown as { frames: { at: number; drew: boolean }[]; drewAt: number; watching: number; drawsSeen?: boolean };
    w.frames = [];
    // Each watch its own: the last one's frame callback may still be queued.
    const watch = (w.watching = (w.watching || 0) + 1);
    w.drewAt = performance.now();
    if (!w.drawsSeen) {
      // Every draw call of the page's WebGL marks the frame it falls in.
      w.drawsSeen = true;
      const gl = WebGL2RenderingContext.prototype;
      for (const name of ['drawElements', 'drawArrays', 'drawElementsInstanced', 'drawArraysInstanced'] as const) {
        const call = gl[name] as (...a: unknown[]) => void;
        (gl as unknown as Record<string, unknown>)[name] = function (this: WebGL2RenderingContext, ...a: unknown[]) {
          w.drewAt = performance.now();
          return call.apply(this, a);
        };
      }
    }
    let last = performance.now();
    const tick = (t: number) => {
      if (w.watching !== watch) return;
      w.frames.push({ at: t, drew: w.drewAt > last });
      last = performance.now();
      requestAnimationFrame(tick);
    };
    requestAnimationFrame(tick);
  });
  await input();
  const frames = await page.evaluate(
    () =>
      new Promise<{ at: number; drew: boolean }[]>((done) => {
        const w = window as unknown as { frames: { at: number; drew: boolean }[]; drewAt: number; watching: number };
        const ended = performance.now();
        const look = () => {
          if (performance.now() - Math.max(ended, w.drewAt) < 400) return void setTimeout(look, 50);
          w.watching++;
          done(w.frames);
        };
        look();
      }),
  );
  // A frame's time is the one of the frame after it, which it held back.
  let lastDrawn = frames.length - 1;
  while (lastDrawn > 0 && !frames[lastDrawn].drew) lastDrawn--;
  const gaps: number[] = [];
  for (let k = 1; k <= Math.min(lastDrawn + 1, frames.length - 1); k++) gaps.push(frames[k].at - frames[k - 1].at);
  return gaps;
}

/**
 * Makes and saves a job of `count` copies of the drawing's parts on the
 * sheet, in rows of `columns`, through the bridge's own stores, then opens
 * it in the page as a user opens a job.
 */
async function openedJob(page: Page, folder: string, file: string, count: number, sheet: { w_mm: number; l_mm: number }, columns: number): Promise<void> {
  // The job is made and saved through the bridge's own stores, then opened in the page as a user opens a job.
  const path = join(folder, `copies-${count}`);
  await queueDialogAnswers(page, [path]);
  const saved = await page.evaluate(
    async ({ file, sheet, count, columns }) => {
      const b = window.torvaneBridge;
      const info = await b.commandApi.bootstrap();
      b.stores.job.getState().newJob(info.presets.presets[0].preset, { ...sheet, label: null });
      b.answerPageDialogs([{ accept: true, units: 'mm', all: false }]);
      await b.jobActions.importDrawings([file]);
      const ids = b.stores.job.getState().doc.partIds;
      // Rows inside the edge margin, each copy clear of the next by the preset's spacing,
      // turned by a half turn every second copy: a layout with no issues, as a nest leaves it.
      const rows = Math.ceil(count / columns);
      const pitch = { x: (sheet.w_mm - 140) / (columns - 1), y: (sheet.l_mm - 100) / Math.max(1, rows - 1) };
      const instances = Array.from({ length: count }, (_, k) => ({
        id: crypto.randomUUID(),
        part_id: ids[k % ids.length],
        placed: { x_mm: 70 + pitch.x * (k % columns), y_mm: 50 + pitch.y * Math.floor(k / columns), rotation_deg: 180 * (k % 2), mirrored: false, sheet: 0 },
        locked: false,
        mirrored: false,
      }));
      b.stores.job.setState((s) => ({ doc: { ...s.doc, instances }, revision: s.revision + 1 }));
      const done = await b.jobFiles.saveJobFlow();
      return done ? '' : JSON.stringify({ stray: b.strayDialogs, toasts: b.stores.toasts.getState().toasts, n: b.stores.job.getState().doc.instances.length, parts: ids });
    },
    { file, sheet, count, columns },
  );
  if (saved) throw new Error(`The bench job was not saved: ${saved}`);
  await queueDialogAnswers(page, [`${path}.torvane`]);
  await page.getByRole('button', { name: 'Open Job…' }).click();
  await page.locator('.canvas-host[data-ready="true"]').waitFor();
}

/** Runs `run` on a browser and the program on a fresh data folder, with the drawing written in a folder of its own. */
async function onProgram(run: (browser: Browser, program: Running, folder: string, file: string) => Promise<void>): Promise<void> {
  const folder = mkdtempSync(join(tmpdir(), 'torvane-bench-'));
  const file = join(folder, 'three_parts.dxf');
  writeFileSync(file, drawing());
  const seeded = seedDataFolder();
  const [browser, program] = await Promise.all([launchBrowser(), startProgram({ program: appProgram, dataDir: seeded.dataDir })]);
  try {
    await run(browser, program, folder, file);
  } finally {
    await browser.close();
    await program.stop();
    seeded.remove();
    rmSync(folder, { recursive: true, force: true });
  }
}

describe.skipIf(!programBuilt)('the sheet view in the program', () => {
  bench(
    'wheel, key and drag frames at ten and 2,008 copies',
    () =>
      onProgram(async (browser, program, folder, file) => {
        const figures: Record<string, Record<string, number>> = {};
        for (const [name, count] of Object.entries(copies)) {
          const { page } = await openPage(browser, program.address, { viewport: { width: 1366, height: 768 } });
          await page.evaluate(() => window.torvaneBridge.ready);
          await openedJob(page, folder, file, count, sheet, 54);
          const host = page.locator('.canvas-host');
          const box = (await host.boundingBox())!;
          const mid = { x: box.x + box.width / 2, y: box.y + box.height / 2 };
          await page.mouse.move(mid.x, mid.y);
          await framesDuring(page, async () => {});
          if (process.env.TORVANE_BENCH_SHOTS) await page.screenshot({ path: join(process.env.TORVANE_BENCH_SHOTS, `copies-${count}.png`) });
          const wheel = await framesDuring(page, async () => {
            for (let k = 0; k < 12; k++) await page.mouse.wheel(0, k < 6 ? -100 : 100);
          });
          await host.click({ position: { x: 5, y: box.height - 5 } });
          const keys = await framesDuring(page, async () => {
            for (let k = 0; k < 8; k++) await page.keyboard.press(k < 4 ? '+' : '-');
          });
          const drag = await framesDuring(page, () => middleDrag(page, mid, 40));
          figures[name] = {
            wheelFrameP95Ms: p95(wheel),
            wheelFrameMedianMs: median(wheel),
            keyFrameP95Ms: p95(keys),
            keyFrameMedianMs: median(keys),
            dragFrameP95Ms: p95(drag),
            dragFrameMedianMs: median(drag),
          };
          console.log(`the program's sheet view, ${name} (ms):`, JSON.stringify(figures[name], (_, v) => (typeof v === 'number' ? Math.round(v * 10) / 10 : v)));
          const spaced = (gaps: number[]) => gaps.map((g) => Math.round(g)).join(' ');
          console.log(`the program's sheet view, ${name}, frame spacing (ms): wheel ${spaced(wheel)}; keys ${spaced(keys)}; drag ${spaced(drag)}`);
          await page.context().close();
        }
        const [ten, many] = [figures['ten copies'], figures['2,008 copies']];
        for (const k of Object.keys(ten).filter((k) => k.endsWith('Ms')))
          console.log(`the program's sheet view, ${k} of 2,008 copies over ten: ${(many[k] / ten[k]).toFixed(2)}x`);
      }),
    { iterations: 1, time: 0, warmupIterations: 0, warmupTime: 0 },
  );
});

describe.skipIf(!programBuilt)('the first pan after Generate in the program', () => {
  bench(
    'a pan of 60 moves right after Generate of 212 copies, and the pan after it',
    () =>
      onProgram(async (browser, program, folder, file) => {
        const { page } = await openPage(browser, program.address, { viewport: { width: 1366, height: 768 } });
        await page.evaluate(() => window.torvaneBridge.ready);
        // On the seeded machine's bed, as Generate needs.
        await openedJob(page, folder, file, 212, { w_mm: 1524, l_mm: 3048 }, 12);
        const box = (await page.locator('.canvas-host').boundingBox())!;
        const mid = { x: box.x + box.width / 2, y: box.y + box.height / 2 };
        await page.getByRole('button', { name: 'Generate' }).click();
        await page.locator('[aria-current="page"]', { hasText: 'Preview' }).waitFor();
        await framesDuring(page, async () => {});
        const sum = (v: number[]) => v.reduce((a, b) => a + b, 0);
        const first = await framesDuring(page, () => middleDrag(page, mid, 60));
        // Back to where the first pan began, so that the later pan shows the very same views.
        const back = await framesDuring(page, () => middleDrag(page, mid, 60, true));
        const later = await framesDuring(page, () => middleDrag(page, mid, 60));
        const figures = {
          firstPanMs: sum(first),
          firstPanFrameP95Ms: p95(first),
          panBackMs: sum(back),
          panBackFrameP95Ms: p95(back),
          laterPanMs: sum(later),
          laterPanFrameP95Ms: p95(later),
        };
        console.log(`the program's first pan after Generate of 212 copies (ms):`, JSON.stringify(figures, (_, v) => (typeof v === 'number' ? Math.round(v * 10) / 10 : v)));
        console.log(`the program's first pan after Generate of 212 copies over the pan after it: ${(figures.firstPanMs / figures.laterPanMs).toFixed(2)}x`);
        console.log(
          `the program's pan back over the toolpath of 212 copies over the later pan: ${(figures.panBackMs / figures.laterPanMs).toFixed(2)}x in time, ${(figures.panBackFrameP95Ms / figures.laterPanFrameP95Ms).toFixed(2)}x in frames' p95`,
        );
      }),
    { iterations: 1, time: 0, warmupIterations: 0, warmupTime: 0 },
  );
});
