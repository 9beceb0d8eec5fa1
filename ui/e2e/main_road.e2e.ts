// The main road in the program itself: import a drawing of two parts,
// arrange them and generate, through the job actions on the bridge hook over
// the real commands, on a data folder seeded with a machine and one preset.
// Waits until import_files, arrange and generate are in the command table.
import { resolve } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Browser } from 'playwright-core';
import { appProgram, launchBrowser, openPage, programBuilt, startProgram, type Running } from './harness.ts';
import { uiSource } from '../build_paths.ts';

let browser: Browser;
let program: Running;

describe.skipIf(!programBuilt)('the main road in the program', () => {
  beforeAll(async () => {
    browser = await launchBrowser();
    program = await startProgram({ program: appProgram, seed: 'main-road' });
  });
  afterAll(async () => {
    await browser?.close();
    if (program) expect(await program.stop()).toBe(0);
  });

  it('imports two parts, arranges both and generates G-code', async (ctx) => {
    const { page } = await openPage(browser, program.address);
    await page.evaluate(() => window.torvaneBridge.ready);
    const missing = await page.evaluate(async () => {
      const api = window.torvaneBridge.commandApi;
      for (const probe of [() => api.generate({} as never), () => api.arrange({} as never, () => {}), () => api.bootstrap()]) {
        const failed = await probe().then(() => null, (e: { message: string }) => e.message);
        if (failed && /not found/.test(failed)) return failed;
      }
      return null;
    });
    // Waiting for the commands of the main road in the program's command table.
    if (missing) return ctx.skip();

    const drawing = resolve(uiSource, 'e2e/data/two_parts.dxf');
    const outcome = await page.evaluate(async (path) => {
      const b = window.torvaneBridge;
      const info = await b.commandApi.bootstrap();
      const preset = info.presets.presets[0].preset;
      b.stores.job.getState().newJob(preset, { w_mm: 1219.2, l_mm: 2438.4, label: null });
      await b.jobActions.importDrawings([path]);
      const parts = b.stores.job.getState().doc.partIds.length;
      await b.jobActions.arrangeJob();
      const placed = b.stores.job.getState().doc.instances.filter((i) => i.placed).length;
      const ok = await b.jobActions.generateJob();
      const result = b.stores.result.getState().result;
      return {
        parts,
        placed,
        ok,
        gcode: result?.sheets.every((s) => s.gcode_ready) ?? false,
        toasts: b.stores.toasts.getState().toasts.map((t) => `${t.title}: ${t.detail ?? ''}`),
      };
    }, drawing);
    expect(outcome, outcome.toasts.join('\n')).toMatchObject({ parts: 2, placed: 2, ok: true, gcode: true });
  });
});
