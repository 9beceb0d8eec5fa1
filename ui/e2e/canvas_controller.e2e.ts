// The canvas controller with the browser's own pointer on the sheet-view test
// page: a real mouse drag moves a copy by the dragged distance over the zoom,
// the browser's context menu never opens (the part menu does), and the wheel
// zooms without scrolling the page.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { openTestPage } from './harness.ts';

let opened: Awaited<ReturnType<typeof openTestPage>>;
let page: Page;

beforeAll(async () => {
  opened = await openTestPage('sheet_view.html', { width: 1280, height: 720 });
  page = opened.page;
  await page.waitForFunction(() => window.torvaneSheetTest?.ready());
  await page.evaluate(() => {
    const w = window as unknown as { prevented: Record<string, boolean> };
    w.prevented = {};
    for (const type of ['contextmenu', 'wheel']) document.addEventListener(type, (e) => (w.prevented[type] = e.defaultPrevented), { passive: true });
  });
});
afterAll(async () => {
  await opened?.close();
});

const placedOf = (id: string) =>
  page.evaluate((i) => window.torvaneSheetTest.stores.job.getState().doc.instances.find((c) => c.id === i)!.placed!, id);

describe('the controller in chromium', () => {
  it('moves a dragged copy by the distance over the zoom', async () => {
    const { zoom } = (await page.evaluate(() => window.torvaneSheetTest.state())).camera;
    // A point of the large copy away from the small one lying on it.
    const from = await page.evaluate(() => window.torvaneSheetTest.toScreen({ x: 200, y: 200 }));
    const steps = () => page.evaluate(() => window.torvaneSheetTest.stores.job.getState().past.length);
    const stepsBefore = await steps();
    await page.mouse.move(from.x, from.y);
    await page.mouse.down();
    for (let k = 1; k <= 10; k++) await page.mouse.move(from.x + 12 * k, from.y + 5 * k);
    await page.mouse.up();
    const placed = await placedOf('big-1');
    expect(Math.abs(placed.x_mm - (300 + 120 / zoom))).toBeLessThan(0.5);
    expect(Math.abs(placed.y_mm - (250 - 50 / zoom))).toBeLessThan(0.5);
    expect(await steps()).toBe(stepsBefore + 1);
  });

  it('opens the part menu on a right click and never the browser menu', async () => {
    const p = await page.evaluate(() => window.torvaneSheetTest.toScreen({ x: 350, y: 250 }));
    await page.mouse.click(p.x, p.y, { button: 'right' });
    expect(await page.evaluate(() => (window as unknown as { prevented: Record<string, boolean> }).prevented.contextmenu)).toBe(true);
    const menu = await page.evaluate(() => window.torvaneSheetTest.stores.view.getState().partMenu);
    expect(menu!.ids).toEqual(['small-1']);
    expect(Math.abs(menu!.x - p.x) + Math.abs(menu!.y - p.y)).toBeLessThan(1.5);
  });

  it('zooms out on a wheel step down, keeping the page where it is', async () => {
    const before = (await page.evaluate(() => window.torvaneSheetTest.state())).camera.zoom;
    await page.mouse.move(640, 360);
    await page.mouse.wheel(0, 100);
    await page.waitForFunction((z) => window.torvaneSheetTest.state().camera.zoom !== z, before);
    const after = (await page.evaluate(() => window.torvaneSheetTest.state())).camera.zoom;
    expect(after / before).toBeCloseTo(Math.exp(-100 * 0.0016), 6);
    expect(await page.evaluate(() => (window as unknown as { prevented: Record<string, boolean> }).prevented.wheel)).toBe(true);
    expect(await page.evaluate(() => [window.scrollX, window.scrollY])).toEqual([0, 0]);
  });
});

describe('Space beside the view', () => {
  it('activates a focused button, switch and select, and pans only over the view with the focus on the page', async () => {
    const side = await openTestPage('sheet_view.html?controls', { width: 1280, height: 720 });
    try {
      const p = side.page;
      await p.waitForFunction(() => window.torvaneSheetTest?.ready());
      const activations = () => p.evaluate(() => ({ ...window.torvaneSheetTest.activations }));
      const cursor = () => p.evaluate(() => document.querySelector('canvas')!.style.cursor);
      // The pointer rests on the view the whole time.
      await p.mouse.move(640, 400);
      await p.focus('#beside-button');
      await p.keyboard.press('Space');
      await p.focus('button.switch');
      await p.keyboard.press('Space');
      expect(await activations()).toEqual({ button: 1, switch: 1, select: 0 });
      expect(await cursor()).not.toBe('grab');
      await p.focus('#beside-select');
      await p.keyboard.press('Space');
      await p.waitForFunction(() => !!document.activeElement?.closest('.select-menu'));
      await p.keyboard.press('s');
      await p.locator('.select-menu__item[data-highlighted]', { hasText: 'Second' }).waitFor();
      await p.keyboard.press('Enter');
      await p.locator('.select-menu').waitFor({ state: 'detached' });
      expect(await activations()).toEqual({ button: 1, switch: 1, select: 1 });

      // The closed menu hands the focus back to its button a moment later:
      // only then does taking it away leave the page with the focus.
      await p.waitForFunction(() => document.activeElement?.id === 'beside-select');
      await p.evaluate(() => (document.activeElement as HTMLElement | null)?.blur());
      const before = (await p.evaluate(() => window.torvaneSheetTest.state())).camera;
      await p.keyboard.down('Space');
      await expect.poll(cursor).toBe('grab');
      await p.mouse.down();
      await p.mouse.move(700, 430, { steps: 5 });
      await p.mouse.up();
      await p.keyboard.up('Space');
      const after = (await p.evaluate(() => window.torvaneSheetTest.state())).camera;
      expect([after.x - before.x, after.y - before.y]).toEqual([60, 30]);
      expect(await cursor()).toBe('default');
    } finally {
      await side.close();
    }
  });
});
