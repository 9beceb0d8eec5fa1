// The settings rows against the pages: on a machine of each process, going
// to every row of the settings search finds and marks an element that shows
// the row's label. Tabs whose pages are still stand-ins (see the test page)
// check the frame's navigation only.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { openTestPage } from './harness.ts';

let page: Page;
let close: () => Promise<void>;
beforeAll(async () => {
  ({ page, close } = await openTestPage('settings.html', { width: 1366, height: 768 }));
  await page.locator('.settings').waitFor();
});
afterAll(async () => {
  await close?.();
});

describe('the settings rows', () => {
  it.each(['Plasma', 'Laser', 'Mill', 'Waterjet'])('each row of a %s machine finds its setting', async (process) => {
    const missed = await page.evaluate((p) => window.settingsWalk.walk(p as 'Plasma'), process);
    expect(missed).toEqual([]);
  });

  it('a result picked in the search shows its tab and marks its setting', async () => {
    await page.getByRole('textbox', { name: 'Search settings' }).fill('quality');
    await page.getByRole('button', { name: /Quality/ }).click();
    await page.locator('.setting--found').waitFor();
    expect(await page.locator('.setting--found label').textContent()).toBe('Quality');
    expect(await page.getByRole('button', { name: 'Presets', exact: true }).getAttribute('aria-current')).toBe('page');
  });
});
