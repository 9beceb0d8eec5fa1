// The kerf calibration dialog in the program itself, on the main-road data
// folder (a plasma table in inches and its saved preset): two readings get
// the real `kerf_from_coupon` answer, "Use" puts the kerf into the preset and
// Save stores it; "New Coupon Job" then makes the coupon job and shows it.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Browser, BrowserContext, Page } from 'playwright-core';
import { appProgram, launchBrowser, openPage, programBuilt, startProgram, type Running } from './harness.ts';

let browser: Browser;
let program: Running;
let context: BrowserContext;
let page: Page;

describe.skipIf(!programBuilt)('the kerf calibration in the program', () => {
  beforeAll(async () => {
    [browser, program] = await Promise.all([launchBrowser(), startProgram({ program: appProgram, seed: 'main-road' })]);
    ({ context, page } = await openPage(browser, program.address, { viewport: { width: 1366, height: 768 } }));
    await page.getByRole('button', { name: 'Settings', exact: true }).click();
    await page.getByRole('navigation', { name: 'Settings sections' }).getByRole('button', { name: 'Presets', exact: true }).click();
    await page.locator('.preset-editor').waitFor();
  });
  afterAll(async () => {
    await context?.close();
    await browser?.close();
    if (program) expect(await program.stop()).toBe(0);
  });

  const openKerf = async () => {
    await page.getByRole('button', { name: /Calibrate from a Coupon/ }).first().click();
    return page.getByRole('dialog', { name: 'Calibrate Kerf' });
  };

  it('works out the kerf from two readings, and the preset stores it', async () => {
    const dialog = await openKerf();
    expect(await dialog.getByRole('button', { name: 'Use Kerf' }).isDisabled()).toBe(true);
    for (const [name, text] of [
      ['Square Width (X)', '3.94'],
      ['Hole', '0.96'],
    ]) {
      const input = dialog.getByRole('textbox', { name, exact: true });
      await input.fill(text);
      await input.press('Enter');
    }
    const box = dialog.locator('.kerf-result');
    await expect.poll(() => box.locator('.field__hint').textContent()).toMatch(/^Square Width [\d.]+ in, Hole [\d.]+ in$/);
    const kerfText = (await box.locator('.kerf-result__value').textContent())!;
    expect(kerfText).toMatch(/^[\d.]+ in$/);
    await dialog.getByRole('button', { name: `Use ${kerfText}` }).click();
    await dialog.waitFor({ state: 'detached' });
    const kerfIn = Number(kerfText.replace(' in', ''));
    expect(await page.getByRole('textbox', { name: 'Kerf width' }).inputValue()).toBe(String(kerfIn));
    await page.getByRole('button', { name: 'Save', exact: true }).click();
    await expect.poll(() => page.getByRole('button', { name: 'Save', exact: true }).isDisabled()).toBe(true);
    // The button is also disabled while the save is under way, so wait on the file itself.
    const storedKerfIn = () =>
      (JSON.parse(readFileSync(join(program.dataDir, 'presets', 'mild-6.json'), 'utf8')) as { kerf_mm: number }).kerf_mm / 25.4;
    await expect.poll(() => Math.abs(storedKerfIn() - kerfIn)).toBeLessThan(0.00005);
  });

  it('makes the coupon job of the saved preset and shows it', async () => {
    const dialog = await openKerf();
    await dialog.getByRole('button', { name: 'New Coupon Job' }).click();
    await page.locator('.toast').getByText('Cut it with Mild 6, then measure it with calipers.').waitFor();
    expect(await page.locator('.toast').getByText('Coupon Job', { exact: true }).count()).toBe(1);
    await page.getByRole('main', { name: 'Workspace' }).or(page.locator('.workspace')).first().waitFor();
  });
});
