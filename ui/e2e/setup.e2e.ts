// The setup wizard in the program itself, on an empty data folder: the page
// opens on the wizard, a plasma machine is set up from a built-in profile
// with a table folder picked in the folder dialog and no PIN, and the start
// screen and the data folder's machine.json show the machine.
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Browser } from 'playwright-core';
import { appProgram, fillMachineStep, launchBrowser, openPage, programBuilt, queueDialogAnswers, startProgram, type Running } from './harness.ts';

let browser: Browser;
let program: Running;
let table: string;

describe.skipIf(!programBuilt)('the setup wizard in the program', () => {
  beforeAll(async () => {
    table = mkdtempSync(join(tmpdir(), 'torvane-table-'));
    [browser, program] = await Promise.all([launchBrowser(), startProgram({ program: appProgram })]);
  });
  afterAll(async () => {
    await browser?.close();
    if (program) expect(await program.stop()).toBe(0);
    if (table) rmSync(table, { recursive: true, force: true });
  });

  it('sets up a plasma machine from a built-in profile and lands on the start screen with it', async () => {
    const { page } = await openPage(browser, program.address);
    await page.evaluate(() => window.torvaneBridge.ready);
    await page.getByRole('heading', { name: 'Welcome to Torvane' }).waitFor();
    expect(await page.getByText('Set up your machine. It takes a few minutes, once.').count()).toBe(1);
    const next = () => page.getByRole('button', { name: 'Continue', exact: true }).click();

    await page.getByRole('radio', { name: /Plasma Table/ }).click();
    await next();
    await page.getByRole('radiogroup', { name: 'Controller' }).getByRole('radio').first().click();
    await next();

    await fillMachineStep(page, 'Shop Plasma');
    await queueDialogAnswers(page, [table]);
    await page.getByRole('button', { name: 'Browse' }).click();
    await page.getByRole('textbox', { name: 'Table folder' }).and(page.locator(`[value="${table}"]`)).waitFor();
    await page.getByRole('button', { name: 'Test Folder' }).click();
    await page.getByText('Torvane can write to this folder.').waitFor();
    await next();

    await page.getByRole('heading', { name: 'Bring Your Tools' }).waitFor();
    await next();
    await page.getByRole('heading', { name: 'Check the Post' }).waitFor();
    await next();
    await page.getByRole('heading', { name: 'Protect Settings' }).waitFor();
    await page.getByRole('button', { name: 'Skip' }).click();

    await page.getByText('Shop Plasma, bed 1219.2 x 2438.4 mm').waitFor();
    const machineFile = join(program.dataDir, 'machine.json');
    expect(existsSync(machineFile)).toBe(true);
    const saved = JSON.parse(readFileSync(machineFile, 'utf8'));
    expect([saved.name, saved.hot_folder, saved.bed_mm]).toEqual(['Shop Plasma', table, { x: 1219.2, y: 2438.4 }]);
    expect(saved.id).not.toBe('');
    // Nothing was asked that the test did not answer, and no failure was shown.
    expect(await page.locator('.toast--error').count()).toBe(0);
  });
});
