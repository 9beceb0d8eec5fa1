// The main road in the program itself: import a drawing of two parts, arrange
// them, generate, and send the G-code to the table, through the job and output
// actions on the bridge hook over the real commands, on a data folder seeded
// with a machine, one preset, a sheet in stock and a table folder. One
// program and one page serve both checks; each begins with a new job.
import { readdirSync } from 'node:fs';
import { resolve } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Browser, Page } from 'playwright-core';
import { appProgram, launchBrowser, openPage, programBuilt, seedDataFolder, startProgram, type Running, type SeededFolder } from './harness.ts';
import { uiSource } from '../build_paths.ts';

const drawing = resolve(uiSource, 'e2e/data/two_parts.dxf');
let browser: Browser;
let program: Running;
let page: Page;
let seeded: SeededFolder;

beforeAll(async () => {
  if (!programBuilt) return;
  seeded = seedDataFolder();
  [browser, program] = await Promise.all([launchBrowser(), startProgram({ program: appProgram, dataDir: seeded.dataDir })]);
  ({ page } = await openPage(browser, program.address));
  await page.evaluate(() => window.torvaneBridge.ready);
});
afterAll(async () => {
  await browser?.close();
  if (program) expect(await program.stop()).toBe(0);
  seeded?.remove();
});

describe.skipIf(!programBuilt)('the main road in the program', () => {
  it('imports two parts, arranges both and generates G-code', async () => {
    const outcome = await page.evaluate(async (path) => {
      const b = window.torvaneBridge;
      const info = await b.commandApi.bootstrap();
      b.stores.job.getState().newJob(info.presets.presets[0].preset, { w_mm: 1219.2, l_mm: 2438.4, label: null });
      // The drawing holds two parts, so the program asks how to take it in:
      // the user accepts it in millimetres, as drawn.
      b.answerPageDialogs([{ accept: true, units: 'mm', all: false }]);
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
        // No other question on the way: the machine and its preset give every value the post writes.
        stray: b.strayDialogs.splice(0),
        toasts: b.stores.toasts.getState().toasts.map((t) => `${t.title}: ${t.detail ?? ''}`),
      };
    }, drawing);
    expect(outcome, outcome.toasts.join('\n')).toMatchObject({ parts: 2, placed: 2, ok: true, gcode: true, stray: [] });
  });

  // Sending writes the G-code into the machine's table folder and records one
  // more cut; the "Not Cut From Stock" question is answered "Send Anyway".
  it('sends the G-code into the table folder and records the cut', async () => {
    const outcome = await page.evaluate(async (path) => {
      const b = window.torvaneBridge;
      const info = await b.commandApi.bootstrap();
      b.stores.job.getState().newJob(info.presets.presets[0].preset, { w_mm: 1219.2, l_mm: 2438.4, label: null });
      b.answerPageDialogs([{ accept: true, units: 'mm', all: false }]);
      await b.jobActions.importDrawings([path]);
      await b.jobActions.arrangeJob();
      b.answerPageDialogs([true]);
      await b.outputActions.sendJobToTable();
      return {
        history: (await b.commandApi.listStock()).history.length,
        stray: b.strayDialogs.splice(0),
        toasts: b.stores.toasts.getState().toasts.map((t) => `${t.title}: ${t.detail ?? ''}`),
      };
    }, drawing);
    expect(outcome, outcome.toasts.join('\n')).toMatchObject({ history: 1, stray: [] });
    expect(readdirSync(seeded.table).length).toBeGreaterThan(0);
  });
});
