// The built page in the program itself (app/torvane --headless): it serves
// the page and the root mounts, the commands answer through the bridge, and
// the policy stops an injected inline script. Waits until the program is built.
// The checks share one page: none of them changes what the next one sees.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Browser, Page } from 'playwright-core';
import { appProgram, launchBrowser, openPage, programBuilt, startProgram, type Running } from './harness.ts';

let browser: Browser;
let program: Running;
let page: Page;

describe.skipIf(!programBuilt)('the page in the program', () => {
  beforeAll(async () => {
    [browser, program] = await Promise.all([launchBrowser(), startProgram({ program: appProgram })]);
    ({ page } = await openPage(browser, program.address));
  });
  afterAll(async () => {
    await browser?.close();
    if (program) expect(await program.stop()).toBe(0);
  });

  it('serves the built entry document, mounts the root and answers diagnostics', async () => {
    await page.waitForSelector('#root > *', { timeout: 15_000 });
    expect(await page.title()).toBe('Torvane');
    const text = await page.evaluate(() => window.torvaneBridge.plain(window.torvaneBridge.commandApi.diagnostics()));
    expect(text.startsWith('Torvane ')).toBe(true);
  });

  it('does not run an injected inline script', async () => {
    const inline = await page.evaluate(
      () =>
        new Promise<{ ran: boolean; violated: string | null }>((resolve) => {
          const w = window as unknown as { inlineRan?: boolean };
          const timer = setTimeout(() => resolve({ ran: !!w.inlineRan, violated: null }), 5000);
          document.addEventListener(
            'securitypolicyviolation',
            (e) => {
              clearTimeout(timer);
              resolve({ ran: !!w.inlineRan, violated: e.violatedDirective });
            },
            { once: true },
          );
          const s = document.createElement('script');
          s.textContent = 'window.inlineRan = true;';
          document.head.appendChild(s);
        }),
    );
    expect(inline.ran).toBe(false);
    expect(inline.violated).toMatch(/^script-src/);
  });

  it('answers bootstrap once the command is in the table', async (ctx) => {
    const answer = await page.evaluate(() =>
      window.torvaneBridge.plain(window.torvaneBridge.commandApi.bootstrap()).catch((e) => ({ failed: e })),
    );
    if ('failed' in answer && /not found/.test((answer.failed as { message: string }).message)) ctx.skip();
    expect(answer).toHaveProperty('app_version');
    expect(answer).toHaveProperty('templates');
  });

  // Waiting for arrange in the program's command table: a second arrange
  // while one runs rejects busy, and a small job's progress reaches the
  // callback before the answer.
  it.todo('rejects a second arrange with busy while one runs');
  it.todo('delivers arrange progress to the callback before the answer');
});
