// The workspace in chromium. In the program itself: a job made and saved
// through the bridge hook (a drawing of two parts, arranged) is opened from
// its recent row as a user would, and then used through the workspace's own
// controls: the part menu on a right click, the toolbar's rotate with one
// undo step, Generate, Send to Table into the table folder, and a rename
// saved from the brand menu, read back from the file. A new job is prepared
// in the side panels as a user would, from Add Parts to a finished Arrange.
// On a data folder with a sheet in stock, the job is taken onto that sheet
// from the sheet picker's "From Stock…" with a real stock search, and marked
// as cut. On the stand-in: files handed over by a second start open when the
// shell says so.
import { mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync, cpSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Browser, Page } from 'playwright-core';
import type { OpenedJob, PartInfo } from '../app/forms';
import { doubleClickCopy, rightClickCopy } from './sheet_points.ts';
import { fitRect, sheetToScreen } from '../canvas/camera';
import {
  appProgram,
  launchBrowser,
  openPage,
  programBuilt,
  queueDialogAnswers,
  seedDataFolder,
  startProgram,
  type Running,
  type SeededFolder,
} from './harness.ts';
import { StandIn } from './stand_in.ts';
import { uiSource } from '../build_paths.ts';
import { bootstrap } from '../app/tests/boot_fixtures.ts';

const drawing = resolve(uiSource, 'e2e/data/two_parts.dxf');
const openedJob = JSON.parse(readFileSync(resolve(uiSource, '../app/tests/data/forms/answers/opened_job.json'), 'utf8')) as OpenedJob;
let browser: Browser;

beforeAll(async () => {
  browser = await launchBrowser();
});
afterAll(async () => {
  await browser?.close();
});

describe.skipIf(!programBuilt)('the workspace in the program', () => {
  let program: Running;
  let dataDir: string;
  let table: string;
  let jobs: string;

  beforeAll(async () => {
    dataDir = mkdtempSync(join(tmpdir(), 'torvane-workspace-'));
    table = mkdtempSync(join(tmpdir(), 'torvane-table-'));
    jobs = mkdtempSync(join(tmpdir(), 'torvane-jobs-'));
    cpSync(resolve(uiSource, 'e2e/data/main-road'), dataDir, { recursive: true });
    const machineFile = join(dataDir, 'machine.json');
    writeFileSync(machineFile, JSON.stringify({ ...JSON.parse(readFileSync(machineFile, 'utf8')), hot_folder: table }, null, 2) + '\n');
    program = await startProgram({ program: appProgram, dataDir });
  });
  afterAll(async () => {
    if (program) expect(await program.stop()).toBe(0);
    for (const dir of [dataDir, table, jobs]) if (dir) rmSync(dir, { recursive: true, force: true });
  });

  async function freshPage(): Promise<Page> {
    const { page } = await openPage(browser, program.address, { viewport: { width: 1366, height: 768 } });
    await page.evaluate(() => window.torvaneBridge.ready);
    return page;
  }

  /** Save in the brand menu, waiting for its toast and dismissing it. */
  async function saveFromBrandMenu(page: Page) {
    await page.getByRole('button', { name: 'Torvane menu' }).click();
    await page.getByRole('menuitem', { name: /^Save\s*(Ctrl\+S|⌘S)$/ }).click();
    const toast = page.locator('.toast').filter({ has: page.locator('.toast__title', { hasText: /^Saved$/ }) });
    await toast.waitFor();
    await toast.getByRole('button', { name: 'Dismiss' }).click();
    await toast.waitFor({ state: 'detached' });
  }

  const readBack = (page: Page, path: string) =>
    page.evaluate((p) => window.torvaneBridge.plain(window.torvaneBridge.commandApi.openJob(p)), path);

  /**
   * A job of the two-part drawing, made, arranged and saved under `name`
   * through the page's own actions in one page, then opened from its recent
   * row in a fresh page, as a user comes back to a saved job.
   */
  async function arrangedJob(name: string, file: string) {
    const maker = await freshPage();
    await queueDialogAnswers(maker, [join(jobs, file)]);
    const made = await maker.evaluate(
      async ([drawing, name]) => {
        const b = window.torvaneBridge;
        const info = await b.commandApi.bootstrap();
        b.stores.job.getState().newJob(info.presets.presets[0].preset, { w_mm: 1219.2, l_mm: 2438.4, label: null });
        // Two parts in one drawing: the program asks how to take it in; millimetres, as drawn.
        b.answerPageDialogs([{ accept: true, units: 'mm', all: false }]);
        await b.jobActions.importDrawings([drawing]);
        await b.jobActions.arrangeJob();
        b.stores.job.getState().rename(name);
        const saved = await b.jobFiles.saveJobFlow();
        const s = b.stores.job.getState();
        return {
          saved,
          doc: s.doc,
          parts: s.parts,
          version: info.app_version,
          units: info.machine!.display_units,
          stray: b.strayDialogs.splice(0),
          toasts: b.stores.toasts.getState().toasts.map((t) => `${t.title}: ${t.detail ?? ''}`),
        };
      },
      [drawing, name] as const,
    );
    expect(made, made.toasts.join('\n')).toMatchObject({ saved: true, stray: [] });
    await maker.context().close();
    const page = await freshPage();
    await page.locator('.recent-row', { hasText: name }).locator('.recent-row__open').click();
    await page.locator('.canvas-host[data-ready="true"]').waitFor();
    return { made, page };
  }

  it('opens a saved job from its recent row and works it through the workspace', async () => {
    const path = join(jobs, 'bracket-pair');
    const { made, page } = await arrangedJob('Bracket Pair', 'bracket-pair');
    expect(await page.getByTitle('Rename the job').textContent()).toContain('Bracket Pair');

    const copy = made.doc.instances.find((i) => i.placed)!;
    await rightClickCopy(page, made.parts[copy.part_id], copy.placed!, made.doc.sheet!);
    await page.keyboard.press('Escape');
    await page.getByRole('menu', { name: 'Part' }).waitFor({ state: 'hidden' });

    // The right click selected the copy: the toolbar turns it, which the
    // saved file shows, in one undo step, taken back before generating.
    const undo = page.getByRole('button', { name: 'Undo', exact: true });
    expect(await undo.isDisabled()).toBe(true);
    await page.getByRole('button', { name: 'Rotate 90° Left' }).click();
    await saveFromBrandMenu(page);
    let read = await readBack(page, `${path}.torvane`);
    const turned = read.doc.instances.find((i) => i.id === copy.id)!;
    expect(turned.placed!.rotation_deg).toBeCloseTo((copy.placed!.rotation_deg + 90) % 360, 9);
    await undo.click();
    expect(await undo.isDisabled()).toBe(true);

    await page.getByRole('button', { name: 'Generate' }).click();
    await page.locator('[aria-current="page"]', { hasText: 'Preview' }).waitFor();
    await page.getByRole('button', { name: 'Send to Table' }).click();
    await expect.poll(() => readdirSync(table).length, { timeout: 30_000 }).toBeGreaterThan(0);

    await page.getByTitle('Rename the job').click();
    await page.getByRole('textbox', { name: 'Job name' }).fill('Bracket Pair B');
    await page.keyboard.press('Enter');
    await saveFromBrandMenu(page);
    read = await readBack(page, `${path}.torvane`);
    expect(read.doc.name).toBe('Bracket Pair B');
    expect(read.doc.instances.find((i) => i.id === copy.id)!.placed!.rotation_deg).toBe(copy.placed!.rotation_deg);
    await page.context().close();
  });

  // The part editor on a double click: the plate's hole set to Mark and
  // saved goes to the program as edit_part, and the edited part is the one
  // the editor shows when it opens again.
  it('edits a part from a double click on its copy', async () => {
    const { made, page } = await arrangedJob('Plate Edit', 'plate-edit');
    const plate = Object.values(made.parts).find((p) => p.hole_count === 1)!;
    const copy = made.doc.instances.find((i) => i.part_id === plate.id && i.placed)!;
    await doubleClickCopy(page, plate, copy.placed!, made.doc.sheet!);
    const dialog = page.getByRole('dialog', { name: `Edit ${plate.name}` });
    await dialog.getByRole('button', { name: /^Hole 1,/ }).click();
    await dialog.getByRole('button', { name: 'Mark', exact: true }).click();
    const answered = page.waitForResponse((r) => r.url().endsWith('/invoke/edit_part'));
    await dialog.getByRole('button', { name: 'Save', exact: true }).click();
    const response = await answered;
    expect(response.status()).toBe(200);
    expect(response.request().postDataJSON()).toMatchObject({ id: plate.id, edit: { mark_holes: [plate.hole_ids[0]], holes: [] } });
    const edited = (await response.json()) as PartInfo;
    expect(edited).toMatchObject({ hole_count: 0, marks: [expect.any(Array)] });
    await dialog.waitFor({ state: 'detached' });

    await doubleClickCopy(page, edited, copy.placed!, made.doc.sheet!);
    const again = page.getByRole('dialog', { name: `Edit ${edited.name}` });
    expect(await again.getByRole('button', { name: /^Hole / }).count()).toBe(0);
    expect(await again.getByRole('button', { name: /^Mark Line 1 Mark$/ }).count()).toBe(1);
    await again.getByRole('button', { name: 'Cancel', exact: true }).click();
    await again.waitFor({ state: 'detached' });
    await page.context().close();
  });

  // The keys and the playback on an arranged job, opened as a user would:
  // Ctrl+Z takes back a toolbar turn, Ctrl+G generates and shows Preview, and
  // the playback bar plays and pauses.
  it('undoes a toolbar turn with Ctrl+Z, generates with Ctrl+G, and plays the program', async () => {
    const { made, page } = await arrangedJob('Playback Pair', 'playback-pair');
    const copy = made.doc.instances.find((i) => i.placed)!;
    await rightClickCopy(page, made.parts[copy.part_id], copy.placed!, made.doc.sheet!);
    await page.keyboard.press('Escape');
    await page.getByRole('menu', { name: 'Part' }).waitFor({ state: 'hidden' });

    const angle = page.getByRole('textbox', { name: 'Angle of the selected parts' });
    const undo = page.getByRole('button', { name: 'Undo', exact: true });
    const before = await angle.inputValue();
    await page.getByRole('button', { name: 'Rotate 90° Left' }).click();
    await expect.poll(() => angle.inputValue()).not.toBe(before);
    await page.keyboard.press('Control+z');
    await expect.poll(() => angle.inputValue()).toBe(before);
    expect(await undo.isDisabled()).toBe(true);

    await page.keyboard.press('Control+g');
    await page.locator('[aria-current="page"]', { hasText: 'Preview' }).waitFor();
    const figures = page.getByRole('region', { name: 'Toolpath' });
    await figures.getByText('Estimated Time').waitFor();
    expect(await figures.getByText('Pierces').isVisible()).toBe(true);

    // At real speed the readout moves on by whole seconds as the program plays.
    await page.getByRole('combobox', { name: 'Playback speed' }).click();
    await page.getByRole('option', { name: '1×' }).click();
    const readout = page.locator('.scrubber__readout');
    const slider = page.getByRole('slider', { name: 'Time in the job' });
    expect(Number(await slider.getAttribute('max'))).toBeGreaterThan(2);
    await page.getByRole('button', { name: 'Play', exact: true }).click();
    await expect.poll(() => readout.textContent()).toMatch(/^0:0[1-9] \//);
    await page.getByRole('button', { name: 'Pause', exact: true }).click();
    const held = await slider.inputValue();
    await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(() => requestAnimationFrame(done)))));
    expect(await slider.inputValue()).toBe(held);

    // Space on the focused Play button presses it once: the playback runs.
    await page.getByRole('button', { name: 'Play', exact: true }).focus();
    await page.keyboard.press('Space');
    await page.getByRole('button', { name: 'Pause', exact: true }).waitFor();
    await page.context().close();
  });

  it('prepares a new job in the side panels and arranges both parts', async () => {
    const page = await freshPage();
    await page.getByRole('button', { name: 'New Job' }).click();
    await page.locator('.canvas-host[data-ready="true"]').waitFor();
    const parts = page.getByRole('complementary', { name: 'Parts and sheet' });
    const sidebar = page.getByRole('complementary', { name: 'Job setup' });
    await parts.getByText('No parts yet.').waitFor();

    // The native open dialog answers with the drawing; the page asks how to take in its two parts.
    await queueDialogAnswers(page, [[drawing]]);
    await parts.getByRole('button', { name: 'Add Parts' }).click();
    await page.getByRole('dialog', { name: 'Import as 2 parts?' }).getByRole('button', { name: 'Import 2 Parts' }).click();
    await expect.poll(() => parts.locator('.part-row').count()).toBe(2);

    await sidebar.getByRole('combobox', { name: 'Sheet size' }).click();
    await page.getByRole('option', { name: /^48 x 96 in/ }).click();
    await sidebar.getByRole('combobox', { name: 'Process' }).click();
    await page.getByRole('option', { name: /^Mild 6/ }).click();
    await sidebar.getByText(/Usable Area 47.213 x 95.213 in/).waitFor();

    // The progress may come and go within a frame: the page notes every text it shows.
    await page.evaluate(() => {
      const seen: string[] = [];
      (window as unknown as { arrangeTexts: string[] }).arrangeTexts = seen;
      new MutationObserver(() => {
        const text = document.querySelector('.arrange-progress p')?.textContent;
        if (text && seen.at(-1) !== text) seen.push(text);
      }).observe(document.body, { subtree: true, childList: true, characterData: true });
    });
    await sidebar.getByRole('button', { name: 'Arrange', exact: true }).click();
    await expect.poll(() => parts.locator('.part-row__placed').allTextContents(), { timeout: 60_000 }).toEqual(['1 of 1 placed', '1 of 1 placed']);
    const texts = await page.evaluate(() => (window as unknown as { arrangeTexts: string[] }).arrangeTexts);
    expect(texts.length).toBeGreaterThan(0);
    for (const text of texts) expect(text).toMatch(/^(Starting…|Placed \d+ of 2, .+% used)$/);
    expect(await sidebar.getByRole('button', { name: 'Arrange', exact: true }).isEnabled()).toBe(true);
    expect(await parts.getByText('2 of 2 on the sheet').count()).toBe(1);
    expect(await parts.locator('.util__value').textContent()).toMatch(/^(\d+(\.\d)?|<0\.1)%$/);
    expect(await parts.locator('.util__value').textContent()).not.toBe('0%');
    await page.context().close();
  });

  // The status bar and the print, as a user meets them: the pointer over the
  // sheet's middle reads there, the version is the program's own, and "Print
  // Setup Sheet…" asks the shell, whose headless answer leaves the print to
  // the page's own window.print(); the browser's afterprint takes the pages
  // away again.
  it('shows the pointer and the version in the status bar, and prints the setup sheet', async () => {
    const { made, page } = await arrangedJob('Print Pair', 'print-pair');
    const status = page.getByRole('contentinfo', { name: 'Status' });
    expect(await status.getByText(`Torvane ${made.version}`, { exact: true }).isVisible()).toBe(true);
    const cursor = status.getByRole('group', { name: 'Cursor position' });
    expect((await cursor.textContent())?.replace(/\s+/g, '')).toBe('X–Y–');

    await page.getByRole('button', { name: 'Zoom to Sheet' }).click();
    const host = (await page.locator('.canvas-host').boundingBox())!;
    const sheet = { w_mm: 1219.2, l_mm: 2438.4 };
    const camera = fitRect({ minX: 0, minY: 0, maxX: sheet.w_mm, maxY: sheet.l_mm }, { width: host.width, height: host.height });
    const middle = sheetToScreen(camera, { x: sheet.w_mm / 2, y: sheet.l_mm / 2 });
    await page.mouse.move(host.x + middle.x - 20, host.y + middle.y - 20);
    await page.mouse.move(host.x + middle.x, host.y + middle.y, { steps: 3 });
    const perUnit = made.units === 'in' ? 25.4 : 1;
    await expect
      .poll(async () => {
        const m = /X\s*([-\d.]+)\s*Y\s*([-\d.]+)/.exec((await cursor.textContent()) ?? '');
        return m ? [Math.round((Number(m[1]) * perUnit) / 10), Math.round((Number(m[2]) * perUnit) / 10)] : null;
      })
      .toEqual([Math.round(sheet.w_mm / 20), Math.round(sheet.l_mm / 20)]);

    // The browser's print, as a headless browser has none to show: it counts
    // the pages there as it is called, and the print is over when it returns.
    await page.evaluate(() => {
      const w = window as unknown as { sheetsPrinted: number[] };
      w.sheetsPrinted = [];
      window.print = () => {
        w.sheetsPrinted.push(document.querySelectorAll('.setup-sheet').length);
        window.dispatchEvent(new Event('afterprint'));
      };
    });
    const printed = page.waitForResponse((r) => r.url().endsWith('/shell/window/print'));
    await page.getByRole('button', { name: 'Torvane menu' }).click();
    await page.getByRole('menuitem', { name: 'Print Setup Sheet…' }).click();
    expect(await (await printed).json()).toEqual({ page_print: true });
    await expect.poll(() => page.evaluate(() => (window as unknown as { sheetsPrinted: number[] }).sheetsPrinted)).toEqual([1]);
    await page.locator('.setup-sheet').first().waitFor({ state: 'detached' });
    expect(await page.locator('.print-only').count()).toBe(0);
    await page.context().close();
  });
});

describe.skipIf(!programBuilt)('stock in the program', () => {
  let program: Running;
  let seeded: SeededFolder;
  let jobs: string;

  beforeAll(async () => {
    seeded = seedDataFolder();
    jobs = mkdtempSync(join(tmpdir(), 'torvane-jobs-'));
    program = await startProgram({ program: appProgram, dataDir: seeded.dataDir });
  });
  afterAll(async () => {
    if (program) expect(await program.stop()).toBe(0);
    seeded?.remove();
    if (jobs) rmSync(jobs, { recursive: true, force: true });
  });

  const listStock = (page: Page) => page.evaluate(() => window.torvaneBridge.plain(window.torvaneBridge.commandApi.listStock()));

  // The seed's one sheet, S-1 (48 x 96 in of 6 mm mild steel), is what the
  // stock search finds for the two parts; Mark as Cut then proposes it.
  it('takes the job onto a sheet found in stock, and marks that sheet as cut', async () => {
    const maker = await openPage(browser, program.address, { viewport: { width: 1366, height: 768 } });
    await maker.page.evaluate(() => window.torvaneBridge.ready);
    const path = join(jobs, 'stock-pair');
    await queueDialogAnswers(maker.page, [path]);
    const made = await maker.page.evaluate(async (drawing) => {
      const b = window.torvaneBridge;
      const info = await b.commandApi.bootstrap();
      b.stores.job.getState().newJob(info.presets.presets[0].preset, { w_mm: 1219.2, l_mm: 2438.4, label: null });
      b.answerPageDialogs([{ accept: true, units: 'mm', all: false }]);
      await b.jobActions.importDrawings([drawing]);
      await b.jobActions.arrangeJob();
      b.stores.job.getState().rename('Stock Pair');
      const saved = await b.jobFiles.saveJobFlow();
      return { saved, stray: b.strayDialogs.splice(0), toasts: b.stores.toasts.getState().toasts.map((t) => `${t.title}: ${t.detail ?? ''}`) };
    }, drawing);
    expect(made, made.toasts.join('\n')).toMatchObject({ saved: true, stray: [] });
    await maker.context.close();

    const { page, context } = await openPage(browser, program.address, { viewport: { width: 1366, height: 768 } });
    await page.evaluate(() => window.torvaneBridge.ready);
    await page.locator('.recent-row', { hasText: 'Stock Pair' }).locator('.recent-row__open').click();
    await page.locator('.canvas-host[data-ready="true"]').waitFor();
    const { items } = await listStock(page);
    const s1 = items.find((i) => i.label === 'S-1')!;

    const sidebar = page.getByRole('complementary', { name: 'Job setup' });
    await sidebar.getByRole('combobox', { name: 'Sheet size' }).click();
    await page.getByRole('option', { name: /^From Stock/ }).click();
    const picker = page.getByRole('dialog', { name: 'Cut From Stock' });
    await picker.locator('.stock-label', { hasText: /^S-1$/ }).waitFor();
    await picker.getByRole('button', { name: 'Find Stock' }).click();
    const use = picker.getByRole('button', { name: 'Use S-1 and Arrange' });
    await use.waitFor({ timeout: 60_000 });
    expect(await picker.locator('.find-box').textContent()).toMatch(/^S-1 takes all 2 copies, (\d+(\.\d)?|<0\.1)% used\./);
    await use.click();
    await picker.waitFor({ state: 'detached' });
    await page.locator('.toast__title', { hasText: /^Arranged on S-1$/ }).waitFor();
    expect(await sidebar.getByRole('combobox', { name: 'Sheet size' }).textContent()).toBe('S-1, 48 x 96 in');
    const parts = page.getByRole('complementary', { name: 'Parts and sheet' });
    await parts.getByText('2 of 2 on the sheet').waitFor();

    // The job as saved: on S-1, at its size, with both copies laid out on its one sheet.
    await page.keyboard.press('Control+s');
    await page.locator('.toast__title', { hasText: /^Saved$/ }).waitFor();
    const read = await page.evaluate((p) => window.torvaneBridge.plain(window.torvaneBridge.commandApi.openJob(p)), `${path}.torvane`);
    expect(read.doc).toMatchObject({ stock: s1.id, sheet: { w_mm: s1.w_mm, l_mm: s1.l_mm } });
    expect(read.doc.instances.map((i) => i.placed?.sheet)).toEqual([0, 0]);

    await page.getByRole('button', { name: 'Torvane menu' }).click();
    await page.getByRole('menuitem', { name: 'Mark as Cut…' }).click();
    const mark = page.getByRole('dialog', { name: 'Mark as Cut' });
    expect(await mark.getByRole('combobox', { name: 'Cut from' }).textContent()).toBe('S-1, 48 x 96 in');
    await mark.getByRole('button', { name: 'Mark as Cut', exact: true }).click();
    await mark.waitFor({ state: 'detached' });
    await page.locator('.toast__title', { hasText: /^Marked as Cut$/ }).waitFor();
    const { history } = await listStock(page);
    expect(history.filter((r) => !r.deleted).map((r) => [r.stock, r.sheet_index, r.job_name])).toEqual([[s1.id, 0, 'Stock Pair']]);
    await context.close();
  });
});

describe('handed-over files on the stand-in', () => {
  it('an open-files event opens the handed-over job', async () => {
    const server = await new StandIn().start();
    const taken: number[] = [];
    server
      .command('bootstrap', () => bootstrap())
      .command('list_stock', () => ({ schema: 3, next_sheet: 1, next_remnant: 1, items: [], history: [] }))
      .command('recent_jobs', () => [])
      .command('take_opened', () => (taken.push(Date.now()), taken.length > 1 ? ['/home/u/jobs/brackets.torvane'] : []))
      .command('open_job', () => openedJob);
    const { page, context } = await openPage(browser, server.launchAddress, { hook: false });
    try {
      await page.getByRole('button', { name: 'New Job' }).waitFor();
      // The start-up fetch found nothing: only the event brings the job.
      await expect.poll(() => taken.length).toBe(1);
      server.emit('open-files', null);
      await page.getByTitle('Rename the job').waitFor();
      expect(await page.getByTitle('Rename the job').textContent()).toContain('Brackets');
      expect(taken).toHaveLength(2);
    } finally {
      await context.close();
      await server.close();
    }
  });
});
