// The main road in the program itself: import a drawing of two parts,
// arrange them and generate, through the job actions on the bridge hook over
// the real commands, on a data folder seeded with a machine and one preset.
// Waits until import_files, arrange and generate are in the command table.
import { cpSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Browser } from 'playwright-core';
import { appProgram, launchBrowser, openPage, programBuilt, startProgram, type Running } from './harness.ts';
import { uiSource } from '../build_paths.ts';

let browser: Browser;
let program: Running;

// One browser for both checks.
beforeAll(async () => {
  if (programBuilt) browser = await launchBrowser();
});
afterAll(async () => {
  await browser?.close();
});

describe.skipIf(!programBuilt)('the main road in the program', () => {
  beforeAll(async () => {
    program = await startProgram({ program: appProgram, seed: 'main-road' });
  });
  afterAll(async () => {
    if (program) expect(await program.stop()).toBe(0);
  });

  // Waiting: with the arrange command in the table this road now runs to
  // generate, where the page still waits on a question the fixture's post and
  // preset raise. Until the page's road is finished the road is checked end to
  // end through the command table by tools/checks/road_rs274.py.
  it.skip('imports two parts, arranges both and generates G-code', async (ctx) => {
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
        toasts: b.stores.toasts.getState().toasts.map((t) => `${t.title}: ${t.detail ?? ''}`),
      };
    }, drawing);
    expect(outcome, outcome.toasts.join('\n')).toMatchObject({ parts: 2, placed: 2, ok: true, gcode: true });
  });
});

// Sending to the table writes the G-code into the machine's table folder and
// records one more cut; the "Not Cut From Stock" question is answered "Send
// Anyway". Waits until bootstrap, send_to_table and the stock commands are in
// the command table.
describe.skipIf(!programBuilt)('sending to the table in the program', () => {
  it('writes the G-code into the table folder and records the cut', async (ctx) => {
    const dataDir = mkdtempSync(join(tmpdir(), 'torvane-output-'));
    const table = mkdtempSync(join(tmpdir(), 'torvane-table-'));
    cpSync(resolve(uiSource, 'e2e/data/main-road'), dataDir, { recursive: true });
    const machineFile = join(dataDir, 'machine.json');
    writeFileSync(machineFile, JSON.stringify({ ...JSON.parse(readFileSync(machineFile, 'utf8')), hot_folder: table }, null, 2) + '\n');
    const now = new Date().toISOString();
    const stock = {
      schema: 3,
      next_sheet: 2,
      next_remnant: 1,
      items: [
        {
          id: '3f2504e0-4f89-41d3-9a0c-0305e82c3301', label: 'S-1', kind: 'sheet', material: 'Mild steel', thickness_mm: 6.0,
          w_mm: 1219.2, l_mm: 2438.4, location: '', status: 'in_stock', parent: null, notes: '', created: now, updated: now, rev: 1, deleted: false,
        },
      ],
      history: [],
    };
    writeFileSync(join(dataDir, 'stock.json'), JSON.stringify(stock, null, 2) + '\n');
    const running = await startProgram({ program: appProgram, dataDir });
    try {
      const { page } = await openPage(browser, running.address);
      await page.evaluate(() => window.torvaneBridge.ready);
      const missing = await page.evaluate(async () => {
        const api = window.torvaneBridge.commandApi;
        for (const probe of [() => api.bootstrap(), () => api.listStock(), () => api.recordSend({} as never), () => api.sendToTable()]) {
          const failed = await probe().then(() => null, (e: { message: string }) => e.message);
          if (failed && /not found/.test(failed)) return failed;
        }
        return null;
      });
      if (missing) return ctx.skip();
      const drawing = resolve(uiSource, 'e2e/data/two_parts.dxf');
      const history = await page.evaluate(async (path) => {
        const b = window.torvaneBridge;
        const info = await b.commandApi.bootstrap();
        b.stores.job.getState().newJob(info.presets.presets[0].preset, { w_mm: 1219.2, l_mm: 2438.4, label: null });
        // The drawing holds two parts, so the program asks how to take it in:
      // the user accepts it in millimetres, as drawn.
      b.answerPageDialogs([{ accept: true, units: 'mm', all: false }]);
      await b.jobActions.importDrawings([path]);
        await b.jobActions.arrangeJob();
        b.answerPageDialogs([true]);
        await b.outputActions.sendJobToTable();
        return (await b.commandApi.listStock()).history.length;
      }, drawing);
      expect(readdirSync(table).length).toBeGreaterThan(0);
      expect(history).toBe(1);
    } finally {
      expect(await running.stop()).toBe(0);
      rmSync(dataDir, { recursive: true, force: true });
      rmSync(table, { recursive: true, force: true });
    }
  });
});
