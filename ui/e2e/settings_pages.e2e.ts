// The costs, general and security pages and the licences dialog in the
// program itself, clicked through from the start screen: what they change
// lands in the data folder (or the page storage) and holds after a restart.
import { cpSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Browser, Page } from 'playwright-core';
import { uiOut, uiSource } from '../build_paths.ts';
import { appProgram, launchBrowser, openPage, programBuilt, startProgram, type Running } from './harness.ts';

let browser: Browser;
beforeAll(async () => {
  if (programBuilt) browser = await launchBrowser();
});
afterAll(async () => {
  await browser?.close();
});

/** Runs `walk` on the program's page over the data folder, then stops the program. */
async function withProgram(dataDir: string, walk: (page: Page, program: Running) => Promise<void>): Promise<void> {
  const program = await startProgram({ program: appProgram, dataDir });
  try {
    const { page, context } = await openPage(browser, program.address);
    try {
      await page.locator('main.start').waitFor();
      await walk(page, program);
    } finally {
      await context.close();
    }
  } finally {
    expect(await program.stop()).toBe(0);
  }
}

async function openTab(page: Page, tab: string) {
  await page.getByRole('button', { name: 'Settings', exact: true }).click();
  await page.locator('.settings').waitFor();
  await page.getByRole('navigation', { name: 'Settings sections' }).getByRole('button', { name: tab, exact: true }).click();
}

let dataDir: string;
beforeAll(() => {
  dataDir = mkdtempSync(join(tmpdir(), 'torvane-settings-pages-'));
  cpSync(resolve(uiSource, 'e2e/data/start-screen'), dataDir, { recursive: true });
});
afterAll(() => rmSync(dataDir, { recursive: true, force: true }));

describe.skipIf(!programBuilt)('the settings pages in the program', () => {
  it('keeps the stock warning off across a restart', async () => {
    const warning = (page: Page) => page.getByRole('switch', { name: 'Warn When Not Cut From Stock' });
    await withProgram(dataDir, async (page) => {
      await openTab(page, 'General');
      expect(await warning(page).getAttribute('aria-checked')).toBe('true');
      await warning(page).click();
      await page.locator('[role="switch"][aria-checked="false"]').waitFor();
      // The page writes its storage through the program in the background
      // (the hook's own store is another copy): wait for the file itself
      // before the program is stopped.
      const stored = () => {
        try {
          return JSON.parse(readFileSync(join(dataDir, 'page-storage.json'), 'utf8')) as Record<string, string>;
        } catch {
          return {};
        }
      };
      await expect.poll(() => stored()['torvane.warn-not-from-stock']).toBe('0');
    });
    await withProgram(dataDir, async (page) => {
      await openTab(page, 'General');
      expect(await warning(page).getAttribute('aria-checked')).toBe('false');
    });
  });

  it('saves the markup into costs.json', async () => {
    await withProgram(dataDir, async (page, program) => {
      await openTab(page, 'Costs');
      const markup = page.getByRole('textbox', { name: 'Markup' });
      await markup.fill('37.5');
      await markup.press('Enter');
      await page.getByRole('button', { name: 'Save', exact: true }).click();
      await page.getByText('Costs Saved').waitFor();
      const saved = JSON.parse(readFileSync(join(program.dataDir, 'costs.json'), 'utf8'));
      expect(saved.markup_percent).toBe(37.5);
      expect(await page.getByRole('button', { name: 'Save', exact: true }).isDisabled()).toBe(true);
    });
  });

  it('turns the PIN on with a hash in admin.json; after Lock the settings ask for it', async () => {
    await withProgram(dataDir, async (page, program) => {
      await openTab(page, 'Security');
      await page.getByLabel('New PIN (4 to 8 Digits)').pressSequentially('24a68');
      await page.getByLabel('New PIN Again').fill('2468');
      // Enter in a field submits the form.
      await page.getByLabel('New PIN Again').press('Enter');
      await page.getByLabel('Current PIN').waitFor();
      expect(await page.locator('.settings__who').textContent()).toBe('Admin Mode');
      const admin = readFileSync(join(program.dataDir, 'admin.json'), 'utf8');
      expect(admin).toMatch(/\$argon2id\$/);
      expect(admin).not.toContain('2468');
      await page.locator('.settings__bar').getByRole('button', { name: 'Lock', exact: true }).click();
      await page.locator('main.start').waitFor();
      await page.getByRole('button', { name: 'Settings', exact: true }).click();
      const dialog = page.getByRole('dialog');
      await dialog.locator('input[type="password"]').waitFor();
      expect(await dialog.locator('.modal__title').textContent()).toBe('Admin PIN');
    });
  });

  it('shows the built notices from the start screen; Enter right after opening presses Done', async () => {
    // The service's client library goes into the page only in a build with a
    // service to talk to (its origin is the first line of the build's stamp).
    const withService = readFileSync(join(uiOut, 'service_origin.txt'), 'utf8').split('\n')[0] !== '';
    const dependencies = Object.keys(JSON.parse(readFileSync(join(uiSource, 'package.json'), 'utf8')).dependencies).filter(
      (d) => withService || d !== '@supabase/supabase-js',
    );
    await withProgram(dataDir, async (page) => {
      await page.getByRole('button', { name: 'Open Source Licenses' }).click();
      const dialog = page.getByRole('dialog', { name: 'Open Source Licenses' });
      const box = dialog.locator('pre.code-box.licenses');
      await box.waitFor();
      await page.waitForFunction(() => document.querySelector('pre.licenses')?.getAttribute('aria-busy') === 'false');
      const text = (await box.textContent()) ?? '';
      expect(text.startsWith('Torvane Open Source Licenses')).toBe(true);
      const listed = text.split(/\r?\n/).filter((l) => l.startsWith('  ')).map((l) => l.trim().split(' ')[0]);
      expect(dependencies.filter((d) => !listed.includes(d))).toEqual([]);
      await dialog.getByRole('button', { name: 'Close' }).click();

      await page.getByRole('button', { name: 'Open Source Licenses' }).click();
      await dialog.waitFor();
      await page.keyboard.press('Enter');
      await dialog.waitFor({ state: 'detached' });
    });
  });
});
