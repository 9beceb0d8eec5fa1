// The sheet view on chromium's WebGL, over the page's own stores on the
// sheet-view test page: store changes, then the scene's state, hit test and
// render counter; the failure report without WebGL; strict-mode remounts.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { chromium, type Browser, type Page } from 'playwright-core';
import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { uiSource } from '../build_paths.ts';
import { appProgram, launchBrowser, openPage, openStandInPage, programBuilt, startProgram } from './harness.ts';
import { animationFrames } from './sheet_frames.ts';
import { StandIn } from './stand_in.ts';

const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));
let browser: Browser;
let server: StandIn;

beforeAll(async () => {
  server = await new StandIn().start();
  server.command('report_ui_error', () => null);
  browser = await launchBrowser();
});
afterAll(async () => {
  await browser?.close();
  await server?.close();
});

async function sheetView(query = '', viewport = { width: 1280, height: 720 }, on: Browser = browser): Promise<Page> {
  const { page } = await openStandInPage(on, server, `/test-pages/sheet_view.html${query}`, { viewport });
  await page.waitForFunction(() => window.torvaneSheetTest?.ready());
  return page;
}

const state = (page: Page) => page.evaluate(() => window.torvaneSheetTest.state());
const frames = (page: Page, n: number) => animationFrames(page, n);

describe('the sheet scene', () => {
  it('shows the default sheet and the pick-a-sheet hint without a job sheet, and a labelled tray when nothing is unplaced', async () => {
    const page = await sheetView('?empty');
    await page.evaluate(() => {
      const t = window.torvaneSheetTest;
      t.seed({ sheet: null, parts: [t.part('p', 100, 50)], instances: [{ id: 'c', part_id: 'p', placed: { x_mm: 200, y_mm: 200, rotation_deg: 0, mirrored: false, sheet: 0 }, locked: false, mirrored: false }] });
    });
    const s = await state(page);
    // The machine's first stock size, without a label.
    expect(s.sheet).toEqual({ w_mm: 1219.2, l_mm: 2438.4, label: null });
    expect(s.hint).toBe('Pick the sheet you are cutting from.');
    expect(s.trayShown).toBe(true);
    expect(s.trayLabel).toBe('Unplaced Parts');
    expect(s.tray!.maxX - s.tray!.minX).toBeGreaterThanOrEqual(200);
    await page.evaluate(() => window.torvaneSheetTest.seed({ sheet: { w_mm: 1000, l_mm: 500, label: null }, parts: [], instances: [] }));
    expect((await state(page)).hint).toBe('Drop DXF, SVG or PLT files here, or click Add Parts.');
    await page.close();
  });

  it('leaves out a grid level under 7 px, draws no margin without room, refits on a margin change but not on a label change', async () => {
    const page = await sheetView();
    let s = await state(page);
    const fitted = s.camera;
    // At 1 px/mm both levels are over 7 px; at 0.6 px/mm 10 mm is under, 100 mm still over.
    const grids = await page.evaluate(() => {
      const t = window.torvaneSheetTest;
      return [1, 0.6].map((zoom) => {
        t.zoomAt(640, 360, zoom / t.state().camera.zoom);
        t.rebuildNow();
        return t.state().grid;
      });
    });
    expect(grids).toEqual([[10, 100], [100]]);
    const zoomed = (await state(page)).camera;
    await page.evaluate(() => { const job = window.torvaneSheetTest.stores.job.getState(); job.setSheet({ ...job.doc.sheet!, label: 'Plate B' }); });
    expect((await state(page)).camera).toEqual(zoomed);
    await page.evaluate(() => { const job = window.torvaneSheetTest.stores.job.getState(); job.setPreset({ ...job.doc.preset!, edge_margin_mm: 600 }); });
    s = await state(page);
    expect(s.marginShown).toBe(false);
    expect(s.camera).toEqual(fitted);
    await page.evaluate(() => { const job = window.torvaneSheetTest.stores.job.getState(); job.setPreset({ ...job.doc.preset!, edge_margin_mm: 20 }); });
    expect((await state(page)).marginShown).toBe(true);
    await page.close();
  });

  it('shows the earlier cuts on sheet 1 only', async () => {
    const page = await sheetView();
    await page.evaluate(() => window.torvaneSheetTest.stores.job.getState().setSheet({ w_mm: 1000, l_mm: 500, label: null, cut: [[0, 0, 100, 0, 100, 100, 0, 100]] }));
    expect((await state(page)).sheet!.cut).toHaveLength(1);
    await page.evaluate(() => window.torvaneSheetTest.stores.view.getState().setSheet(1));
    expect((await state(page)).sheet!.cut).toBeUndefined();
    await page.close();
  });

  it('moves the drawing by half the growth of the window, hits a part through its hole, and lets a small copy over a large one win', async () => {
    const page = await sheetView();
    const before = (await state(page)).camera;
    await page.setViewportSize({ width: 1480, height: 720 });
    await page.waitForFunction((x) => window.torvaneSheetTest.state().camera.x !== x, before.x);
    const after = (await state(page)).camera;
    expect(after.x - before.x).toBeCloseTo(100, 6);
    expect(after.zoom).toBe(before.zoom);
    // The fixture part's hole is the triangle (0,0) (1,0) (1,1) about its centre (300, 250).
    expect(await page.evaluate(() => window.torvaneSheetTest.hit({ x: 300.7, y: 250.2 }))).toBe('big-1');
    expect(await page.evaluate(() => window.torvaneSheetTest.hit({ x: 350, y: 250 }))).toBe('small-1');
    expect(await page.evaluate(() => window.torvaneSheetTest.hit({ x: 900, y: 450 }))).toBeNull();
    await page.close();
  });

  it('leaves the copies off the canvas out of the frame, and draws them again when they come back', async () => {
    const page = await sheetView();
    await page.evaluate(() => {
      const t = window.torvaneSheetTest;
      const at = (x: number, y: number) => ({ x_mm: x, y_mm: y, rotation_deg: 0, mirrored: false, sheet: 0 });
      t.seed({
        sheet: { w_mm: 1000, l_mm: 500, label: null },
        parts: [t.part('small', 40, 30)],
        instances: [
          { id: 'near', part_id: 'small', placed: at(100, 100), locked: false, mirrored: false },
          { id: 'far', part_id: 'small', placed: at(900, 400), locked: true, mirrored: false },
        ],
      });
    });
    await frames(page, 3);
    expect((await page.evaluate(() => window.torvaneSheetTest.drawn())).sort()).toEqual(['far', 'near']);
    const near = await page.evaluate(() => window.torvaneSheetTest.toScreen({ x: 100, y: 100 }));
    await page.evaluate((p) => window.torvaneSheetTest.zoomAt(p.x, p.y, 8), near);
    await frames(page, 3);
    expect(await page.evaluate(() => window.torvaneSheetTest.drawn())).toEqual(['near']);
    // Off the canvas it still answers the hit test.
    expect(await page.evaluate(() => window.torvaneSheetTest.hit({ x: 900, y: 400 }))).toBe('far');
    await page.evaluate((p) => window.torvaneSheetTest.zoomAt(p.x, p.y, 1 / 8), near);
    await frames(page, 3);
    expect((await page.evaluate(() => window.torvaneSheetTest.drawn())).sort()).toEqual(['far', 'near']);
    await page.close();
  });

  it('hides the tray, dims every part, hides hatches and badges and shows the toolpath in preview', async () => {
    const page = await sheetView();
    await page.evaluate(() => {
      const t = window.torvaneSheetTest;
      t.stores.view.getState().select(['big-1']);
      t.stores.conflicts.setState({ conflicts: [{ instance_id: 'big-1', other_id: 'small-1', kind: 'Overlap', at: { x: 350, y: 250 }, gap_mm: 0 }] });
      const rev = t.stores.job.getState().revision;
      t.stores.result.getState().setResult(
        {
          sheets: [
            {
              toolpath: { ops: [{ Rapid: { to: { x: 10, y: 10 } } }, { Cut: { seg: { Line: { to: { x: 50, y: 10 } } }, feed_mm_min: 1000, kind: 'Profile' } }], stats: { pierces: 0, cut_len_mm: 40, rapid_len_mm: 14, est_time_s: 3 } },
              op_seconds: [1, 2],
              utilization: 0.5, placed: 2, offcuts: [], offcuts_cut: false, rest: null, rest_looked: false, gcode_ready: true, file_name: 'a.nc', line_count: 10, issues: [], blocked: false, bevel_traces: [],
            },
          ],
          file_name: 'a', hot_folder: null, cost: null,
        },
        rev,
      );
    });
    const views = async () => (await state(page)).views.sort((a, b) => a.id.localeCompare(b.id));
    expect(await views()).toEqual([
      { id: 'big-1', look: 'selected', hatch: true, badge: null },
      { id: 'small-1', look: 'normal', hatch: true, badge: 1 },
    ]);
    let s = await state(page);
    expect(s.toolpathShown).toBe(false);
    await page.evaluate(() => window.torvaneSheetTest.stores.view.getState().setTab('preview'));
    s = await state(page);
    expect(s.trayShown).toBe(false);
    expect((await views()).map((v) => [v.look, v.hatch, v.badge])).toEqual([
      ['dim', false, null],
      ['dim', false, 0],
    ]);
    expect(s.toolpathShown).toBe(true);
    expect(s.toolpathSteps).toBe(2);
    await page.close();
  });

  it('renders nothing while idle and exactly once for one selection change', async () => {
    const page = await sheetView();
    await frames(page, 10);
    const idle = await page.evaluate(() => window.__torvaneRenders);
    await frames(page, 60);
    expect(await page.evaluate(() => window.__torvaneRenders)).toBe(idle);
    await page.evaluate(() => window.torvaneSheetTest.stores.view.getState().select(['small-1']));
    await frames(page, 10);
    expect(await page.evaluate(() => window.__torvaneRenders)).toBe(idle + 1);
    await page.close();
  });

  it('loads the view and its renderer in a chunk of their own at the first mount, holding the place meanwhile', async () => {
    const { page } = await openStandInPage(browser, server, '/test-pages/sheet_view.html', {
      viewport: { width: 800, height: 600 },
      before: async (p) => {
        // The chunk that brings the renderer comes late, so the page is seen without it.
        await p.route('**/test-pages/assets/*.js', async (route) => {
          const res = await route.fetch();
          const body = await res.text();
          if (/WebGL/.test(body)) await sleep(700);
          await route.fulfill({ response: res, body });
        });
      },
    });
    const scripts = new Map<string, string>();
    page.on('response', async (r) => {
      if (r.url().endsWith('.js')) scripts.set(new URL(r.url()).pathname, await r.text().catch(() => ''));
    });
    const entry = await page.evaluate(() => new URL((document.querySelector('script[type=module]') as HTMLScriptElement).src).pathname);
    await page.waitForSelector('.canvas-host[data-ready=false]');
    expect(await page.evaluate(() => document.querySelectorAll('canvas').length)).toBe(0);
    await page.waitForFunction(() => window.torvaneSheetTest.ready());
    const withRenderer = [...scripts].filter(([, body]) => /WebGL/.test(body)).map(([path]) => path);
    expect(withRenderer.length).toBeGreaterThan(0);
    expect(withRenderer).not.toContain(entry);
    await page.close();
  });

  it('keeps one canvas and one scene over 20 strict-mode mounts and unmounts', async () => {
    const page = await sheetView();
    const warnings: string[] = [];
    page.on('console', (m) => {
      if (/WebGL/i.test(m.text())) warnings.push(m.text());
    });
    for (let k = 0; k < 20; k++) {
      await page.evaluate(() => {
        window.torvaneSheetTest.unmount();
        window.torvaneSheetTest.mount();
      });
    }
    await page.waitForFunction(() => window.torvaneSheetTest.ready());
    await frames(page, 5);
    expect(await page.evaluate(async () => [window.torvaneSheetTest.canvases(), await window.torvaneSheetTest.liveScenes()])).toEqual([1, 1]);
    expect(warnings.filter((w) => /too many|context lost/i.test(w))).toEqual([]);
    await page.close();
  });
});

describe('without WebGL', () => {
  it('shows the failure paragraph and reports the failure to the native side', async () => {
    const options = JSON.parse(readFileSync(resolve(uiSource, '../tools/browser/chromium.json'), 'utf8'));
    const noGl = await chromium.launch({ ...options, args: [...options.args, '--disable-software-rasterizer', '--use-gl=disabled'] });
    try {
      const reports: unknown[] = [];
      const { page } = await openStandInPage(noGl, server, '/test-pages/sheet_view.html', {
        before: (p) =>
          void p.on('request', (r) => {
            if (r.method() === 'POST' && new URL(r.url()).pathname === '/invoke/report_ui_error') reports.push(r.postDataJSON());
          }),
      });
      const failed = page.locator('.canvas-host .canvas-failed');
      await failed.waitFor();
      expect(await failed.textContent()).toMatch(/^The canvas couldn't start \(.+\)\. Update your graphics driver, then restart Torvane\.$/);
      await expect.poll(() => reports.length).toBe(1);
      expect(reports[0]).toEqual({ message: expect.stringMatching(/^Canvas failed to start: .+/) });
    } finally {
      await noGl.close();
    }
  });

  it.skipIf(!programBuilt)('lands in the real program\'s day log as a WARN event with target "ui"', async () => {
    const program = await startProgram({ program: appProgram });
    try {
      const { page } = await openPage(browser, program.address);
      await page.waitForSelector('#root > *');
      // The program's own page mounts no sheet view yet: the report goes out as the view sends it.
      const sent = await page.evaluate(
        (m) =>
          window.torvaneBridge.commandApi.reportUiError(m).then(
            () => 'sent',
            (e: { message?: string }) => String(e?.message ?? e),
          ),
        `Canvas failed to start: ${failureProbe}`,
      );
      expect(sent).toBe('sent');
      // The log is written by its own thread: the diagnostics' recent lines show it once written.
      const logged = () =>
        page.evaluate(async () => String(await window.torvaneBridge.plain(window.torvaneBridge.commandApi.diagnostics())));
      await expect.poll(async () => (await logged()).split('\n').some((l) => / WARN ui: Canvas failed to start: no WebGL here$/.test(l))).toBe(true);
    } finally {
      expect(await program.stop()).toBe(0);
    }
  });
});

const failureProbe = 'no WebGL here';
