// The AI setup dialog against the program's own prompt writer and reply
// reader: the test page runs on the stand-in, which hands the AI and sample
// commands on to the program started on the main road's data folder (a
// plasma machine in inches whose post moves Z, and the preset "Mild 6").
import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Browser, Page } from 'playwright-core';
import { uiSource } from '../build_paths.ts';
import type { ProcessPreset } from '../app/forms.ts';
import { appProgram, launchBrowser, openStandInPage, programBuilt, startProgram, type Running } from './harness.ts';
import { StandIn } from './stand_in.ts';

const reply = readFileSync(resolve(uiSource, 'e2e/data/ai-setup/presets_reply.txt'), 'utf8');

let browser: Browser;
let program: Running;
let server: StandIn;
let page: Page;

describe.skipIf(!programBuilt)('the AI setup dialog over the program', () => {
  beforeAll(async () => {
    [browser, program, server] = await Promise.all([
      launchBrowser(),
      startProgram({ program: appProgram, seed: 'main-road' }),
      new StandIn().start(),
    ]);
    server.forward(['bootstrap', 'ai_prompt', 'ai_read', 'ai_read_file', 'sample_gcode'], program);
    const opened = await openStandInPage(browser, server, '/test-pages/ai_setup.html', { viewport: { width: 1366, height: 768 } });
    page = opened.page;
    await opened.context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: server.origin });
    await page.getByRole('button', { name: 'Presets From AI' }).waitFor();
  });
  afterAll(async () => {
    await browser?.close();
    await server?.close();
    if (program) expect(await program.stop()).toBe(0);
  });

  it('copies the prompt, checks a pasted reply and answers the presets left ticked', async () => {
    await page.getByRole('button', { name: 'Presets From AI' }).click();
    const dialog = page.getByRole('dialog', { name: 'Presets From AI' });
    const prompt = dialog.getByRole('textbox', { name: 'Prompt' });
    await expect.poll(() => prompt.inputValue()).toContain('Mild 6');
    const written = await prompt.inputValue();
    await dialog.getByRole('button', { name: 'Copy Prompt' }).click();
    await page.getByText('Prompt Copied').waitFor();
    expect(await page.evaluate(() => navigator.clipboard.readText())).toBe(written);

    await dialog.getByRole('textbox', { name: "The assistant's reply" }).fill(reply);
    await dialog.getByRole('button', { name: 'Check Reply' }).click();
    const rows = dialog.locator('.tool-table tbody tr');
    await expect.poll(() => rows.count()).toBe(2);
    expect(await rows.nth(0).textContent()).toContain('Changes yours');
    expect(await rows.nth(1).textContent()).toContain('New preset');
    expect(await dialog.locator('.ai-changes').allTextContents()).toEqual(['Kerf Width: 0.0591 in → 0.063 in', 'Feed Rate: 98.4 in/min → 108.3 in/min']);

    await dialog.getByRole('checkbox', { name: 'Use Mild 10, 65 A' }).uncheck();
    await dialog.getByRole('button', { name: 'Use 1 Preset' }).click();
    await dialog.waitFor({ state: 'detached' });
    const answer = JSON.parse((await page.getByRole('status', { name: 'Answer' }).textContent()) ?? 'null') as {
      machine: unknown;
      presets: ProcessPreset[];
      asNew: boolean;
    };
    expect([answer.machine, answer.asNew]).toEqual([null, false]);
    expect(answer.presets.map((p) => [p.id, p.name, p.kerf_mm, p.feed_mm_min])).toEqual([['mild-6', 'Mild 6', 1.6, 2750]]);
  });
});
