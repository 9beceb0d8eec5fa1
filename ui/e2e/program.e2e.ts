// The built page in the program itself (app/torvane --headless): it serves
// the page and the root mounts, the commands answer through the bridge, and
// the policy stops an injected inline script, and arrange reports its
// progress before its answer and refuses a second run while one goes on.
// Waits until the program is built. The checks share one page and a data
// folder with a machine and a preset: none of them changes what the next one
// sees.
import { resolve } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Browser, Page } from 'playwright-core';
import type { ArrangeRequest } from '../app/forms.ts';
import { uiSource } from '../build_paths.ts';
import { appProgram, launchBrowser, openPage, programBuilt, startProgram, type Running } from './harness.ts';

let browser: Browser;
let program: Running;
let page: Page;

describe.skipIf(!programBuilt)('the page in the program', () => {
  beforeAll(async () => {
    [browser, program] = await Promise.all([launchBrowser(), startProgram({ program: appProgram, seed: 'main-road' })]);
    ({ page } = await openPage(browser, program.address));
  });
  afterAll(async () => {
    await browser?.close();
    if (program) expect(await program.stop()).toBe(0);
  });

  it('serves the built entry document, mounts the root and answers diagnostics', async () => {
    await page.waitForSelector('#root > *');
    expect(await page.title()).toBe('Torvane');
    const text = await page.evaluate(() => window.torvaneBridge.plain(window.torvaneBridge.commandApi.diagnostics()));
    expect(text.startsWith('Torvane ')).toBe(true);
  });

  it('does not run an injected inline script', async () => {
    // An inline script runs as it is added; a refused one is reported after.
    const inline = await page.evaluate(
      () =>
        new Promise<{ ran: boolean; violated: string | null }>((resolve) => {
          const w = window as unknown as { inlineRan?: boolean };
          document.addEventListener('securitypolicyviolation', (e) => resolve({ ran: !!w.inlineRan, violated: e.violatedDirective }), {
            once: true,
          });
          const s = document.createElement('script');
          s.textContent = 'window.inlineRan = true;';
          document.head.appendChild(s);
          if (w.inlineRan) resolve({ ran: true, violated: null });
        }),
    );
    expect(inline.ran).toBe(false);
    expect(inline.violated).toMatch(/^script-src/);
  });

  it('answers bootstrap', async () => {
    const answer = await page.evaluate(() => window.torvaneBridge.plain(window.torvaneBridge.commandApi.bootstrap()));
    expect(answer).toHaveProperty('app_version');
    expect(answer).toHaveProperty('templates');
  });

  /** An arrange request of `copies` copies of each part of the two-part drawing, imported anew, with a time limit. */
  async function arrangeRequest(copies: number, seconds: 5 | 120, sheets: 'as_needed' | 'one' = 'as_needed'): Promise<ArrangeRequest> {
    return page.evaluate(
      async ({ path, copies, seconds, sheets }) => {
        const b = window.torvaneBridge;
        const info = await b.commandApi.bootstrap();
        b.stores.job.getState().newJob(info.presets.presets[0].preset, { w_mm: 1219.2, l_mm: 2438.4, label: null });
        b.answerPageDialogs([{ accept: true, units: 'mm', all: false }]);
        await b.jobActions.importDrawings([path]);
        const doc = b.stores.job.getState().doc;
        const instances = doc.partIds.flatMap((part_id) =>
          Array.from({ length: copies }, () => ({ id: crypto.randomUUID(), part_id, placed: null, locked: false, mirrored: false })),
        );
        return { preset: doc.preset!, sheet: doc.sheet!, instances, options: { ...b.stores.arrange.getState().options, seconds, sheets }, starts: [] };
      },
      { path: resolve(uiSource, 'e2e/data/two_parts.dxf'), copies, seconds, sheets },
    );
  }

  it('delivers arrange progress to the callback before the answer', async () => {
    const req = await arrangeRequest(20, 5);
    const seen = await page.evaluate(async (r) => {
      const progress: { placed: number; total: number }[] = [];
      const answer = await window.torvaneBridge.plain(window.torvaneBridge.commandApi.arrange(r, (p) => progress.push(p)));
      return { atAnswer: progress.slice(), placed: answer.placements.filter(([, p]) => p !== null).length };
    }, req);
    expect(seen.atAnswer.length).toBeGreaterThan(0);
    expect(seen.atAnswer.every((p) => p.total === 40 && p.placed <= p.total)).toBe(true);
    expect(seen.placed).toBeGreaterThan(0);
  });

  it('refuses a second arrange with busy while one runs', async () => {
    // The first run can't end before the cancel: one sheet for more copies
    // than it holds (4.4 m² of parts on 3 m²) leaves no layout that reaches
    // the area bound, and its time is far past the check's.
    const req = await arrangeRequest(600, 120, 'one');
    const outcome = await page.evaluate(async (r) => {
      const api = window.torvaneBridge.commandApi;
      let firstProgress!: () => void;
      const started = new Promise<void>((done) => (firstProgress = done));
      const first = window.torvaneBridge.plain(api.arrange(r, () => firstProgress())).then(
        () => 'answered',
        (e: { kind: string; message: string }) => `${e.kind}: ${e.message}`,
      );
      // Running once its first progress came (or already over, which the check below shows).
      await Promise.race([started, first]);
      const second = await window.torvaneBridge.plain(api.arrange(r, () => {})).then(
        () => null,
        (e: { kind: string; message: string }) => e,
      );
      await api.cancelArrange();
      return { second, first: await first };
    }, req);
    expect(outcome.second).toMatchObject({ kind: 'busy' });
    // The first run ends on the cancel with what it had.
    expect(outcome.first).toBe('answered');
  });
});
