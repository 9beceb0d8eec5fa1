// A shop's first day in the program itself, clicked as a user would on a
// 1366 x 768 window: thirty drawings that name no units, ten of them of
// several parts, added in one pick, ask the units once for all of them; the
// copies of several rows are set from the keyboard alone; then the job's
// 2500 x 1250 mm sheet stays whole in the sheet view, fitted, while
// the window narrows to its smallest width and widens again. The sheet view
// is read through the status bar's cursor position at the canvas corners and
// its zoom, as a user would read it.
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Browser, Page } from 'playwright-core';
import { appProgram, launchBrowser, openPage, programBuilt, queueDialogAnswers, seedDataFolder, startProgram, type Running, type SeededFolder } from './harness.ts';

const drawings = 30;
/** Every third drawing holds three separate squares, the rest one. */
const partsOf = (n: number) => (n % 3 === 2 ? 3 : 1);

/** A drawing of `parts` squares side by side, without a units header. */
function drawing(parts: number): string {
  const square = (x: number, size: number) =>
    ['0', 'LWPOLYLINE', '8', '0', '90', '4', '70', '1', ...[[x, 0], [x + size, 0], [x + size, size], [x, size]].flatMap(([px, py]) => ['10', `${px}`, '20', `${py}`])];
  const entities = Array.from({ length: parts }, (_, k) => square(k * 60, 40 - 5 * k)).flat();
  return [...['0', 'SECTION', '2', 'ENTITIES'], ...entities, ...['0', 'ENDSEC', '0', 'EOF']].join('\n') + '\n';
}

let browser: Browser;
let program: Running;
let page: Page;
let seeded: SeededFolder;
let folder: string;

beforeAll(async () => {
  if (!programBuilt) return;
  seeded = seedDataFolder();
  folder = mkdtempSync(join(tmpdir(), 'torvane-drawings-'));
  [browser, program] = await Promise.all([launchBrowser(), startProgram({ program: appProgram, dataDir: seeded.dataDir })]);
  ({ page } = await openPage(browser, program.address, { viewport: { width: 1366, height: 768 } }));
  await page.evaluate(() => window.torvaneBridge.ready);
});
afterAll(async () => {
  await browser?.close();
  if (program) expect(await program.stop()).toBe(0);
  seeded?.remove();
  if (folder) rmSync(folder, { recursive: true, force: true });
});

/** The sheet point the status bar names under the pointer at (x, y) of the page, in inches. */
async function pointAt(x: number, y: number): Promise<{ x: number; y: number }> {
  await page.mouse.move(x, y);
  const text = (await page.getByRole('group', { name: 'Cursor position' }).textContent()) ?? '';
  const [, px, py] = /X\s*(-?[\d,.]+).*Y\s*(-?[\d,.]+)/.exec(text) ?? [];
  return { x: Number(px?.replace(/,/g, '')), y: Number(py?.replace(/,/g, '')) };
}

/** Whether the sheet of w x l inches lies inside the sheet view: its corners inside those of the canvas. */
async function sheetInView(w: number, l: number): Promise<boolean> {
  const host = await page.locator('.canvas-host').boundingBox();
  if (!host) throw new Error('The sheet view is not drawn.');
  const topLeft = await pointAt(host.x + 2, host.y + 2);
  const bottomRight = await pointAt(host.x + host.width - 2, host.y + host.height - 2);
  return topLeft.x <= 0 && topLeft.y >= l && bottomRight.x >= w && bottomRight.y <= 0;
}

const zoomText = () => page.locator('.statusbar .status__item.num').filter({ hasText: /%$/ }).textContent();

describe.skipIf(!programBuilt)('a shop job in the program', () => {
  it('asks the units of thirty drawings once, for the other 29, and imports them all', async () => {
    const paths = Array.from({ length: drawings }, (_, n) => {
      const path = join(folder, `part-${String(n + 1).padStart(2, '0')}.dxf`);
      writeFileSync(path, drawing(partsOf(n)));
      return path;
    });
    await page.getByRole('button', { name: 'New Job' }).click();
    await page.locator('.canvas-host[data-ready="true"]').waitFor();
    const parts = page.getByRole('complementary', { name: 'Parts and sheet' });
    await queueDialogAnswers(page, [paths]);
    await parts.getByRole('button', { name: 'Add Parts' }).click();
    const question = page.getByRole('dialog', { name: 'Which units?' });
    await question.getByText('part-01.dxf').waitFor();
    await question.getByRole('radio', { name: 'Millimeters' }).click();
    await question.getByRole('switch', { name: 'Use for the Other 29 Files' }).click();
    await question.getByRole('button', { name: 'Import', exact: true }).click();
    await question.waitFor({ state: 'detached' });
    const all = Array.from({ length: drawings }, (_, n) => partsOf(n)).reduce((a, b) => a + b, 0);
    await expect.poll(() => parts.locator('.part-row').count()).toBe(all);
    // No second question on the way: the one answer went for every drawing.
    expect(await page.getByRole('dialog').count()).toBe(0);
    // Read in millimetres, as answered: the first square is 40 mm.
    await parts.getByText('1.575 x 1.575 in').first().waitFor();
  });

  it('sets the copies of several rows from the keyboard alone: Enter commits a count, Tab goes on to the count of the next row', async () => {
    const parts = page.getByRole('complementary', { name: 'Parts and sheet' });
    const counts = parts.getByRole('textbox', { name: /^copies of / });
    await counts.first().focus();
    for (let row = 0; row < 3; row++) {
      await page.keyboard.type('4');
      await page.keyboard.press('Enter');
      const next = await counts.nth(row + 1).getAttribute('aria-label');
      for (let tabs = 0; tabs < 10 && (await page.evaluate(() => document.activeElement?.getAttribute('aria-label'))) !== next; tabs++) {
        await page.keyboard.press('Tab');
      }
      expect(await page.evaluate(() => document.activeElement?.getAttribute('aria-label'))).toBe(next);
    }
    expect((await parts.locator('.part-row__placed').allTextContents()).slice(0, 4)).toEqual(['0 of 4 placed', '0 of 4 placed', '0 of 4 placed', '0 of 1 placed']);
  });

  it('keeps the 2500 x 1250 mm sheet whole and fitted while the window narrows to its smallest and widens again', async () => {
    const sidebar = page.getByRole('complementary', { name: 'Job setup' });
    await sidebar.getByRole('combobox', { name: 'Sheet size' }).click();
    await page.getByRole('option', { name: 'Custom Size…' }).click();
    const form = page.getByRole('dialog', { name: 'Custom sheet size' });
    await form.getByRole('textbox', { name: 'Sheet width' }).fill('2500mm');
    await form.getByRole('textbox', { name: 'Sheet length' }).fill('1250mm');
    await form.getByRole('button', { name: 'Use Size' }).click();
    await form.waitFor({ state: 'detached' });
    const [w, l] = [2500 / 25.4, 1250 / 25.4];
    // The new sheet is fitted with its tray and the bed; then to the sheet alone (Zoom to Sheet).
    for (const fitSheet of [false, true]) {
      if (fitSheet) await page.getByRole('button', { name: 'Zoom to Sheet' }).click();
      for (const width of [1100, 1366, 1100, 1366]) {
        await page.setViewportSize({ width, height: 768 });
        await expect.poll(() => sheetInView(w, l), { message: `at ${width} px` }).toBe(true);
        if (fitSheet) expect(await zoomText()).toBe('100%');
      }
    }
  });
});
