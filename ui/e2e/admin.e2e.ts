// Admin mode in the program itself: with a PIN set and admin mode locked,
// the start screen's "Settings" asks for the PIN; a wrong one keeps the
// start screen, the right one opens the settings. The settings screen is
// clicked through as a user would, and its Lock locks the native side.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Browser } from 'playwright-core';
import { appProgram, launchBrowser, openPage, programBuilt, startProgram } from './harness.ts';

const reason = 'Settings change the machine and presets for everyone, so they need the admin PIN.';

let browser: Browser;
beforeAll(async () => {
  if (programBuilt) browser = await launchBrowser();
});
afterAll(async () => {
  await browser?.close();
});

describe.skipIf(!programBuilt)('admin mode in the program', () => {
  it('asks the PIN before the settings open from the start screen', async () => {
    const program = await startProgram({ program: appProgram, seed: 'start-screen' });
    try {
      const { page, context } = await openPage(browser, program.address);
      try {
        await page.evaluate(async () => {
          const b = window.torvaneBridge;
          await b.ready;
          await b.plain(b.commandApi.setPin('2468'));
          await b.plain(b.commandApi.lock());
        });
        // The page reads admin mode from the program as it starts.
        await page.reload();
        await page.getByRole('button', { name: 'Settings', exact: true }).click();
        const dialog = page.getByRole('dialog');
        await dialog.getByText(reason).waitFor();
        const pin = dialog.locator('input[type="password"]');

        await pin.fill('1357');
        await dialog.getByRole('button', { name: 'Unlock' }).click();
        await dialog.getByText('That PIN is wrong. Try again.').waitFor();
        expect(await page.locator('main.start').count()).toBe(1);

        await pin.fill('2468');
        await dialog.getByRole('button', { name: 'Unlock' }).click();
        // The settings screen, or its slot's placeholder while the screen is not there.
        await page.locator('main[aria-label="Settings"], .settings').first().waitFor();
        expect(await page.getByRole('dialog').count()).toBe(0);
        expect(await page.locator('main.start').count()).toBe(0);
      } finally {
        await context.close();
      }
    } finally {
      expect(await program.stop()).toBe(0);
    }
  });

  it('moves through the settings screen from the start screen and locks from it', async () => {
    const program = await startProgram({ program: appProgram, seed: 'start-screen' });
    try {
      const { page, context } = await openPage(browser, program.address);
      try {
        const openSettings = () => page.getByRole('button', { name: 'Settings', exact: true }).click();
        const nav = page.getByRole('navigation', { name: 'Settings sections' });
        const current = (tab: string) => nav.getByRole('button', { name: tab, exact: true }).getAttribute('aria-current');
        await openSettings();
        await nav.waitFor();
        expect(await current('Machine')).toBe('page');
        expect(await page.getByRole('button', { name: 'Lock' }).count()).toBe(0);

        await nav.getByRole('button', { name: 'Costs', exact: true }).click();
        await expect.poll(() => current('Costs')).toBe('page');
        expect(await current('Machine')).toBeNull();
        expect(await page.getByRole('switch', { name: 'Advanced' }).count()).toBe(0);

        await page.getByRole('textbox', { name: 'Search settings' }).fill('feed');
        await expect.poll(() => page.locator('.settings__found').allTextContents()).toContain('Feed RatePresets, Preset');
        await page.getByRole('textbox', { name: 'Search settings' }).fill('');
        await page.getByRole('button', { name: 'Done' }).click();
        await page.locator('main.start').waitFor();

        // With a PIN set (and admin mode unlocked), the bar offers Lock.
        await page.evaluate(async () => {
          const b = window.torvaneBridge;
          await b.ready;
          await b.plain(b.commandApi.setPin('2468'));
          await b.plain(b.commandApi.unlock('2468'));
        });
        await page.reload();
        await openSettings();
        await page.getByText('Admin Mode', { exact: true }).waitFor();
        await page.getByRole('button', { name: 'Lock' }).click();
        await page.locator('main.start').waitFor();
        const admin = await page.evaluate(async () => {
          const b = window.torvaneBridge;
          return (await b.plain(b.commandApi.bootstrap())).admin;
        });
        expect(admin).toBe(false);
      } finally {
        await context.close();
      }
    } finally {
      expect(await program.stop()).toBe(0);
    }
  });
});
