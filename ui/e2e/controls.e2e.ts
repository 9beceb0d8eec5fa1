// The controls and the modal frame in chromium: the select's groups,
// placeholder, typeahead and focus rule, the modal's closing rules, focus
// trap and focus return, and the tips' rest and skip delays.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Browser, Page } from 'playwright-core';
import { launchBrowser, openStandInPage } from './harness.ts';
import { StandIn } from './stand_in.ts';

let browser: Browser;
let server: StandIn;

beforeAll(async () => {
  server = await new StandIn().start();
  browser = await launchBrowser();
});
afterAll(async () => {
  await browser?.close();
  await server?.close();
});

// A loaded two-core machine can take seconds for a frame: every wait here is
// for a state, and may take a minute before it counts as a failure.
const settleTimeout = 60_000;

async function gallery(query = '', before?: (page: Page) => Promise<void>): Promise<Page> {
  const { page } = await openStandInPage(browser, server, `/test-pages/controls.html${query}`, {
    before: async (p) => {
      p.setDefaultTimeout(settleTimeout);
      await before?.(p);
    },
  });
  await page.waitForSelector('#root > *');
  return page;
}

const focusedName = (page: Page) =>
  page.evaluate(() => {
    const e = document.activeElement as HTMLElement | null;
    return e?.getAttribute('aria-label') ?? e?.textContent ?? '';
  });

/**
 * The focus once it has settled on the element of this name. A closing menu
 * or dialog gives the focus back a task after it is removed, so the focus is
 * still on the page's body when its removal is seen.
 */
async function focusSettlesOn(page: Page, name: string) {
  await expect.poll(() => focusedName(page), { timeout: settleTimeout }).toBe(name);
}

/** Lets the page run the tasks queued so far, such as the focus return of a closed menu. */
async function pageTasksRun(page: Page) {
  await page.evaluate(() => new Promise<void>((done) => setTimeout(done, 0)));
}

/** The open menu once it has settled: its pop-in ended and the focus moved into it. */
async function openMenu(page: Page) {
  const menu = page.locator('.select-menu');
  await menu.waitFor();
  await menu.evaluate((e) => Promise.all(e.getAnimations().map((a) => a.finished)));
  await page.waitForFunction(() => !!document.activeElement?.closest('.select-menu'));
  return menu;
}

describe('Select', () => {
  it('lists a group met twice apart under two headings, and a value not in the list shows the placeholder', async () => {
    const page = await gallery();
    expect(await page.getByRole('combobox', { name: 'Unknown choice' }).textContent()).toBe('Nothing chosen');
    await page.locator('#material').click();
    const menu = await openMenu(page);
    expect(await menu.locator('.select-menu__group').allTextContents()).toEqual(['Steel', 'Steel']);
    expect(await menu.getByRole('group').count()).toBe(2);
    const box = await menu.boundingBox();
    const trigger = await page.locator('#material').boundingBox();
    expect(box!.y - (trigger!.y + trigger!.height)).toBeCloseTo(4, 0);
    expect(box!.width).toBeGreaterThanOrEqual(trigger!.width - 0.5);
    expect(await menu.getByRole('option', { name: 'Aluminium' }).getAttribute('aria-disabled')).toBe('true');
    await page.context().close();
  });

  it('picks the first option starting with the typed letter in the open list', async () => {
    const page = await gallery();
    await page.locator('#material').click();
    await openMenu(page);
    await page.keyboard.press('a');
    await page.locator('.select-menu__item[data-highlighted]', { hasText: 'Armour plate' }).waitFor();
    await page.keyboard.press('Enter');
    await page.locator('.select-menu').waitFor({ state: 'detached' });
    expect(await page.evaluate(() => window.reported)).toEqual([['material', 'ar']]);
    await focusSettlesOn(page, 'Material');
    await page.context().close();
  });

  it('leaves the focus off the select when onClosed answers true', async () => {
    const page = await gallery();
    await page.locator('#away').click();
    await openMenu(page);
    await page.keyboard.press('Escape');
    await page.locator('.select-menu').waitFor({ state: 'detached' });
    await pageTasksRun(page);
    expect(await focusedName(page)).not.toBe('Keeps focus away');
    await page.context().close();
  });
});

describe('Modal', () => {
  it('ignores overlay clicks, keeps Tab inside, takes the autoFocus element first and returns focus on close', async () => {
    const page = await gallery();
    await page.getByRole('button', { name: 'Open md' }).click();
    const dialog = page.getByRole('dialog', { name: 'A md dialog' });
    await dialog.waitFor();
    await focusSettlesOn(page, 'Done');
    // The title is the description when none is given.
    const describedBy = await dialog.getAttribute('aria-describedby');
    expect(await page.locator(`[id="${describedBy}"]`).textContent()).toBe('A md dialog');
    await page.mouse.click(5, 5);
    expect(await dialog.isVisible()).toBe(true);
    const seen = new Set<string>();
    for (let i = 0; i < 8; i++) {
      await page.keyboard.press('Tab');
      expect(await page.evaluate(() => !!document.activeElement?.closest('[role="dialog"]'))).toBe(true);
      seen.add(await focusedName(page));
    }
    expect([...seen].sort()).toEqual(['Cancel', 'Close', 'Dialog width', 'Done']);
    await page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'detached' });
    expect(await page.evaluate(() => window.reported)).toEqual([['close']]);
    await focusSettlesOn(page, 'Open md');
    await page.context().close();
  });

  it('has no close button and stays on Escape while not closable', async () => {
    const page = await gallery('?modal=sm&closable=0');
    const dialog = page.getByRole('dialog', { name: 'A sm dialog' });
    await dialog.waitFor();
    expect(await dialog.getByRole('button', { name: 'Close' }).count()).toBe(0);
    await page.keyboard.press('Escape');
    await page.mouse.click(5, 5);
    expect(await dialog.isVisible()).toBe(true);
    expect(await page.evaluate(() => window.reported)).toEqual([]);
    await page.context().close();
  });

  it.each([
    ['sm', 1366, 400],
    ['md', 1366, 460],
    ['lg', 1366, 640],
    ['xl', 1366, 900],
    ['sm', 420, 420 * 0.92],
    ['xl', 800, 800 * 0.96],
  ])('a %s panel in a %i px window is %d px wide and centred in it', async (size, width, expected) => {
    const { page } = await openStandInPage(browser, server, `/test-pages/controls.html?modal=${size}`, { viewport: { width, height: 700 } });
    const panel = page.getByRole('dialog');
    await panel.waitFor();
    await page.waitForFunction(() => getComputedStyle(document.querySelector('.modal')!).opacity === '1');
    // The layout width: the opening scale may still be running once the
    // panel is opaque, and a loaded machine then measures its box mid-way.
    expect(await panel.evaluate((el) => (el as HTMLElement).offsetWidth)).toBeCloseTo(expected, 0);
    // In the middle of the window, not after the page in its flow (out of
    // sight below a page that fills the window); the opening scale keeps the
    // centre where it is.
    const centre = await panel.evaluate((el) => {
      const r = el.getBoundingClientRect();
      return [r.left + r.width / 2, r.top + r.height / 2];
    });
    expect(centre[0]).toBeCloseTo(width / 2, 0);
    expect(centre[1]).toBeCloseTo(700 / 2, 0);
    await page.context().close();
  });
});

describe('Tooltip', () => {
  it('opens after resting 450 ms, and at once on the next element within 150 ms', async () => {
    const page = await gallery('', (p) => p.clock.install({ time: 0 }));
    await page.clock.pauseAt(60_000);
    const centre = page.getByRole('button', { name: 'Centre' });
    const duplicate = page.getByRole('button', { name: 'Duplicate' });
    const tip = page.locator('.tip');
    await centre.hover();
    await page.clock.runFor(400);
    expect(await tip.count()).toBe(0);
    await page.clock.runFor(100);
    await tip.waitFor();
    expect(await tip.first().textContent()).toContain('Centre');
    expect(await tip.locator('.kbd.kbd--tip').textContent()).toBe('C');
    // Off the button upwards (away from its tip, which closes), then onto the
    // next one, all while the clock stands. The tip follows the pointer only
    // once the page has handled its leaving the button, which a loaded machine
    // can do after the next few moves: the pointer goes on moving there, as a
    // hand's does, until the tip has closed.
    const next = (await duplicate.boundingBox())!;
    const away = [
      [next.x - 14, next.y - 12],
      [next.x - 12, next.y - 14],
    ] as const;
    const deadline = Date.now() + settleTimeout;
    for (let move = 0; move < 2 || (await tip.count()) > 0; move++) {
      if (Date.now() > deadline) throw new Error('the tip stayed open with the pointer moving away from it');
      await page.mouse.move(...away[move % 2]);
      if (move >= 1) await tip.waitFor({ state: 'detached', timeout: 200 }).catch(() => {});
    }
    await page.mouse.move(next.x + 8, next.y + 8);
    await page.mouse.move(next.x + 10, next.y + 10);
    await page.clock.runFor(50);
    await page.locator('.tip', { hasText: 'Duplicate' }).waitFor();
    await page.context().close();
  });
});
