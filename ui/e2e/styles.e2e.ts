// The style sheet and the start order in chromium: every token takes its
// light or dark value as the system and data-theme ask, the side panels
// change width at 1280 px, reduced motion cuts animations, and a page whose
// stored choice is dark never shows a light frame once the root has content.
import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Browser, Page } from 'playwright-core';
import { uiSource } from '../build_paths.ts';
import { launchBrowser, openStandInPage } from './harness.ts';
import { StandIn } from './stand_in.ts';

/** A value as the engine gives it back: trimmed, and 0.5 written .5. */
const same = (value: string) => value.trim().replace(/(^|[\s,(])0\./g, '$1.');

/** The custom properties of the first rule block that starts with `selector {`. */
function tokenBlock(css: string, selector: string): Map<string, string> {
  const start = css.indexOf(`${selector} {`);
  const body = css.slice(start + selector.length + 2, css.indexOf('\n}', start));
  return new Map([...body.matchAll(/^\s*(--[\w-]+):\s*([^;]+);/gm)].map((m) => [m[1], same(m[2])]));
}

const css = readFileSync(resolve(uiSource, 'styles/app.css'), 'utf8');
const light = tokenBlock(css, ':root');
const dark = tokenBlock(css, ':root[data-theme="dark"]');
const systemDark = tokenBlock(css, '  :root:not([data-theme="light"])');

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

async function panels(options: Parameters<typeof openStandInPage>[3] = {}): Promise<Page> {
  const { page } = await openStandInPage(browser, server, '/test-pages/panels.html', options);
  return page;
}

const readTokens = async (page: Page, names: string[]) =>
  Object.fromEntries(Object.entries(await readRaw(page, names)).map(([k, v]) => [k, same(v)]));
const readRaw = (page: Page, names: string[]) =>
  page.evaluate((n) => {
    const style = getComputedStyle(document.documentElement);
    return Object.fromEntries(n.map((k) => [k, style.getPropertyValue(k)]));
  }, names);

describe('the tokens', () => {
  it('has one dark value for every light colour, the same under both dark selectors', () => {
    expect(dark.size).toBeGreaterThan(55);
    expect(systemDark).toEqual(dark);
    for (const name of dark.keys()) expect(light.has(name), name).toBe(true);
  });

  it('takes the dark values under a dark system, the light ones with data-theme light, and dark when forced', async () => {
    const names = [...dark.keys()];
    const page = await panels({ colorScheme: 'dark' });
    expect(await readTokens(page, names)).toEqual(Object.fromEntries(dark));
    await page.evaluate(() => document.documentElement.setAttribute('data-theme', 'light'));
    expect(await readTokens(page, names)).toEqual(Object.fromEntries(names.map((n) => [n, light.get(n)])));
    await page.emulateMedia({ colorScheme: 'light' });
    await page.evaluate(() => document.documentElement.setAttribute('data-theme', 'dark'));
    expect(await readTokens(page, names)).toEqual(Object.fromEntries(dark));
    await page.evaluate(() => document.documentElement.removeAttribute('data-theme'));
    expect(await readTokens(page, names)).toEqual(Object.fromEntries(names.map((n) => [n, light.get(n)])));
    await page.context().close();
  });
});

describe('the layout', () => {
  it.each([
    [1280, 248, 284],
    [1281, 272, 312],
  ])('at %i px the side panels measure %i and %i px', async (width, side, right) => {
    const page = await panels({ viewport: { width, height: 800 } });
    const sizes = await page.evaluate(() =>
      ['sidebar', 'rightpanel'].map((id) => document.getElementById(id)!.getBoundingClientRect().width),
    );
    expect(sizes).toEqual([side, right]);
    await page.context().close();
  });

  it('lays a popover on an opaque surface in both appearances, so nothing shows through behind it', async () => {
    const page = await panels();
    const backing = () =>
      page.evaluate(() => {
        const el = document.createElement('div');
        el.className = 'popover';
        document.body.append(el);
        const colour = getComputedStyle(el).backgroundColor;
        el.remove();
        return colour;
      });
    expect(await backing()).toBe('rgb(255, 255, 255)');
    await page.evaluate(() => document.documentElement.setAttribute('data-theme', 'dark'));
    expect(await backing()).toBe('rgb(44, 44, 46)');
    await page.context().close();
  });

  it('cuts animations to 0.01 ms when reduced motion is asked for', async () => {
    const page = await panels();
    const normal = await page.evaluate(() => getComputedStyle(document.getElementById('spinner')!).animationDuration);
    expect(normal).toBe('0.7s');
    await page.emulateMedia({ reducedMotion: 'reduce' });
    const reduced = await page.evaluate(() => {
      const s = getComputedStyle(document.getElementById('spinner')!);
      return { duration: parseFloat(s.animationDuration) * 1000, count: s.animationIterationCount };
    });
    expect(reduced.duration).toBeCloseTo(0.01, 6);
    expect(reduced.count).toBe('1');
    await page.context().close();
  });
});

describe('the start order', () => {
  it('never paints the light background once the root has content when dark is stored', async () => {
    const stored = new StandIn();
    stored.storage.set('torvane.appearance', 'dark');
    await stored.start();
    try {
      const context = await browser.newContext({ colorScheme: 'light', viewport: { width: 800, height: 600 } });
      const page = await context.newPage();
      // When the root first has content, in the screencast's clock (seconds).
      await page.addInitScript(() => {
        new MutationObserver((_, observer) => {
          const root = document.getElementById('root');
          if (root && root.childElementCount > 0) {
            (window as unknown as { mountedAt: number }).mountedAt = Date.now() / 1000;
            observer.disconnect();
          }
        }).observe(document, { childList: true, subtree: true });
      });
      const cdp = await context.newCDPSession(page);
      const frames: { data: string; at: number }[] = [];
      cdp.on('Page.screencastFrame', (f) => {
        frames.push({ data: f.data, at: f.metadata.timestamp ?? 0 });
        void cdp.send('Page.screencastFrameAck', { sessionId: f.sessionId });
      });
      await cdp.send('Page.startScreencast', { format: 'png', everyNthFrame: 1 });
      await page.goto(stored.launchAddress);
      await page.waitForSelector('#root > *');
      await page.waitForTimeout(500);
      const mountedAt = await page.evaluate(() => (window as unknown as { mountedAt: number }).mountedAt);
      // A busy machine may paint the first frame after the mount later than that.
      await expect.poll(() => frames.some((f) => f.at >= mountedAt), { timeout: 30_000 }).toBe(true);
      await cdp.send('Page.stopScreencast');
      expect(await page.evaluate(() => document.documentElement.dataset.theme)).toBe('dark');
      const after = frames.filter((f) => f.at >= mountedAt);
      expect(after.length).toBeGreaterThan(0);
      // Each frame's corner pixel, decoded by the browser itself.
      const decoder = await context.newPage();
      const corners = await decoder.evaluate(async (images) => {
        const out: number[][] = [];
        for (const src of images) {
          const img = new Image();
          img.src = `data:image/png;base64,${src}`;
          await img.decode();
          const c = document.createElement('canvas');
          c.width = img.width;
          c.height = img.height;
          const g = c.getContext('2d')!;
          g.drawImage(img, 0, 0);
          out.push([...g.getImageData(4, 4, 1, 1).data.slice(0, 3)]);
        }
        return out;
      }, after.map((f) => f.data));
      for (const rgb of corners) expect(rgb).toEqual([0x1c, 0x1c, 0x1e]);
      await context.close();
    } finally {
      await stored.close();
    }
  });
});
