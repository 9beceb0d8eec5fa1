// The printed setup sheet as chromium prints it (page.pdf, print media),
// read back by poppler: pdftotext for the words of each page, pdftoppm for
// the picture's pixels. The page prints as in the app: the shell's
// window/print is answered, and the shell's print-finished event ends it.
// Without poppler the check is skipped, except under CI, where it fails.
import { execFileSync } from 'node:child_process';
import { mkdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Browser, Page } from 'playwright-core';
import { partToSheet, sheetToPart } from '../canvas/camera';
import { artifactsDir, launchBrowser, openStandInPage } from './harness.ts';
import { StandIn } from './stand_in.ts';
import { ellPlacement, onEll, printSheet } from './print_job.ts';

const has = (tool: string) => {
  try {
    execFileSync('which', [tool], { stdio: 'ignore' });
    return true;
  } catch {
    return false;
  }
};
const poppler = has('pdftotext') && has('pdftoppm');
const outDir = join(artifactsDir, 'print');

let browser: Browser;
let server: StandIn;

/** The print page with its print asked for; answers the page and how many window/print calls came. */
async function printed(query = ''): Promise<{ page: Page; calls: () => number }> {
  let calls = 0;
  const { page } = await openStandInPage(browser, server, `/test-pages/print.html${query}`, {
    before: async (p) => {
      await p.route('**/shell/window/print', (route) => {
        calls++;
        return route.fulfill({ status: 200, body: '' });
      });
    },
  });
  await page.getByText('The screen behind the print.').waitFor();
  await page.evaluate(() => window.torvanePrintTest.print());
  await page.locator('.setup-sheet').first().waitFor({ state: 'attached' });
  await expect.poll(() => calls).toBe(1);
  return { page, calls: () => calls };
}

const pagesOf = (pdf: string) => execFileSync('pdftotext', ['-layout', pdf, '-'], { encoding: 'utf8' }).split('\f').slice(0, -1);

/** Page 1 of the PDF in grey at `dpi`: width, height and one byte a pixel. */
function greyPage(pdf: string, dpi: number): { w: number; h: number; px: Uint8Array } {
  const base = join(outDir, 'page');
  execFileSync('pdftoppm', ['-gray', '-r', String(dpi), '-f', '1', '-l', '1', '-singlefile', pdf, base]);
  const bytes = readFileSync(`${base}.pgm`);
  const header = bytes.toString('latin1', 0, 64).match(/^P5\s+(\d+)\s+(\d+)\s+(\d+)\s/);
  if (!header) throw new Error('pdftoppm wrote no PGM');
  const w = Number(header[1]);
  const h = Number(header[2]);
  return { w, h, px: bytes.subarray(header[0].length, header[0].length + w * h) };
}

describe.skipIf(!poppler && process.env.CI !== 'true')('the printed setup sheet', () => {
  beforeAll(async () => {
    if (!poppler) throw new Error('The print check needs pdftotext and pdftoppm (poppler-utils).');
    mkdirSync(outDir, { recursive: true });
    browser = await launchBrowser();
    server = await new StandIn().start();
  });
  afterAll(async () => {
    await browser?.close();
    await server?.close();
  });

  it('prints a page per sheet with the parts numbered by the job list, stock on the first page, and ends at print-finished', async () => {
    const { page, calls } = await printed();
    const pdf = join(outDir, 'setup-sheet.pdf');
    await page.pdf({ path: pdf, format: 'A4', landscape: true });
    const pages = pagesOf(pdf);
    expect(pages).toHaveLength(3);
    const [first, middle, last] = pages;
    expect(first).toMatch(/Sheet 1 of 3 ·/);
    expect(first).toMatch(/Stock\s+S-0007, 1000 x 600\s+mm, Rack B/);
    expect(first).toMatch(/G-code\s+Bracket__mild-steel-\s*6mm__sheet-1-of-3\.nc/);
    expect(first).toMatch(/\bTime\s/);
    expect(first).toMatch(/\bPierces\s+1\b/);
    for (const row of [/\b1\s+Gusset\b/, /\b2\s+Ell\b/, /\b3\s+Rib\b/]) expect(first).toMatch(row);
    expect(middle).toMatch(/Sheet 2 of 3 ·/);
    expect(middle).not.toMatch(/Gusset|Ell|Rib/);
    expect(last).toMatch(/\b3\s+Rib\b/);
    expect(last).not.toMatch(/Gusset|Ell/);
    for (const p of [middle, last]) expect(p).not.toMatch(/Stock/);
    expect(pages.join('')).not.toMatch(/The screen behind the print/);

    // The screen shows none of it, and print-finished lets the pages go.
    expect(await page.locator('.print-only').isVisible()).toBe(false);
    server.emit('print-finished', null);
    await page.locator('.setup-sheet').first().waitFor({ state: 'detached' });
    expect(await page.evaluate(() => window.torvanePrintTest.printing())).toBe(false);
    expect(calls()).toBe(1);
    await page.context().close();
  });

  it('prints no G-code, time or pierce lines for a job edited after generating', async () => {
    const { page } = await printed('?edited');
    const pdf = join(outDir, 'setup-sheet-edited.pdf');
    await page.pdf({ path: pdf, format: 'A4', landscape: true });
    const pages = pagesOf(pdf);
    expect(pages).toHaveLength(3);
    for (const p of pages) expect(p).not.toMatch(/G-code|\bTime\b|Pierces/);
    expect(pages[0]).toMatch(/Brackets B/);
    await page.context().close();
  });

  it('draws a mirrored copy turned 90° as its mirror image turned counter-clockwise about its place', async () => {
    const { page } = await printed();
    const pdf = join(outDir, 'setup-sheet-picture.pdf');
    await page.pdf({ path: pdf, format: 'A4', landscape: true });
    await page.context().close();
    const { w, h, px } = greyPage(pdf, 100);
    const at = (x: number, y: number) => px[Math.round(y) * w + Math.round(x)];
    // The plate's inside: the rows and columns that are mostly its light grey.
    const plateGrey = (x: number, y: number) => Math.abs(at(x, y) - 244) <= 2;
    const rows = Array.from({ length: h }, (_, y) => Array.from({ length: w }, (_, x) => plateGrey(x, y)).filter(Boolean).length);
    const columns = Array.from({ length: w }, (_, x) => Array.from({ length: h }, (_, y) => plateGrey(x, y)).filter(Boolean).length);
    const top = rows.findIndex((n) => n > w / 4);
    const bottom = rows.findLastIndex((n) => n > w / 4);
    const left = columns.findIndex((n) => n > h / 4);
    const right = columns.findLastIndex((n) => n > h / 4);
    expect(right - left).toBeGreaterThan(300);
    // The plate keeps the sheet's proportions.
    expect((right - left) / (bottom - top)).toBeCloseTo(printSheet.w_mm / printSheet.l_mm, 1);
    const toImage = (p: { x: number; y: number }) => ({
      x: left + (p.x / printSheet.w_mm) * (right - left),
      y: bottom - (p.y / printSheet.l_mm) * (bottom - top),
    });
    const pose = { x: ellPlacement.x_mm, y: ellPlacement.y_mm, rotationDeg: ellPlacement.rotation_deg, mirrored: true };
    const plain = { ...pose, mirrored: false };
    const probes: { x: number; y: number }[] = [];
    for (const x of [-125, -100, -75, 25, 75, 125])
      for (const y of [-75, -25, 25, 75]) if (Math.hypot(x, y) > 60) probes.push({ x, y });
    let telling = 0;
    for (const p of probes) {
      const s = partToSheet(pose, p);
      const inside = onEll(p.x, p.y);
      const q = sheetToPart(plain, s);
      if (onEll(q.x, q.y) !== inside) telling++;
      const image = toImage(s);
      expect(at(image.x, image.y), `part point ${p.x}, ${p.y}`).toBe(inside ? 255 : 244);
    }
    // Without the mirror some of these points would read the other way.
    expect(telling).toBeGreaterThan(2);
  });
});
