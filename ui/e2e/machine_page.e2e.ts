// The machine page in the program itself, on the start screen's seeded data
// folder (a plasma table in inches): the table folder picked, tested and
// saved, then a SheetCAM post imported through the post dialog and saved;
// each time the data folder's machine.json holds what the page saved.
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Browser, Page } from 'playwright-core';
import type { MachineProfile } from '../app/forms.ts';
import { appProgram, launchBrowser, openPage, programBuilt, queueDialogAnswers, startProgram, type Running } from './harness.ts';
import { postFixture } from './import_fixtures.ts';

let browser: Browser;
let program: Running;
let page: Page;
let folder: string;

const stored = (): MachineProfile => JSON.parse(readFileSync(join(program.dataDir, 'machine.json'), 'utf8'));

describe.skipIf(!programBuilt)('the machine page in the program', () => {
  beforeAll(async () => {
    folder = mkdtempSync(join(tmpdir(), 'torvane-table-'));
    [browser, program] = await Promise.all([launchBrowser(), startProgram({ program: appProgram, seed: 'start-screen' })]);
    ({ page } = await openPage(browser, program.address, { viewport: { width: 1366, height: 768 } }));
    await page.getByRole('button', { name: 'Settings', exact: true }).click();
    await page.getByRole('heading', { name: 'Shop Plasma', level: 1 }).waitFor();
  });
  afterAll(async () => {
    await browser?.close();
    if (program) expect(await program.stop()).toBe(0);
    if (folder) rmSync(folder, { recursive: true, force: true });
  });

  it('sets the table folder from its dialog, tests it and saves it', async () => {
    await queueDialogAnswers(page, [folder]);
    await page.getByRole('button', { name: 'Browse' }).click();
    await expect.poll(() => page.getByRole('textbox', { name: 'Table folder' }).inputValue()).toBe(folder);
    await page.getByRole('button', { name: 'Test Folder' }).click();
    await page.getByText('Torvane wrote and removed a test file there.').waitFor();
    await page.getByRole('button', { name: 'Save', exact: true }).click();
    await page.getByText('Machine Saved').waitFor();
    expect(stored().hot_folder).toBe(folder);
    expect(await page.getByRole('button', { name: 'Save', exact: true }).isDisabled()).toBe(true);
  });

  it('imports a post through the post dialog and saves it', async () => {
    await page.getByRole('switch', { name: 'Advanced' }).click();
    const before = stored().post;
    await queueDialogAnswers(page, [postFixture]);
    await page.getByRole('button', { name: 'Import Post' }).click();
    const dialog = page.getByRole('dialog');
    // The shop post's header always sets millimetres while the table's post
    // wrote inches: the import takes millimetres as the output units and says
    // so, and the imported post saves as it is.
    await dialog.getByText('The header always sets millimeters, so Output Units are millimeters too.').waitFor();
    await dialog.getByRole('button', { name: 'Use These Settings' }).click();
    await dialog.waitFor({ state: 'detached' });
    await page.getByText('Post Settings Loaded').waitFor();
    await page.getByRole('button', { name: 'Save', exact: true }).click();
    await expect.poll(() => JSON.stringify(stored().post)).not.toBe(JSON.stringify(before));
    const post = stored().post;
    // The shop post's start and end lines, in millimetres.
    expect([post.units, post.header, post.footer]).toEqual(['mm', ['G21 G90'], ['M05 M30']]);
    expect(stored().hot_folder).toBe(folder);
  });

  // Ctrl+N on the settings screen asks the page's own leave question first:
  // Cancel keeps the edit and starts no job; "Don't Save" drops the edit and
  // opens a new job, and the data folder keeps the saved machine.
  it('asks "Save changes to Shop Plasma?" on Ctrl+N with an unsaved machine edit before any new job', async () => {
    const field = page.getByRole('textbox', { name: 'Table folder' });
    await field.fill('/srv/elsewhere');
    await page.getByRole('heading', { name: 'Shop Plasma', level: 1 }).click();
    await page.keyboard.press('Control+n');
    const question = page.getByRole('dialog', { name: 'Save changes to Shop Plasma?' });
    await question.getByRole('button', { name: 'Cancel', exact: true }).click();
    await question.waitFor({ state: 'detached' });
    expect(await field.inputValue()).toBe('/srv/elsewhere');
    expect(await page.getByRole('complementary', { name: 'Job setup' }).count()).toBe(0);

    await page.keyboard.press('Control+n');
    await question.getByRole('button', { name: "Don't Save", exact: true }).click();
    await page.getByRole('complementary', { name: 'Job setup' }).waitFor();
    expect(stored().hot_folder).toBe(folder);
  });
});
