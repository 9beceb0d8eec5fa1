// The calibration dialogs in the program itself. Kerf, on the main-road data
// folder (a plasma table in inches and its saved preset): two readings get
// the real `kerf_from_coupon` answer, "Use" puts the kerf into the preset and
// Save stores it; "New Coupon Job" then makes the coupon job and shows it.
// Bevel, on a bevel plasma table and a preset with no bevel rows: the V and A
// side angles get the real `bevel_from_coupon` answer, "Use for 30°" adds the
// row to the preset's bevel table and Save stores it.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Browser, BrowserContext, Page } from 'playwright-core';
import { appProgram, launchBrowser, openPage, programBuilt, startProgram, type Running } from './harness.ts';

interface Open {
  browser: Browser;
  program: Running;
  context: BrowserContext;
  page: Page;
}

/** The program on a seeded data folder, its page on the Presets settings page with the saved preset open. */
async function presetsPage(seed: string): Promise<Open> {
  const [browser, program] = await Promise.all([launchBrowser(), startProgram({ program: appProgram, seed })]);
  const { context, page } = await openPage(browser, program.address, { viewport: { width: 1366, height: 768 } });
  await page.getByRole('button', { name: 'Settings', exact: true }).click();
  await page.getByRole('navigation', { name: 'Settings sections' }).getByRole('button', { name: 'Presets', exact: true }).click();
  await page.locator('.preset-editor').waitFor();
  return { browser, program, context, page };
}

async function closeAll(open: Open | undefined) {
  await open?.context.close();
  await open?.browser.close();
  if (open) expect(await open.program.stop()).toBe(0);
}

let program: Running;
let page: Page;

describe.skipIf(!programBuilt)('the kerf calibration in the program', () => {
  let open: Open | undefined;
  beforeAll(async () => {
    open = await presetsPage('main-road');
    ({ program, page } = open);
  });
  afterAll(() => closeAll(open));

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

describe.skipIf(!programBuilt)('the bevel calibration in the program', () => {
  let open: Open | undefined;
  beforeAll(async () => {
    open = await presetsPage('bevel');
  });
  afterAll(() => closeAll(open));

  it('works out the row at the coupon angle from the side angles, and the preset stores it', async () => {
    const { page, program: bevelProgram } = open!;
    const bevel = page.locator('.preset-editor').getByRole('group', { name: 'Bevel' }).or(page.locator('.preset-editor section', { hasText: 'One row per angle' }));
    await bevel.first().getByRole('button', { name: 'Calibrate from a Coupon' }).click();
    const dialog = page.getByRole('dialog', { name: 'Calibrate Bevel' });
    expect(await dialog.getByRole('textbox', { name: 'Coupon angle' }).inputValue()).toBe('30');
    const use = dialog.getByRole('button', { name: 'Use for 30°' });
    expect(await use.isDisabled()).toBe(true);
    for (const [name, text] of [
      ['V side angle', '28.6'],
      ['A side angle', '28.8'],
    ]) {
      const input = dialog.getByRole('textbox', { name, exact: true });
      await input.fill(text);
      await input.press('Enter');
    }
    await dialog.locator('.kerf-result .kerf-result__value').first().waitFor();
    await expect.poll(() => use.isDisabled()).toBe(false);
    await use.click();
    await dialog.waitFor({ state: 'detached' });
    // The real answer: a tilt steeper than the coupon's to make up for the shallower faces.
    const tilt = Number(await page.getByRole('textbox', { name: 'Commanded tilt' }).inputValue());
    expect(tilt).toBeGreaterThan(30);
    expect(tilt).toBeLessThan(35);
    await page.getByRole('button', { name: 'Save', exact: true }).click();
    const stored = () =>
      (JSON.parse(readFileSync(join(bevelProgram.dataDir, 'presets', 'bevel-12.json'), 'utf8')) as { bevel?: { angle_deg: number; tilt_deg: number }[] }).bevel ?? [];
    await expect.poll(() => stored().map((r) => r.angle_deg)).toEqual([30]);
    expect(Math.abs(stored()[0].tilt_deg - tilt)).toBeLessThan(0.01);
  });
});
