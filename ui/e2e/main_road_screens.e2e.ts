// The main road through the program's own screens, clicked and typed as a
// user would, at both window sizes: a new job, two drawings added (one asks
// for its units), the sheet and process picked and arranged, a copy turned
// and a hole of the plate set to Mark in the part editor, generated and
// played in Preview, sent to the table, saved, closed and opened again from
// the recent list. The hook only reads the page's state and answers the
// program's native dialogs. Each step ends with a screenshot under
// build/ui-artifacts/main-road/ and an axe run of its screen. The native side
// is checked as well: the G-code in the table folder passes the program's own
// check and rs274 (where installed), the stock file holds the cut, and the
// saved job reads back as it was.
import { spawnSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Browser, Page } from 'playwright-core';
import type { ArrangeResult, Inventory, JobDoc, OpenedJob, PartInfo } from '../app/forms';
import { appProgram, artifactsDir, launchBrowser, openPage, programBuilt, queueDialogAnswers, seedDataFolder, startProgram, type Running, type SeededFolder } from './harness.ts';
import { doubleClickCopy, rightClickCopy } from './sheet_points.ts';
import { runAxe, sizes } from './tour.ts';
import { buildRoot, uiSource } from '../build_paths.ts';

const plateDrawing = resolve(uiSource, 'e2e/data/plate.dxf');
const bracketDrawing = resolve(uiSource, 'e2e/data/bracket.dxf');
const shotsDir = join(artifactsDir, 'main-road');
const devTool = join(buildRoot, 'tools', 'torvane-dev');

let browser: Browser;
beforeAll(async () => {
  if (!programBuilt) return;
  // Shots of an earlier run, a failed step's among them, go first.
  rmSync(shotsDir, { recursive: true, force: true });
  mkdirSync(shotsDir, { recursive: true });
  browser = await launchBrowser();
});
afterAll(async () => {
  await browser?.close();
});

/** What the page shows as its answer: the open dialogs and the toasts, for a failing step's report. */
async function shownMessages(page: Page): Promise<string> {
  const texts = await page
    .locator('[role="dialog"], [role="alertdialog"], .toast')
    .allInnerTexts()
    .catch(() => []);
  return texts.map((t) => t.replace(/\s+/g, ' ').trim()).filter((t) => t !== '').join(' | ') || '(nothing)';
}

/**
 * The page's calls to the program as the test reads them off the wire (the
 * hook carries its own copies of the stores, not the page's): the parts the
 * program answered, newest last, and each call's arguments and answer.
 */
class Traffic {
  readonly calls: { name: string; args: Record<string, unknown>; answer: unknown }[] = [];
  readonly parts = new Map<string, PartInfo>();
  private pending: Promise<void>[] = [];

  constructor(page: Page) {
    page.on('requestfinished', (request) => {
      const name = /\/invoke\/([^/?]+)$/.exec(new URL(request.url()).pathname)?.[1];
      if (!name) return;
      this.pending.push(
        (async () => {
          const response = await request.response();
          if (response?.status() !== 200) return;
          const text = await response.text();
          const answer: unknown = text === '' ? null : JSON.parse(text);
          this.calls.push({ name, args: (request.postDataJSON() ?? {}) as Record<string, unknown>, answer });
          this.note(answer);
        })(),
      );
    });
  }

  private note(value: unknown): void {
    if (Array.isArray(value)) value.forEach((v) => this.note(v));
    else if (value && typeof value === 'object') {
      const o = value as Record<string, unknown>;
      if (typeof o.id === 'string' && Array.isArray(o.hole_ids) && typeof o.w_mm === 'number') this.parts.set(o.id, o as unknown as PartInfo);
      else if (Array.isArray(o.parts)) this.note(o.parts);
    }
  }

  /** The last call of the name, once every answer so far is read. */
  async last(name: string) {
    await Promise.all(this.pending);
    const call = this.calls.findLast((c) => c.name === name);
    if (!call) throw new Error(`The page made no ${name} call.`);
    return call;
  }

  async part(name: string): Promise<PartInfo> {
    await Promise.all(this.pending);
    const part = [...this.parts.values()].find((p) => p.name === name);
    if (!part) throw new Error(`The program answered no part named ${name}.`);
    return part;
  }
}

/** The copies as the last arrange placed them: each copy's part and placement. */
async function arranged(traffic: Traffic) {
  const call = await traffic.last('arrange');
  const req = call.args.req as { sheet: { w_mm: number; l_mm: number }; instances: { id: string; part_id: string }[] };
  const placements = new Map((call.answer as ArrangeResult).placements);
  return { sheet: req.sheet, copies: req.instances.map((i) => ({ id: i.id, part_id: i.part_id, placed: placements.get(i.id) ?? null })) };
}

/** rs274 of LinuxCNC where installed, run as the program's G-code checks run it. */
function findRs274(): string | null {
  const found = spawnSync('sh', ['-c', 'command -v rs274'], { encoding: 'utf8' });
  return found.status === 0 ? found.stdout.trim() : null;
}

// The larger window's road runs on a LinuxCNC controller, so that rs274 judges the program it sends.
const roads = sizes.map((size, n) => ({ ...size, controller: n === sizes.length - 1 ? 'LinuxCNC' : 'Mach3' }));

describe.skipIf(!programBuilt).each(roads)('the main road on the screens at $width x $height on $controller', (size) => {
  const tag = `${size.width}x${size.height}`;
  let seeded: SeededFolder;
  let program: Running;
  let page: Page;
  let jobs: string;
  let traffic: Traffic;
  let turnedCopy: { id: string; rotation_deg: number };
  let step = 0;

  beforeAll(async () => {
    seeded = seedDataFolder({ linuxcnc: size.controller === 'LinuxCNC' });
    jobs = mkdtempSync(join(tmpdir(), 'torvane-road-jobs-'));
    program = await startProgram({ program: appProgram, dataDir: seeded.dataDir });
    ({ page } = await openPage(browser, program.address, { viewport: { width: size.width, height: size.height } }));
    traffic = new Traffic(page);
    await page.evaluate(() => window.torvaneBridge.ready);
  });
  afterAll(async () => {
    await page?.context().close();
    if (program) expect(await program.stop()).toBe(0);
    seeded?.remove();
    if (jobs) rmSync(jobs, { recursive: true, force: true });
  });

  /**
   * One step of the road: a failure carries what the page shows (its dialogs
   * and toasts); a finished step leaves its screenshot, and its screen passes
   * axe with no serious or critical finding (contrast of the fixed token
   * colours reported only, as on the tour's workspace stops).
   */
  async function roadStep(name: string, body: () => Promise<void>): Promise<void> {
    step += 1;
    const base = join(shotsDir, `${String(step).padStart(2, '0')}-${name}-${tag}`);
    try {
      await body();
    } catch (e) {
      const message = e instanceof Error ? e.message : String(e);
      await page.screenshot({ path: `${base}-failed.png` }).catch(() => undefined);
      throw new Error(`Step ${name} failed: ${message}\nThe page shows: ${await shownMessages(page)}`, { cause: e });
    }
    await page.screenshot({ path: `${base}.png`, animations: 'disabled' });
    const found = await runAxe(page, `${base}-axe.json`, true);
    expect(found.blocking, `axe on step ${name}`).toEqual([]);
  }

  const parts = () => page.getByRole('complementary', { name: 'Parts and sheet' });
  const sidebar = () => page.getByRole('complementary', { name: 'Job setup' });
  const toast = (title: string) => page.locator('.toast').filter({ has: page.locator('.toast__title', { hasText: new RegExp(`^${title}$`) }) });
  const sheetReady = () => page.locator('.canvas-host[data-ready="true"]').waitFor();

  it('starts a new job from the start screen', () =>
    roadStep('new-job', async () => {
      await page.getByRole('button', { name: 'New Job' }).click();
      await sheetReady();
      await parts().getByText('No parts yet.').waitFor();
    }));

  it('adds both drawings, answering the units question with millimetres', () =>
    roadStep('add-parts', async () => {
      await queueDialogAnswers(page, [[plateDrawing, bracketDrawing]]);
      await parts().getByRole('button', { name: 'Add Parts' }).click();
      const question = page.getByRole('dialog', { name: 'Which units?' });
      await question.getByText('bracket.dxf').waitFor();
      await question.getByRole('radio', { name: 'Millimeters' }).click();
      expect(await question.getByRole('radio', { name: 'Millimeters' }).getAttribute('aria-checked')).toBe('true');
      await question.getByRole('button', { name: 'Import', exact: true }).click();
      await question.waitFor({ state: 'detached' });
      await expect.poll(() => parts().locator('.part-row').count()).toBe(2);
      // The bracket read in millimetres: its drawn size.
      const bracket = await traffic.part('bracket');
      expect([bracket.w_mm, bracket.h_mm]).toEqual([120, 90]);
      const plate = await traffic.part('plate');
      expect([plate.w_mm, plate.h_mm, plate.hole_count]).toEqual([200, 100, 3]);
    }));

  it('picks the stock size and the process and arranges', () =>
    roadStep('arrange', async () => {
      await sidebar().getByRole('combobox', { name: 'Sheet size' }).click();
      await page.getByRole('option', { name: /^48 x 96 in/ }).click();
      await sidebar().getByRole('combobox', { name: 'Process' }).click();
      await page.getByRole('option', { name: /^Mild 6/ }).click();
      await sidebar().getByText(/Usable Area 47.213 x 95.213 in/).waitFor();
      await sidebar().getByRole('button', { name: 'Arrange', exact: true }).click();
      await expect.poll(() => parts().locator('.part-row__placed').allTextContents(), { timeout: 60_000 }).toEqual(['1 of 1 placed', '1 of 1 placed']);
      await parts().getByText('2 of 2 on the sheet').waitFor();
      await sheetReady();
    }));

  it('turns the plate with the toolbar and sets one of its holes to Mark', () =>
    roadStep('edit', async () => {
      const plate = await traffic.part('plate');
      const { sheet, copies } = await arranged(traffic);
      // The plate is turned half round in two quarter turns: its outline and
      // holes are symmetric, so it keeps its place on the sheet, clear of the
      // bracket and of the edges, and the job still generates.
      const turned = copies.find((c) => c.part_id === plate.id && c.placed)!;
      await rightClickCopy(page, plate, turned.placed!, sheet);
      await page.keyboard.press('Escape');
      await page.getByRole('menu', { name: 'Part' }).waitFor({ state: 'hidden' });
      const angle = page.getByRole('textbox', { name: 'Angle of the selected parts' });
      const before = await angle.inputValue();
      await page.getByRole('button', { name: 'Rotate 90° Left' }).click();
      await expect.poll(() => angle.inputValue()).not.toBe(before);
      const quarter = await angle.inputValue();
      await page.getByRole('button', { name: 'Rotate 90° Left' }).click();
      await expect.poll(() => angle.inputValue()).not.toBe(quarter);
      turnedCopy = { id: turned.id, rotation_deg: turned.placed!.rotation_deg };

      await doubleClickCopy(page, plate, { ...turned.placed!, rotation_deg: (turned.placed!.rotation_deg + 180) % 360 }, sheet);
      const editor = page.getByRole('dialog', { name: `Edit ${plate.name}` });
      await editor.getByRole('button', { name: /^Hole 1,/ }).click();
      await editor.getByRole('button', { name: 'Mark', exact: true }).click();
      await editor.getByRole('button', { name: 'Save', exact: true }).click();
      await editor.waitFor({ state: 'detached' });
      const edited = (await traffic.last('edit_part')).answer as PartInfo;
      expect({ name: edited.name, holes: edited.hole_count }).toEqual({ name: plate.name, holes: plate.hole_count - 1 });
      expect(edited.marks).toHaveLength(plate.marks.length + 1);
    }));

  it('generates, shows the figures in Preview, and plays and pauses the program', () =>
    roadStep('preview', async () => {
      await page.getByRole('button', { name: 'Generate' }).click();
      await page.locator('[aria-current="page"]', { hasText: 'Preview' }).waitFor();
      const figures = page.getByRole('region', { name: 'Toolpath' });
      await figures.getByText('Estimated Time').waitFor();
      await figures.getByText('Pierces').waitFor();
      // The program generated holds the toolbar's turn.
      const generated = (await traffic.last('generate')).args.req as { instances: { id: string; placed: { rotation_deg: number } | null }[] };
      expect(generated.instances.find((i) => i.id === turnedCopy.id)!.placed!.rotation_deg).toBeCloseTo((turnedCopy.rotation_deg + 180) % 360, 9);

      // At real speed the readout moves on from the start by whole seconds as the program plays.
      await page.getByRole('combobox', { name: 'Playback speed' }).click();
      await page.getByRole('option', { name: '1×' }).click();
      const readout = page.locator('.scrubber__readout');
      await page.getByRole('button', { name: 'Play', exact: true }).click();
      await expect.poll(() => readout.textContent(), { timeout: 30_000 }).toMatch(/^0:0[1-9] \//);
      await page.getByRole('button', { name: 'Pause', exact: true }).click();
      await page.getByRole('button', { name: 'Play', exact: true }).waitFor();
    }));

  it('sends the G-code to the table and records the cut', () =>
    roadStep('send', async () => {
      await page.getByRole('button', { name: 'Send to Table' }).click();
      const question = page.getByRole('dialog', { name: 'Not Cut From Stock' });
      await question.getByRole('button', { name: 'Send Anyway' }).click();
      await toast('Recorded as Cut').waitFor();

      const files = readdirSync(seeded.table);
      expect(files).toHaveLength(1);
      const gcode = join(seeded.table, files[0]);
      const check = spawnSync(devTool, ['check-gcode', gcode, '--machine', join(seeded.dataDir, 'machine.json')], { encoding: 'utf8' });
      expect(check.status, `${check.stdout}\n${check.stderr}`).toBe(0);
      // rs274 reads LinuxCNC's dialect only: it judges the file where the
      // machine's controller is LinuxCNC. This machine's controller probes with
      // Mach3's G31, which LinuxCNC does not have (its probe is G38.2).
      const machine = JSON.parse(readFileSync(join(seeded.dataDir, 'machine.json'), 'utf8')) as { controller: string };
      const rs274 = /linuxcnc/i.test(machine.controller) ? findRs274() : null;
      // CI must judge the LinuxCNC road's program: there a missing rs274 fails.
      if (/linuxcnc/i.test(machine.controller) && process.env.CI === 'true') expect(rs274, 'rs274 is not installed').not.toBeNull();
      if (rs274) {
        const home = mkdtempSync(join(tmpdir(), 'torvane-rs274-'));
        try {
          const root = resolve(uiSource, '..');
          const run = spawnSync(
            rs274,
            ['-i', join(root, 'tools/rs274/test.ini'), '-t', join(root, 'tools/rs274/tool.tbl'), '-g', gcode, join(home, 'canon.txt')],
            { stdio: ['ignore', 'pipe', 'pipe'], encoding: 'utf8', env: { ...process.env, HOME: home }, timeout: 60_000 },
          );
          const errors = run.stderr.split('\n').filter((l) => /error/i.test(l));
          expect({ status: run.status, errors }, run.stderr).toEqual({ status: 0, errors: [] });
        } finally {
          rmSync(home, { recursive: true, force: true });
        }
      }
      const stock = JSON.parse(readFileSync(join(seeded.dataDir, 'stock.json'), 'utf8')) as Inventory;
      expect(stock.history).toHaveLength(1);
    }));

  it('saves the job, closes it and opens it again from the recent list', () =>
    roadStep('reopen', async () => {
      const path = join(jobs, 'road.torvane');
      await queueDialogAnswers(page, [path]);
      await page.getByRole('button', { name: 'Torvane menu' }).click();
      await page.getByRole('menuitem', { name: /^Save\s*(Ctrl\+S|⌘S)$/ }).click();
      await toast('Saved').waitFor();
      const saved = (await traffic.last('save_job')).args.doc as JobDoc;
      const known = new Map(traffic.parts);

      await page.getByRole('button', { name: 'Torvane menu' }).click();
      await page.getByRole('menuitem', { name: 'Close Job' }).click();
      const row = page.locator('.recent-row').first();
      await row.waitFor();
      await row.locator('.recent-row__open').click();
      await sheetReady();
      await expect.poll(() => parts().locator('.part-row').count()).toBe(2);

      const read = await page.evaluate((p) => window.torvaneBridge.plain(window.torvaneBridge.commandApi.openJob(p)), path);
      expectSameJob(read, saved, known);
    }));
});

/** The reopened job holds the saved one's parts, its placements within 1e-9 mm, and the plate's hole as a mark. */
function expectSameJob(read: OpenedJob, saved: JobDoc, parts: Map<string, PartInfo>): void {
  expect(read.doc.part_ids).toEqual(saved.part_ids);
  expect(read.doc.instances.map((i) => [i.id, i.part_id])).toEqual(saved.instances.map((i) => [i.id, i.part_id]));
  expect(read.doc.instances.filter((i) => i.placed)).toHaveLength(2);
  read.doc.instances.forEach((copy, n) => {
    const want = saved.instances[n].placed!;
    expect(copy.placed).toMatchObject({ rotation_deg: want.rotation_deg, mirrored: want.mirrored, sheet: want.sheet });
    expect(Math.abs(copy.placed!.x_mm - want.x_mm)).toBeLessThan(1e-9);
    expect(Math.abs(copy.placed!.y_mm - want.y_mm)).toBeLessThan(1e-9);
  });
  for (const part of read.parts) {
    const was = parts.get(part.id)!;
    expect(part).toMatchObject({ name: was.name, hole_count: was.hole_count, hole_ids: was.hole_ids });
    expect(part.marks).toEqual(was.marks);
  }
  const plate = read.parts.find((p) => p.name === 'plate')!;
  expect(plate.marks).toHaveLength(1);
}
