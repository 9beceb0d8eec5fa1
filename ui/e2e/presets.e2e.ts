// The presets page in the program itself, clicked through from the start
// screen on a machine without presets: a new plasma preset typed in and
// saved lands in the data folder and in the list; a SheetCAM tool file read
// by the real reader becomes two more presets through the tool dialog.
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Browser, BrowserContext, Page } from 'playwright-core';
import { appProgram, launchBrowser, openPage, programBuilt, queueDialogAnswers, startProgram, type Running } from './harness.ts';
import { toolsFixture } from './import_fixtures.ts';

let browser: Browser;
let program: Running;
let context: BrowserContext;
let page: Page;

describe.skipIf(!programBuilt)('the presets page in the program', () => {
  beforeAll(async () => {
    [browser, program] = await Promise.all([launchBrowser(), startProgram({ program: appProgram, seed: 'start-screen' })]);
    ({ context, page } = await openPage(browser, program.address, { viewport: { width: 1366, height: 768 } }));
    await page.getByRole('button', { name: 'Settings', exact: true }).click();
    await page.getByRole('navigation', { name: 'Settings sections' }).getByRole('button', { name: 'Presets', exact: true }).click();
    await page.getByText('No presets yet.').waitFor();
  });
  afterAll(async () => {
    await context?.close();
    await browser?.close();
    if (program) expect(await program.stop()).toBe(0);
  });

  const storedPreset = (id: string) => JSON.parse(readFileSync(join(program.dataDir, 'presets', `${id}.json`), 'utf8'));
  const listed = () => page.locator('.preset-item .preset-item__name').allTextContents();

  async function type(name: string, text: string) {
    const input = page.locator('.preset-editor').getByRole('textbox', { name, exact: true });
    await input.fill(text);
    await input.press('Enter');
  }

  it('saves a new plasma preset into the data folder and lists it', async () => {
    expect(await page.getByRole('button', { name: 'Export Presets…' }).isDisabled()).toBe(true);
    await page.getByRole('button', { name: 'New', exact: true }).click();
    await page.getByRole('heading', { name: 'New Preset' }).waitFor();
    await type('Material', 'Mild Steel');
    await page.getByRole('button', { name: 'Save', exact: true }).click();
    await page.getByRole('alert').getByText('Enter the thickness, amps, kerf width, feed rate, pierce delay, lead-in length, part spacing, and edge margin first.').waitFor();
    for (const [name, text] of [
      ['Thickness', '1/4'],
      ['Amps', '45'],
      ['Kerf width', '0.06'],
      ['Feed rate', '80'],
      ['Pierce delay', '0.5'],
      ['lead-in length', '0.2'],
      ['Part spacing', '0.25'],
      ['Edge margin', '0.5'],
    ])
      await type(name, text);
    expect(await page.getByRole('textbox', { name: 'Preset name' }).inputValue()).toBe('1/4 mild steel, 45 A');
    await page.getByRole('button', { name: 'Save', exact: true }).click();
    const chip = page.locator('.preset-editor .mono-chip');
    await chip.waitFor();
    const id = (await chip.textContent())!;
    expect(await listed()).toEqual(['1/4 mild steel, 45 A']);
    expect(await page.locator('.preset-item--active .preset-item__meta').textContent()).toBe('Mild Steel, 0.25 in, kerf 0.06 in');
    const stored = storedPreset(id);
    expect(stored).toMatchObject({ name: '1/4 mild steel, 45 A', machine_id: 'shop-plasma', amps: 45, thickness_mm: 6.35, feed_mm_min: 2032 });
    expect(stored.lead_in).toEqual({ kind: 'Line', length_mm: 5.08, radius_mm: 5.08 });
    expect(await page.getByRole('button', { name: 'Save', exact: true }).isDisabled()).toBe(true);
  });

  it('imports two tools of a SheetCAM tool file as presets', async () => {
    await queueDialogAnswers(page, [toolsFixture]);
    await page.getByRole('button', { name: 'Import Presets or SheetCAM Tools…' }).click();
    const dialog = page.getByRole('dialog', { name: 'Import SheetCAM Tools' });
    const desc = dialog.locator('.modal__desc');
    await expect.poll(() => desc.textContent()).toBe('shop.tools has 4 tools, and 0 can become presets.');
    for (const [name, text] of [
      ['lead-in length', '0.125'],
      ['Pierce delay', '0.4'],
      ['Part Spacing', '0.25'],
      ['Edge Margin', '0.5'],
    ]) {
      const input = dialog.getByRole('textbox', { name, exact: true });
      await input.fill(text);
      await input.press('Enter');
    }
    await expect.poll(() => desc.textContent()).toBe('shop.tools has 4 tools, and 3 can become presets.');
    await dialog.getByRole('checkbox', { name: 'Import 3/8 Aluminum Plasma 85a' }).uncheck();
    await dialog.getByRole('button', { name: 'Import 2 Presets' }).click();
    await dialog.waitFor({ state: 'detached' });
    // The reader names each tool's preset from its material, thickness and amps.
    await expect.poll(async () => (await listed()).sort()).toEqual(['1/4 mild steel, 45 A', '1/4 mild steel, 65 A', '1/8 mild steel, 45 A']);
    const ids = await page.evaluate(async () => {
      const b = window.torvaneBridge;
      const info = await b.plain(b.commandApi.bootstrap());
      return (info as { presets: { presets: { preset: { id: string; name: string } }[] } }).presets.presets.map((e) => e.preset);
    });
    for (const name of ['1/4 mild steel, 65 A', '1/8 mild steel, 45 A']) {
      const p = ids.find((q) => q.name === name)!;
      expect(existsSync(join(program.dataDir, 'presets', `${p.id}.json`))).toBe(true);
      expect(storedPreset(p.id)).toMatchObject({ name, machine_id: 'shop-plasma', part_spacing_mm: 6.35, edge_margin_mm: 12.7 });
    }
  });
});
