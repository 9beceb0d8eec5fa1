// Walks the screen tour: every stop passes axe without serious or critical
// findings and leaves its screenshots in build/ui-artifacts.
import { existsSync } from 'node:fs';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Browser, Page } from 'playwright-core';
import { launchBrowser } from './harness.ts';
import { tourStops, visit } from './tour.ts';

let browser: Browser;
let page: Page;
beforeAll(async () => {
  browser = await launchBrowser();
  page = await (await browser.newContext()).newPage();
});
afterAll(async () => {
  await browser?.close();
});

describe('the screen tour', () => {
  it.each(tourStops.map((s) => [s.name, s] as const))('%s', async (_, stop) => {
    const report = await visit(page, stop);
    expect(report.blocking).toEqual([]);
    expect(report.screenshots).toHaveLength(4);
    for (const f of report.screenshots) expect(existsSync(f)).toBe(true);
  });
});
