// The start screen's first paint and first contentful paint in chromium, as
// the screen tour opens it: the built page on the stand-in through its launch
// address, the start-up answers scripted, each load in a fresh context (no
// cache). Prints the median of each over the loads and their ratio, and the
// median moment of the first animation frame that holds the start screen.
// npm run bench builds the test pages first; the page itself comes from the
// build.
import { bench, describe } from 'vitest';
import { launchBrowser } from '../e2e/harness';
import { StandIn } from '../e2e/stand_in';
import { startAnswers } from '../e2e/tour';

const loads = 15;
const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

describe('start screen in chromium', () => {
  bench(
    'first paint and first contentful paint',
    async () => {
      const browser = await launchBrowser();
      const server = await new StandIn().start();
      server.command('bootstrap', startAnswers.busy).command('list_stock', () => ({ schema: 3, next_sheet: 1, next_remnant: 1, items: [], history: [] }));
      const fp: number[] = [];
      const fcp: number[] = [];
      const live: number[] = [];
      try {
        for (let n = 0; n < loads; n++) {
          const context = await browser.newContext({ viewport: { width: 1366, height: 768 } });
          // The first animation frame with the start screen in the root.
          await context.addInitScript(() => {
            const tick = (now: number) => {
              if (document.querySelector('#root .start')) (window as unknown as { liveAt: number }).liveAt = now;
              else requestAnimationFrame(tick);
            };
            requestAnimationFrame(tick);
          });
          const page = await context.newPage();
          await page.goto(server.launchAddress);
          await page.getByRole('button', { name: 'New Job' }).waitFor();
          // The entries come after the frame that shows them.
          await page.waitForFunction(() => performance.getEntriesByType('paint').length >= 2);
          const paints = await page.evaluate(() => Object.fromEntries(performance.getEntriesByType('paint').map((e) => [e.name, e.startTime])));
          fp.push(paints['first-paint']);
          fcp.push(paints['first-contentful-paint']);
          const liveAt = await page.waitForFunction(() => (window as unknown as { liveAt?: number }).liveAt);
          live.push((await liveAt.jsonValue()) as number);
          await page.goto('about:blank');
          await context.close();
        }
      } finally {
        await browser.close();
        await server.close();
      }
      const [p, c, l] = [median(fp), median(fcp), median(live)];
      console.log(
        `start screen over ${loads} loads (ms): first paint ${p.toFixed(1)}, first contentful paint ${c.toFixed(1)}, ratio ${(c / p).toFixed(2)}, ` +
          `start screen's first frame ${l.toFixed(1)}`,
      );
    },
    { iterations: 1, time: 0, warmupIterations: 0, warmupTime: 0 },
  );
});
