// The hosted service's session in the program itself (app/torvane --headless,
// a build without a service): the page storage that holds the session is a
// file only the user can read, the token reaches neither a reported page
// error nor the diagnostics, and the page sends nothing beyond the program.
import { statSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Browser } from 'playwright-core';
import { appProgram, launchBrowser, openPage, programBuilt, startProgram, type Running } from './harness.ts';

let browser: Browser;
let program: Running;

describe.skipIf(!programBuilt)('the service session in the program', () => {
  beforeAll(async () => {
    [browser, program] = await Promise.all([launchBrowser(), startProgram({ program: appProgram, seed: 'main-road' })]);
  });
  afterAll(async () => {
    await browser?.close();
    if (program) expect(await program.stop()).toBe(0);
  });

  it('keeps a session in a private page-storage.json and out of error reports and diagnostics', async () => {
    const token = 'eyJhbGciOiJIUzI1NiJ9.session-token-under-test.c2lnbmF0dXJl';
    const { context, page } = await openPage(browser, program.address);
    const requests: { url: string; body: string | null }[] = [];
    context.on('request', (r) => requests.push({ url: r.url(), body: r.postData() }));
    await page.reload();
    await page.waitForSelector('#root > *');
    await page.evaluate(async (accessToken) => {
      await window.torvaneBridge.ready;
      const session = { access_token: accessToken, refresh_token: 'refresh-under-test', token_type: 'bearer' };
      window.torvaneBridge.pageStorage.setItem('sb-project-auth-token', JSON.stringify(session));
      await window.torvaneBridge.pageStorage.flushed();
    }, token);
    const file = join(program.dataDir, 'page-storage.json');
    expect(readFileSync(file, 'utf8')).toContain(token);
    expect(statSync(file).mode & 0o777).toBe(0o600);
    expect(statSync(program.dataDir).mode & 0o077).toBe(0);

    const reported = page.waitForRequest((r) => new URL(r.url()).pathname === '/invoke/report_ui_error');
    await page.evaluate(() => setTimeout(() => Promise.reject(new Error('a failure after sign-in'))));
    expect((await reported).postData()).toContain('a failure after sign-in');
    const diagnostics = await page.evaluate(() => window.torvaneBridge.plain(window.torvaneBridge.commandApi.diagnostics()));
    expect(String(diagnostics)).not.toContain('session-token-under-test');
    for (const r of requests) {
      expect(new URL(r.url).origin).toBe(program.origin);
      if (!new URL(r.url).pathname.startsWith('/storage')) expect(r.body ?? '').not.toContain('session-token-under-test');
    }
    await context.close();
  });
});
