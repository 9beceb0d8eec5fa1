// The bridge against the shell's test program in chromium: the page loads
// through the launch address, concurrent calls answer their own arguments,
// progress arrives in order before the answer, failures keep their form, the
// page storage outlives a restart, and the stand-in's policy is the shell's.
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import http from 'node:http';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Browser } from 'playwright-core';
import { launchBrowser, openPage, shellHeadless, startProgram } from './harness.ts';
import { testPagesDir } from '../build_paths.ts';
import { pagePolicy } from './stand_in.ts';

let browser: Browser;

beforeAll(async () => {
  browser = await launchBrowser();
});

afterAll(async () => {
  await browser?.close();
});

describe.skipIf(!existsSync(shellHeadless))('the bridge against shell_headless', () => {
  it('calls, follows a channel and fails in the page error form', async () => {
    const program = await startProgram();
    try {
      const { page } = await openPage(browser, program.address);
      expect(page.url()).toBe(`${program.origin}/`);
      expect(await page.evaluate(() => window.torvaneBridge.ready)).toBe(true);

      const echoed = await page.evaluate(() =>
        Promise.all(Array.from({ length: 20 }, (_, i) => window.torvaneBridge.invokeCommand('echo', { n: i, text: `call ${i}` }))),
      );
      expect(echoed).toEqual(Array.from({ length: 20 }, (_, i) => ({ n: i, text: `call ${i}` })));
      expect(await page.evaluate(() => window.torvaneBridge.invokeCommand('calls'))).toEqual({ echo: 20 });

      const progress = await page.evaluate(async () => {
        const steps: unknown[] = [];
        const answer = await window.torvaneBridge.invokeWithProgress('progress', { count: 50 }, (m) => steps.push(m));
        return { answer, steps };
      });
      expect(progress.answer).toEqual({ sent: 50 });
      expect(progress.steps).toEqual(Array.from({ length: 50 }, (_, i) => ({ step: i + 1 })));

      const failures = await page.evaluate(async () => {
        const b = window.torvaneBridge;
        return [await b.invokeCommand('fail').catch((e) => e), await b.invokeCommand('foo').catch((e) => e)];
      });
      expect(failures).toEqual([
        { kind: 'busy', message: 'Arrange is already running.' },
        { kind: 'internal', message: 'Command foo not found' },
      ]);

      // The stand-in serves the same policy line.
      const policy = await new Promise<string | undefined>((resolve, reject) => {
        http
          .get(`${program.origin}/`, { headers: { 'X-Torvane-Token': program.token } }, (res) => {
            res.resume();
            resolve(res.headers['content-security-policy'] as string | undefined);
          })
          .on('error', reject);
      });
      expect(policy).toBe(pagePolicy);
    } finally {
      expect(await program.stop()).toBe(0);
    }
  });

  it('keeps the page storage in the data folder across a restart', async () => {
    const dataDir = mkdtempSync(join(tmpdir(), 'torvane-page-'));
    const first = await startProgram({ dataDir });
    let second;
    try {
      const { page } = await openPage(browser, first.address);
      await page.evaluate(async () => {
        await window.torvaneBridge.ready;
        window.torvaneBridge.pageStorage.setItem('torvane.appearance', 'dark');
        await window.torvaneBridge.pageStorage.flushed();
      });
      await page.context().close();
      expect(await first.stop()).toBe(0);
      second = await startProgram({ dataDir });
      expect(second.port).not.toBe(first.port);
      const again = await openPage(browser, second.address);
      const read = await again.page.evaluate(async () => {
        await window.torvaneBridge.ready;
        return window.torvaneBridge.pageStorage.getItem('torvane.appearance');
      });
      expect(read).toBe('dark');
      expect(JSON.parse(readFileSync(join(dataDir, 'page-storage.json'), 'utf8'))).toMatchObject({
        'torvane.appearance': 'dark',
      });
    } finally {
      if (second) expect(await second.stop()).toBe(0);
      rmSync(dataDir, { recursive: true, force: true });
    }
  });
});

describe.skipIf(!existsSync(shellHeadless))('a seeded data folder', () => {
  it('is read by the page storage before the page asks', async () => {
    const program = await startProgram({ seed: 'stored-settings' });
    try {
      const { page } = await openPage(browser, program.address);
      const read = await page.evaluate(async () => {
        await window.torvaneBridge.ready;
        const s = window.torvaneBridge.pageStorage;
        return [s.getItem('torvane.appearance'), s.getItem('torvane.settings.advanced'), s.getItem('torvane.arrange')];
      });
      expect(read).toEqual(['dark', '1', null]);
    } finally {
      expect(await program.stop()).toBe(0);
    }
  });
});

describe('outside the app', () => {
  it('falls back to the browser local storage and refuses calls', async () => {
    const server = http.createServer((_req, res) => {
      res.writeHead(200, { 'Content-Type': 'text/html' });
      res.end(readFileSync(join(testPagesDir, 'blank.html')));
    });
    await new Promise<void>((r) => server.listen(0, '127.0.0.1', r));
    try {
      const { page } = await openPage(browser, `http://127.0.0.1:${(server.address() as { port: number }).port}/`);
      const outside = await page.evaluate(async () => {
        const b = window.torvaneBridge;
        b.pageStorage.setItem('torvane.appearance', 'light');
        return {
          inApp: b.inApp,
          local: window.localStorage.getItem('torvane.appearance'),
          bootstrap: await b.plain(b.commandApi.bootstrap()).catch((e) => e),
        };
      });
      expect(outside).toEqual({
        inApp: false,
        local: 'light',
        bootstrap: { kind: 'internal', message: 'Torvane has to run in its own app window.' },
      });
    } finally {
      server.close();
    }
  });
});
