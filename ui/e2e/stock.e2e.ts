// The stock screens in chromium with a real pointer: on the stand-in with
// scripted stock answers (pick, pan, zoom and the rubber band of the piece
// map), and in the program itself on a seeded data folder (adding sheets,
// marking an area unusable and releasing a reservation, each read back from
// the data folder's stock.json).
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Browser, Page } from 'playwright-core';
import type { Inventory } from '../app/forms';
import { appProgram, launchBrowser, openPage, programBuilt, startProgram } from './harness.ts';
import { StandIn } from './stand_in.ts';
import { bootstrap, machine } from '../app/tests/boot_fixtures.ts';
import { nilJobId } from '../lib/stock_queries.ts';
import { shopItems, shopPiece, shopStock } from './stock_fixtures.ts';

let browser: Browser;
beforeAll(async () => {
  browser = await launchBrowser();
});
afterAll(async () => {
  await browser?.close();
});

const viewBox = (page: Page) => page.locator('.piece-map__svg').getAttribute('viewBox');

async function openStock(page: Page) {
  await page.getByRole('button', { name: 'Stock', exact: true }).click();
  await page.getByRole('radiogroup', { name: 'Stock view' }).waitFor();
}

describe('the piece map on the stand-in', () => {
  let server: StandIn;
  let page: Page;
  beforeAll(async () => {
    server = await new StandIn().start();
    // Millimetres, so the area fields read as the map's own numbers.
    server
      .command('bootstrap', () => bootstrap({ machine: machine('shop-plasma', { display_units: 'mm' }) }))
      .command('list_stock', shopStock)
      .command('stock_piece', (args) => shopPiece(String(args.id)));
    ({ page } = await openPage(browser, server.launchAddress, { hook: false, viewport: { width: 1366, height: 900 } }));
    await openStock(page);
    await page.getByText(shopItems[0].label, { exact: true }).click();
    await page.getByRole('img', { name: `${shopItems[0].label} and the parts cut from it` }).waitFor();
  });
  afterAll(async () => {
    await page?.context().close();
    await server?.close();
  });

  /** Presses on the first cut copy, moves by `by` pixels and lets go. */
  async function pressOnCopy(by: number) {
    const copy = await page.locator('.piece-map__cut').first().boundingBox();
    const x = copy!.x + copy!.width / 2;
    const y = copy!.y + copy!.height / 2;
    await page.mouse.move(x, y);
    await page.mouse.down();
    await page.mouse.move(x + by, y, { steps: 3 });
    await page.mouse.up();
  }

  it('picks on a press that moves 3 px and pans on one that moves 5 px', async () => {
    const before = await viewBox(page);
    await pressOnCopy(3);
    await page.getByRole('button', { name: "Wasn't Cut" }).waitFor();
    expect(await viewBox(page)).toBe(before);
    expect(await page.locator('.piece-map__cut--picked').count()).toBe(1);

    // A press on the plate clears the pick; then a 5 px drag from a copy pans and picks nothing.
    const plate = await page.locator('.piece-map__plate').boundingBox();
    await page.mouse.click(plate!.x + plate!.width - 20, plate!.y + 20);
    await page.getByRole('button', { name: "Wasn't Cut" }).waitFor({ state: 'detached' });
    await pressOnCopy(5);
    expect(await viewBox(page)).not.toBe(before);
    expect(await page.locator('.piece-map__cut--picked').count()).toBe(0);
  });

  it('zooms on the wheel without scrolling the page, and fits the piece again', async () => {
    const map = (await page.locator('.piece-map__svg').boundingBox())!;
    await page.mouse.move(map.x + map.width / 2, map.y + map.height / 2);
    const scrolled = () => page.evaluate(() => [window.scrollY, document.querySelector('.modal')!.scrollTop]);
    const before = await scrolled();
    const wide = Number((await viewBox(page))!.split(' ')[2]);
    await page.mouse.wheel(0, -400);
    await page.waitForFunction(
      (w) => Number(document.querySelector('.piece-map__svg')!.getAttribute('viewBox')!.split(' ')[2]) < w,
      wide,
    );
    expect(await scrolled()).toEqual(before);
    await page.getByRole('button', { name: 'Fit Piece' }).click();
    const w = shopItems[0].w_mm;
    const l = shopItems[0].l_mm;
    const m = 0.03 * Math.max(w, l);
    expect((await viewBox(page))!.split(' ').map(Number)).toEqual([-m, -m, w + 2 * m, l + 2 * m]);
  });

  it('makes a dragged band the new area, and no area of a band under 1 mm', async () => {
    await page.getByRole('button', { name: 'Mark Unavailable' }).click();
    const width = page.getByRole('textbox', { name: 'Area width' });
    expect(await width.inputValue()).toBe('304.8');
    const map = (await page.locator('.piece-map__svg').boundingBox())!;
    const x = map.x + map.width / 2;
    const y = map.y + map.height / 2;
    // At the fitted view a pixel is some millimetres: a 0 px wide band is under 1 mm.
    await page.mouse.move(x, y);
    await page.mouse.down();
    await page.mouse.move(x, y + 60, { steps: 3 });
    await page.mouse.up();
    expect(await width.inputValue()).toBe('304.8');
    await page.mouse.move(x, y);
    await page.mouse.down();
    await page.mouse.move(x + 40, y + 60, { steps: 3 });
    await page.mouse.up();
    await page.waitForFunction(() => (document.querySelector('[aria-label="Area width"]') as HTMLInputElement).value !== '304.8');
    const drawn = Number(await width.inputValue());
    const length = Number(await page.getByRole('textbox', { name: 'Area length' }).inputValue());
    // 40 by 60 pixels at the same scale both ways.
    expect(length / drawn).toBeCloseTo(1.5, 1);
  });
});

describe.skipIf(!programBuilt)('the stock screen in the program', () => {
  it('adds three sheets, marks an area unusable and releases a reservation, all kept in stock.json', async () => {
    const program = await startProgram({ program: appProgram, seed: 'stock-screen' });
    const stored = (): Inventory => JSON.parse(readFileSync(join(program.dataDir, 'stock.json'), 'utf8'));
    try {
      const { page, context } = await openPage(browser, program.address, { hook: false, viewport: { width: 1366, height: 900 } });
      try {
        await page.getByRole('button', { name: 'Stock', exact: true }).waitFor();
        await openStock(page);
        await page.getByText('S-0001', { exact: true }).waitFor();

        await page.getByRole('button', { name: 'Add Sheets' }).click();
        await page.getByRole('button', { name: 'More Sheets' }).click();
        await page.getByRole('button', { name: 'More Sheets' }).click();
        await page.getByRole('button', { name: 'Add 3 Sheets' }).click();
        await page.getByText('Added 3 Sheets').waitFor();
        await page.getByText('Labeled S-0003 to S-0005.').waitFor();
        const labels = stored().items.map((i) => i.label);
        expect(labels).toEqual(['S-0001', 'S-0002', 'S-0003', 'S-0004', 'S-0005']);

        await page.getByText('S-0004', { exact: true }).click();
        await page.getByRole('img', { name: 'S-0004 and the parts cut from it' }).waitFor();
        await page.getByRole('button', { name: 'Mark Unavailable' }).click();
        const map = (await page.locator('.piece-map__svg').boundingBox())!;
        await page.mouse.move(map.x + map.width / 2 - 30, map.y + map.height / 2 - 30);
        await page.mouse.down();
        await page.mouse.move(map.x + map.width / 2 + 30, map.y + map.height / 2 + 30, { steps: 4 });
        await page.mouse.up();
        await page.getByRole('button', { name: 'Add Area' }).click();
        await page.locator('.piece-map__cut--unavailable').waitFor();
        const piece = stored().items.find((i) => i.label === 'S-0004')!;
        const areas = stored().history.filter((r) => r.stock === piece.id && r.job_id === nilJobId && !r.deleted);
        expect(areas).toHaveLength(1);
        await page.getByRole('button', { name: 'Done' }).last().click();
        await page.getByRole('dialog').waitFor({ state: 'detached' });

        expect(stored().items.find((i) => i.label === 'S-0002')!.reserved).toBeTruthy();
        await page.getByRole('button', { name: 'Release' }).click();
        await page.getByRole('button', { name: 'Release' }).waitFor({ state: 'detached' });
        expect(stored().items.find((i) => i.label === 'S-0002')!.reserved ?? null).toBeNull();
      } finally {
        await context.close();
      }
    } finally {
      expect(await program.stop()).toBe(0);
    }
  });
});
