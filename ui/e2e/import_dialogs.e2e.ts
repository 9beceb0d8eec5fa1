// The import dialogs and the sample file section against the program's own
// readers: the test page runs on the stand-in, which hands the reading and
// sample commands on to the program started on the main road's data folder
// (a plasma machine in inches whose post moves Z, and one preset).
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Browser, Page } from 'playwright-core';
import { appProgram, launchBrowser, openStandInPage, programBuilt, startProgram, type Running } from './harness.ts';
import { StandIn } from './stand_in.ts';
import { postFixture, toolsFixture } from './import_fixtures.ts';

let browser: Browser;
let program: Running;
let server: StandIn;
let page: Page;

describe.skipIf(!programBuilt)('the import dialogs over the program', () => {
  beforeAll(async () => {
    [browser, program, server] = await Promise.all([
      launchBrowser(),
      startProgram({ program: appProgram, seed: 'main-road' }),
      new StandIn().start(),
    ]);
    server.forward(['bootstrap', 'read_tool_library', 'read_post_file', 'sample_gcode'], program);
    const query = `tools=${encodeURIComponent(toolsFixture)}&post=${encodeURIComponent(postFixture)}`;
    ({ page } = await openStandInPage(browser, server, `/test-pages/import_dialogs.html?${query}`, { viewport: { width: 1366, height: 768 } }));
    await page.getByRole('button', { name: 'Import Tools' }).waitFor();
  });
  afterAll(async () => {
    await browser?.close();
    await server?.close();
    if (program) expect(await program.stop()).toBe(0);
  });

  const answer = async () => JSON.parse(await page.getByRole('status', { name: 'Answer' }).textContent() ?? 'null');

  it('imports the ticked tools once the real reader has read the file again with the fill', async () => {
    await page.getByRole('button', { name: 'Import Tools' }).click();
    const dialog = page.getByRole('dialog', { name: 'Import SheetCAM Tools' });
    const desc = dialog.locator('.modal__desc');
    await expect.poll(() => desc.textContent()).toBe('shop.tools has 4 tools, and 0 can become presets.');
    await expect.poll(() => dialog.getByRole('row').nth(4).textContent()).toContain("Marker tools aren't supported yet.");
    expect(await dialog.getByRole('checkbox', { name: 'Import Scribe' }).isDisabled()).toBe(true);

    const type = async (name: string, text: string) => {
      const input = dialog.getByRole('textbox', { name, exact: true });
      await input.fill(text);
      await input.press('Enter');
    };
    await type('lead-in length', '0.125');
    await type('Pierce delay', '0.4');
    await type('Part Spacing', '0.25');
    await type('Edge Margin', '0.5');
    await expect.poll(() => desc.textContent()).toBe('shop.tools has 4 tools, and 3 can become presets.');
    const second = dialog.getByRole('row').nth(2);
    expect(await second.textContent()).toContain('0.4 s');
    expect(await second.textContent()).toContain('Line 0.125 in');

    await dialog.getByRole('checkbox', { name: 'Import 3/8 Aluminum Plasma 85a' }).uncheck();
    expect(await dialog.getByRole('button', { name: 'Select All' }).isEnabled()).toBe(true);
    await dialog.getByRole('button', { name: 'Import 2 Presets' }).click();
    await dialog.waitFor({ state: 'detached' });
    const presets = (await answer()) as { name: string; lead_in: unknown; pierce_delay_s: number; part_spacing_mm: number; edge_margin_mm: number }[];
    expect(presets).toHaveLength(2);
    for (const p of presets) {
      expect(p.lead_in).toEqual({ kind: 'Line', length_mm: 3.175, radius_mm: 3.175 });
      expect([p.part_spacing_mm, p.edge_margin_mm]).toEqual([6.35, 12.7]);
    }
    expect(presets.map((p) => p.pierce_delay_s)).toEqual([0.5, 0.4]);
  });

  it('takes the post read from the file', async () => {
    await page.getByRole('button', { name: 'Import Post' }).click();
    const dialog = page.getByRole('dialog', { name: /^Import / });
    await expect.poll(() => dialog.locator('.modal__desc').textContent()).toMatch(/^From shop\.scpost\. It changes \d+ settings\./);
    expect(await dialog.locator('.post-table__changed').count()).toBeGreaterThan(0);
    await dialog.getByRole('button', { name: 'Use These Settings' }).click();
    await dialog.waitFor({ state: 'detached' });
    expect(await answer()).toBe(true);
  });

  it("writes the program's sample again when the comment style changes", async () => {
    const code = page.locator('.code-box');
    await expect.poll(() => code.textContent()).toMatch(/\(.+\)/);
    const before = await code.textContent();
    expect(before).not.toMatch(/^;/m);
    await page.getByRole('radio', { name: 'Semicolons' }).click();
    await expect.poll(() => code.textContent()).toMatch(/^;/m);
    expect(await page.getByText('Writing the sample…').count()).toBe(0);
  });
});
