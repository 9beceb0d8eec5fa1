// The start screen in chromium: on the stand-in with scripted start-up
// answers (the failure card, the recent rows and their tips), and in the
// program itself on a seeded data folder once its bootstrap is in the
// command table.
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Browser } from 'playwright-core';
import { appProgram, launchBrowser, openPage, programBuilt, startProgram } from './harness.ts';
import { StandIn } from './stand_in.ts';
import { startAnswers } from './tour.ts';

let browser: Browser;
beforeAll(async () => {
  browser = await launchBrowser();
});
afterAll(async () => {
  await browser?.close();
});

async function standIn(answer: () => unknown) {
  const server = await new StandIn().start();
  server.command('bootstrap', answer).command('list_stock', () => ({ schema: 3, next_sheet: 1, next_remnant: 1, items: [], history: [] }));
  const { page, context } = await openPage(browser, server.launchAddress, { hook: false });
  return { server, page, async close() { await context.close(); await server.close(); } };
}

describe('the start screen on the stand-in', () => {
  it('shows the failure card alone, then the screens after "Try again"', async () => {
    let fail = true;
    const s = await standIn(() => (fail ? startAnswers.failed() : startAnswers.empty()));
    try {
      await s.page.getByRole('heading', { name: "Torvane couldn't start" }).waitFor();
      expect(await s.page.getByText("Can't read the data folder.").count()).toBe(1);
      expect(await s.page.getByRole('button', { name: 'New Job' }).count()).toBe(0);
      fail = false;
      await s.page.getByRole('button', { name: 'Try again' }).click();
      await s.page.getByRole('button', { name: 'New Job' }).waitFor();
    } finally {
      await s.close();
    }
  });

  it('never shows an empty root once the boot area is up, through to the start screen', async () => {
    const server = await new StandIn().start();
    // A slow start-up answer keeps the boot area up for a while.
    server.command('bootstrap', async () => (await new Promise((r) => setTimeout(r, 500)), startAnswers.empty()));
    server.command('list_stock', () => ({ schema: 3, next_sheet: 1, next_remnant: 1, items: [], history: [] }));
    const context = await browser.newContext();
    try {
      // Every frame from the first, whether the root shows anything.
      await context.addInitScript(() => {
        const w = window as unknown as { shown: boolean[] };
        w.shown = [];
        const tick = () => {
          w.shown.push((document.getElementById('root')?.childElementCount ?? 0) > 0);
          requestAnimationFrame(tick);
        };
        requestAnimationFrame(tick);
      });
      const page = await context.newPage();
      await page.goto(server.launchAddress);
      await page.getByRole('button', { name: 'New Job' }).waitFor();
      const shown = await page.evaluate(() => (window as unknown as { shown: boolean[] }).shown);
      const first = shown.indexOf(true);
      expect(first).toBeGreaterThanOrEqual(0);
      expect(shown.slice(first).every(Boolean)).toBe(true);
    } finally {
      await context.close();
      await server.close();
    }
  });

  it('shows recovery and recent rows, the gone file disabled with its tip', async () => {
    const s = await standIn(startAnswers.busy);
    try {
      await s.page.getByText('Not Found').waitFor();
      expect(await s.page.locator('.recover-row').count()).toBe(1);
      expect(await s.page.locator('.recent-row').count()).toBe(2);
      const gone = s.page.locator('.recent-row').nth(1);
      expect(await gone.locator('.recent-row__open').isDisabled()).toBe(true);
      await gone.locator('.recent-row__open').hover({ force: true });
      await s.page.getByRole('tooltip').waitFor();
      expect(await s.page.getByRole('tooltip').textContent()).toBe("/home/shop/old/base-plate.torvane isn't there anymore");
    } finally {
      await s.close();
    }
  });
});

describe.skipIf(!programBuilt)('the start screen in the program', () => {
  it('shows the machine and both recent rows from the seeded data folder', async () => {
    const program = await startProgram({ program: appProgram, seed: 'start-screen' });
    try {
      const kept = join(program.dataDir, 'gussets.torvane');
      writeFileSync(kept, '{}');
      const recent = {
        schema: 3,
        jobs: [
          { path: kept, name: 'Gussets', opened: '2026-03-02T10:00:00Z' },
          { path: join(program.dataDir, 'deleted.torvane'), name: 'Deleted Job', opened: '2026-03-01T10:00:00Z' },
        ],
      };
      writeFileSync(join(program.dataDir, 'recent.json'), JSON.stringify(recent, null, 2) + '\n');
      const { page, context } = await openPage(browser, program.address);
      try {
        await page.getByText('Shop Plasma, bed 60 x 120 in').waitFor();
        expect(await page.locator('.recent-row').count()).toBe(2);
        expect(await page.getByText('Not Found').count()).toBe(1);
      } finally {
        await context.close();
      }
    } finally {
      expect(await program.stop()).toBe(0);
    }
  });
});
