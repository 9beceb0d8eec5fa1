// The file dialogs inside the app: the shell's headless program answers what
// the test queued, else leaves the dialog to the page, and the dialog request
// carries the title and filters.
import { existsSync } from 'node:fs';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Browser } from 'playwright-core';
import { launchBrowser, openPage, queueDialogAnswers, shellHeadless, startProgram, type Running } from './harness.ts';

let browser: Browser;
let program: Running;

describe.skipIf(!existsSync(shellHeadless))('the file dialogs in the app', () => {
  beforeAll(async () => {
    browser = await launchBrowser();
    program = await startProgram();
  });
  afterAll(async () => {
    await browser?.close();
    if (program) expect(await program.stop()).toBe(0);
  });

  it('opens a job through the native dialog with its title and filters', async () => {
    const { page } = await openPage(browser, program.address);
    await page.evaluate(() => window.torvaneBridge.ready);
    const bodies: unknown[] = [];
    const answers: string[] = [];
    page.on('request', (r) => {
      if (r.url().endsWith('/shell/dialog/open')) bodies.push(r.postDataJSON());
    });
    page.on('response', (r) => {
      if (r.url().endsWith('/shell/dialog/open')) void r.text().then((t) => answers.push(t));
    });
    await queueDialogAnswers(page, ['/tmp/jobs/brackets.torvane']);
    const picked = await page.evaluate(() => window.torvaneBridge.fileDialogs.pickJobToOpen());
    expect(picked).toBe('/tmp/jobs/brackets.torvane');
    expect(bodies).toHaveLength(1);
    expect(bodies[0]).toMatchObject({
      title: 'Open Job',
      filters: [{ name: 'Torvane Jobs', extensions: ['torvane', 'vesk'] }],
      multiple: false,
      folder: false,
    });

    // Nothing queued: the page is to show its own dialog (the test page draws none).
    await page.evaluate(() => void window.torvaneBridge.fileDialogs.pickDrawings());
    await expect.poll(() => answers.length).toBe(2);
    expect(answers[1]).toBe('{"page_dialog":true}');
    expect(bodies[1]).toMatchObject({ title: 'Add Parts', multiple: true });
  });
});
