// The whole job in a browser, on the program started headless as a user on a
// computer without a display would start it: a fresh install with two
// drawings on the command line, the setup wizard, and then every file step
// clicked in the page's own file dialogs, with no dialog answer queued: the
// table folder, Add Parts, Save G-code into a chosen folder (rs274 runs the
// file), Save, Close, the recent list and Open Job…. A second start on the
// same data folder hands its drawing to the running program, whose page
// imports it, and prints the running program's address.
import { spawn, spawnSync } from 'node:child_process';
import { copyFileSync, existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { createInterface } from 'node:readline';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Browser, Page } from 'playwright-core';
import { appProgram, artifactsDir, fillMachineStep, launchBrowser, openPage, programBuilt, startProgram, type Running } from './harness.ts';
import { uiSource } from '../build_paths.ts';

const data = resolve(uiSource, 'e2e/data');
let work: string;
let browser: Browser;
let program: Running;
let page: Page;

beforeAll(async () => {
  if (!programBuilt) return;
  work = mkdtempSync(join(tmpdir(), 'torvane-headless-'));
  for (const dir of ['table', 'drawings', 'presets', 'gcode', 'jobs']) mkdirSync(join(work, dir));
  copyFileSync(resolve(uiSource, '../core/tests/data/presets/plasma-6mm.json'), join(work, 'presets', 'plasma-6mm.json'));
  // A drawing of the user's own to add by clicks, and one for the second start.
  copyFileSync(join(data, 'plate.dxf'), join(work, 'drawings', 'flange.dxf'));
  copyFileSync(join(data, 'plate.dxf'), join(work, 'drawings', 'gusset.dxf'));
  [browser, program] = await Promise.all([
    launchBrowser(),
    startProgram({ program: appProgram, args: [join(data, 'plate.dxf'), join(data, 'bracket.dxf')] }),
  ]);
  ({ page } = await openPage(browser, program.address, { hook: false }));
});
afterAll(async () => {
  await browser?.close();
  if (program) expect(await program.stop()).toBe(0);
  if (work) rmSync(work, { recursive: true, force: true });
});

/** What the page shows, for a failing step's report. */
async function shown(): Promise<string> {
  const texts = await page.locator('[role="dialog"], [role="alertdialog"], .toast').allInnerTexts().catch(() => []);
  return texts.map((t) => t.replace(/\s+/g, ' ').trim()).join(' | ') || '(nothing)';
}

async function step(name: string, body: () => Promise<void>): Promise<void> {
  try {
    await body();
  } catch (e) {
    mkdirSync(artifactsDir, { recursive: true });
    await page.screenshot({ path: join(artifactsDir, `headless-road-${name.replace(/\W+/g, '-')}-failed.png`) }).catch(() => undefined);
    throw new Error(`${name}: ${e instanceof Error ? e.message : String(e)}\nThe page shows: ${await shown()}`, { cause: e });
  }
}

/** The page's own file dialog of this title. */
const fileDialog = (title: string) => page.getByRole('dialog', { name: title });

/** Goes to a folder by its path in the dialog's path field. */
async function goTo(title: string, folder: string): Promise<void> {
  const field = fileDialog(title).getByRole('textbox', { name: 'Folder' });
  // The dialog's first listing first: the field is empty until it comes, and
  // its coming in the middle of the typing would put its folder before it.
  await expect.poll(() => field.inputValue()).not.toBe('');
  await field.fill(folder);
  await field.press('Enter');
  await expect.poll(() => field.inputValue()).toBe(folder);
}

const parts = () => page.getByRole('complementary', { name: 'Parts and sheet' });
const menu = async (item: string | RegExp) => {
  await page.getByRole('button', { name: 'Torvane menu' }).click();
  await page.getByRole('menuitem', { name: item }).click();
};
const toast = (title: string) => page.locator('.toast__title', { hasText: new RegExp(`^${title}$`) });

function rs274(gcode: string): { status: number | null; errors: string[] } | null {
  const found = spawnSync('sh', ['-c', 'command -v rs274'], { encoding: 'utf8' });
  if (found.status !== 0) return null;
  const home = mkdtempSync(join(tmpdir(), 'torvane-rs274-'));
  try {
    const root = resolve(uiSource, '..');
    const run = spawnSync(
      found.stdout.trim(),
      ['-i', join(root, 'tools/rs274/test.ini'), '-t', join(root, 'tools/rs274/tool.tbl'), '-g', gcode, join(home, 'canon.txt')],
      { stdio: ['ignore', 'pipe', 'pipe'], encoding: 'utf8', env: { ...process.env, HOME: home }, timeout: 60_000 },
    );
    return { status: run.status, errors: run.stderr.split('\n').filter((l) => /error/i.test(l)) };
  } finally {
    rmSync(home, { recursive: true, force: true });
  }
}

/** A later start on the same data folder: its stdout's lines and its exit code. */
function secondStart(args: string[]): Promise<{ lines: string[]; code: number | null }> {
  const child = spawn(appProgram, ['--headless', ...args], {
    env: { ...process.env, TORVANE_DATA_DIR: program.dataDir },
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  const lines: string[] = [];
  createInterface({ input: child.stdout! }).on('line', (l) => lines.push(l));
  return new Promise((res) => child.on('close', (code) => res({ lines, code })));
}

describe.skipIf(!programBuilt)('the whole job in a browser on the headless program', () => {
  it('sets the machine up, lands in the workspace with the drawings of the command line, and adds one by clicks', () =>
    step('setup and import', async () => {
      await page.getByRole('heading', { name: 'Welcome to Torvane' }).waitFor();
      const next = () => page.getByRole('button', { name: 'Continue', exact: true }).click();
      await page.getByRole('radio', { name: /Plasma Table/ }).click();
      await next();
      await page.getByRole('radiogroup', { name: 'Controller' }).getByRole('radio', { name: /LinuxCNC/ }).first().click();
      await next();
      await fillMachineStep(page, 'Shop Plasma');
      // The table folder, picked in the page's folder dialog.
      const table = join(work, 'table');
      await page.getByRole('button', { name: 'Browse' }).click();
      await goTo('Table Folder', table);
      await fileDialog('Table Folder').getByRole('button', { name: 'Choose Folder' }).click();
      await page.getByRole('textbox', { name: 'Table folder' }).and(page.locator(`[value="${table}"]`)).waitFor();
      await next();
      await page.getByRole('heading', { name: 'Bring Your Tools' }).waitFor();
      await page.getByRole('button', { name: 'Import Tools…' }).click();
      await goTo('Import Presets', join(work, 'presets'));
      await fileDialog('Import Presets').getByRole('button', { name: 'plasma-6mm.json' }).click();
      await fileDialog('Import Presets').getByRole('button', { name: 'Open', exact: true }).click();
      await page.getByRole('list', { name: 'Presets' }).getByText(/Mild steel 6 mm/).waitFor();
      await next();
      await page.getByRole('heading', { name: 'Check the Post' }).waitFor();
      await next();
      await page.getByRole('heading', { name: 'Protect Settings' }).waitFor();
      await page.getByRole('button', { name: 'Skip' }).click();

      // The command line's drawings: the bracket names no units.
      const question = page.getByRole('dialog', { name: 'Which units?' });
      await question.getByRole('radio', { name: 'Millimeters' }).click();
      await question.getByRole('button', { name: 'Import', exact: true }).click();
      await expect.poll(() => parts().locator('.part-row').count()).toBe(2);

      await parts().getByRole('button', { name: 'Add Parts' }).click();
      await goTo('Add Parts', join(work, 'drawings'));
      await fileDialog('Add Parts').getByRole('button', { name: 'flange.dxf' }).click();
      await fileDialog('Add Parts').getByRole('button', { name: 'Open', exact: true }).click();
      await expect.poll(() => parts().locator('.part-row').count()).toBe(3);
    }));

  it('arranges, generates and saves the G-code into a chosen folder, which rs274 runs', () =>
    step('output', async () => {
      const sidebar = page.getByRole('complementary', { name: 'Job setup' });
      await sidebar.getByRole('combobox', { name: 'Sheet size' }).click();
      await page.getByRole('option', { name: 'Custom Size…' }).click();
      await page.getByRole('textbox', { name: 'Sheet width' }).fill('1219.2');
      await page.getByRole('textbox', { name: 'Sheet length' }).fill('2438.4');
      await page.getByRole('button', { name: 'Use Size' }).click();
      const process = sidebar.getByRole('combobox', { name: 'Process' });
      if (await process.count()) {
        await process.click();
        await page.getByRole('option', { name: /^Mild steel 6/ }).click();
      }
      await page.getByRole('complementary', { name: 'Job setup' }).getByRole('button', { name: 'Arrange', exact: true }).click();
      await parts().getByText('3 of 3 on the sheet').waitFor({ timeout: 60_000 });
      await page.getByRole('button', { name: 'Generate' }).click();
      await page.getByRole('button', { name: 'Save G-code' }).click();
      const folder = join(work, 'gcode');
      await goTo('Save G-code', folder);
      await fileDialog('Save G-code').getByRole('button', { name: 'Save', exact: true }).click();
      // The save is done when the page says so: until then the folder may
      // hold the write's temporary file.
      await toast('G-code Saved').waitFor();
      await expect.poll(() => readdirSync(folder)).toHaveLength(1);
      // rs274 reads LinuxCNC's dialect: the wizard set up a LinuxCNC machine.
      const machine = JSON.parse(readFileSync(join(program.dataDir, 'machine.json'), 'utf8')) as { controller: string };
      expect(machine.controller).toMatch(/linuxcnc/i);
      const judged = rs274(join(folder, readdirSync(folder)[0]));
      if (judged) expect(judged).toEqual({ status: 0, errors: [] });
    }));

  it('saves the job, closes it, opens it again from the recent list and through Open Job…', () =>
    step('job files', async () => {
      const folder = join(work, 'jobs');
      await menu(/^Save\s*(Ctrl\+S|⌘S)$/);
      await goTo('Save Job', folder);
      const name = await fileDialog('Save Job').getByRole('textbox', { name: 'Name' }).inputValue();
      expect(name).toMatch(/\.torvane$/);
      await fileDialog('Save Job').getByRole('button', { name: 'Save', exact: true }).click();
      await toast('Saved').waitFor();
      expect(existsSync(join(folder, name))).toBe(true);

      await menu('Close Job');
      await page.locator('.recent-row__open').first().click();
      await expect.poll(() => parts().locator('.part-row').count()).toBe(3);
      await menu('Close Job');
      await page.getByRole('button', { name: 'Open Job…' }).click();
      await goTo('Open Job', folder);
      await fileDialog('Open Job').getByRole('button', { name }).click();
      await fileDialog('Open Job').getByRole('button', { name: 'Open', exact: true }).click();
      await expect.poll(() => parts().locator('.part-row').count()).toBe(3);
    }));

  it('takes the drawing of a second start on the same data folder, which prints the address and ends', () =>
    step('second start', async () => {
      const handed = await secondStart([join(work, 'drawings', 'gusset.dxf')]);
      expect(handed).toEqual({ lines: [program.address], code: 0 });
      await expect.poll(() => parts().locator('.part-row').count()).toBe(4);
      expect(await secondStart([])).toEqual({ lines: [program.address], code: 0 });
    }));

  it('asks before Save As… replaces the job file, by Enter as by the Save button, with the first focus on Cancel', () =>
    step('replace', async () => {
      const folder = join(work, 'jobs');
      const [name] = readdirSync(folder);
      const file = join(folder, name);
      const before = readFileSync(file);
      await menu(/^Save As…/);
      // The dialog opens in the job's own folder.
      const folderField = fileDialog('Save Job').getByRole('textbox', { name: 'Folder' });
      await expect.poll(() => folderField.inputValue()).toBe(folder);
      const field = fileDialog('Save Job').getByRole('textbox', { name: 'Name' });
      await field.fill(name);
      await field.press('Enter');
      const question = page.getByRole('dialog', { name: `Replace “${name}”?` });
      await expect.poll(() => question.getByRole('button', { name: 'Cancel' }).evaluate((b) => b === document.activeElement)).toBe(true);
      await page.keyboard.press('Enter');
      await field.waitFor();
      expect(readFileSync(file).equals(before)).toBe(true);
      await field.press('Enter');
      await question.getByRole('button', { name: 'Replace' }).click();
      // The job holds the drawing of the second start now, so the file changes.
      await expect.poll(() => readFileSync(file).equals(before)).toBe(false);
      await toast('Saved').waitFor();
    }));
});
