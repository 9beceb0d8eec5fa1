// The page's transport in chromium against the stand-in server: answers wait
// for their channel messages, failures arrive in the page's error form, a
// dropped stream loses and doubles nothing, and the page storage writes one
// request at a time.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Browser, Page } from 'playwright-core';
import { launchBrowser, openPage } from './harness.ts';
import { Rejection, StandIn } from './stand_in.ts';

let browser: Browser;
let server: StandIn;
let page: Page;

const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));

beforeAll(async () => {
  server = await new StandIn().start();
  browser = await launchBrowser();
  ({ page } = await openPage(browser, server.launchAddress));
  expect(await page.evaluate(() => window.torvaneBridge.ready)).toBe(true);
});

afterAll(async () => {
  await browser?.close();
  await server?.close();
});

describe('the transport against the stand-in', () => {
  it('settles an answer only after its channel had every message, in order', async () => {
    server.command('held', (args, ctx) => {
      server.holdEvents();
      for (let i = 1; i <= 50; i++) ctx.send(args.on_progress as number, { step: i });
      setTimeout(() => server.releaseEvents(), 300);
      return { sent: 50 };
    });
    const seen = await page.evaluate(async () => {
      const steps: number[] = [];
      const answer = await window.torvaneBridge.invokeWithProgress('held', {}, (m) => steps.push((m as { step: number }).step));
      return { answer, atAnswer: steps.slice() };
    });
    expect(seen.answer).toEqual({ sent: 50 });
    expect(seen.atAnswer).toEqual(Array.from({ length: 50 }, (_, i) => i + 1));
  });

  it('turns failures into the page error form', async () => {
    server
      .command('text400', () => {
        throw new Rejection("The call's arguments must be a JSON object.");
      })
      .command('busy', () => {
        throw new Rejection({ kind: 'busy', message: 'Arrange is already running.' });
      });
    const failures = await page.evaluate(async () => {
      const b = window.torvaneBridge;
      const out = [];
      for (const name of ['x', 'text400', 'busy']) out.push(await b.invokeCommand(name).catch((e) => e));
      return out;
    });
    expect(failures).toEqual([
      { kind: 'internal', message: 'Command x not found' },
      { kind: 'internal', message: "The call's arguments must be a JSON object." },
      { kind: 'busy', message: 'Arrange is already running.' },
    ]);
  });

  it('loses and doubles no message when the stream drops mid-channel', async () => {
    server.command('dropping', async (args, ctx) => {
      const channel = args.on_progress as number;
      for (let i = 1; i <= 20; i++) ctx.send(channel, { step: i });
      await sleep(200);
      server.dropStreams();
      for (let i = 21; i <= 40; i++) ctx.send(channel, { step: i });
      await sleep(50);
      server.dropStreams();
      for (let i = 41; i <= 50; i++) ctx.send(channel, { step: i });
      return { sent: 50 };
    });
    const seen = await page.evaluate(async () => {
      const steps: number[] = [];
      const answer = await window.torvaneBridge.invokeWithProgress('dropping', {}, (m) => steps.push((m as { step: number }).step));
      return { answer, steps };
    });
    expect(seen.answer).toEqual({ sent: 50 });
    expect(seen.steps).toEqual(Array.from({ length: 50 }, (_, i) => i + 1));
  });

  it('opens the stream again each time the browser gives up on it, losing nothing the server held', async () => {
    await page.evaluate(() => {
      const w = window as unknown as { overs: number[] };
      w.overs = [];
      window.torvaneBridge.shellApi.listen('drag-over', (p) => w.overs.push((p as { x: number }).x));
    });
    const overs = () => page.evaluate(() => (window as unknown as { overs: number[] }).overs);
    // The page and the test hook have a stream each.
    const streams = server.openStreams;
    // The browser's reconnect refused, then also the page's first reopening
    // (the stream comes back at the second, a second later).
    for (const [refusedMs, from] of [
      [150, 1],
      [1000, 4],
    ]) {
      server.refuseStreams(refusedMs);
      server.dropStreams();
      // Sent while the page's stream is gone: the server holds them for its return.
      await expect.poll(() => server.openStreams).toBeLessThan(streams);
      for (let x = from; x < from + 3; x++) server.emit('drag-over', { x, y: 0 });
      await expect.poll(overs).toHaveLength(from + 2);
      await expect.poll(() => server.openStreams).toBe(streams);
    }
    expect(await overs()).toEqual([1, 2, 3, 4, 5, 6]);
  });

  it('lets a call whose stream is lost go on, reporting the gap in its progress once', async () => {
    const reports: unknown[] = [];
    const streams = server.openStreams;
    server.command('report_ui_error', (args) => void reports.push(args.message));
    server.command('lossy', async (args, ctx) => {
      ctx.send(args.on_progress as number, { step: 1 });
      await sleep(100);
      server.refuseStreams(300);
      server.dropStreams();
      await sleep(300);
      ctx.send(args.on_progress as number, { step: 2 });
      return { sent: 2 };
    });
    const answer = await page.evaluate(() => window.torvaneBridge.invokeWithProgress('lossy', {}, () => {}));
    expect(answer).toEqual({ sent: 2 });
    await expect.poll(() => reports).toEqual(['The event stream was lost: progress messages of a call may be missing.']);
    await expect.poll(() => server.openStreams).toBe(streams);
  });

  it('delivers named events with their payloads', async () => {
    // The page listens before the events are sent, and its stream is open
    // (the check before this one drops it): nothing is sent into a gap.
    await page.evaluate(() => {
      const w = window as unknown as { namedEvents: Promise<unknown[]> };
      w.namedEvents = new Promise((resolve) => {
        const seen: unknown[] = [];
        const s = window.torvaneBridge.shellApi;
        s.listen('open-files', (p) => seen.push(['open-files', p]));
        s.listen('drag-over', (p) => seen.push(['drag-over', p]));
        s.listen('drag-drop', (p) => {
          seen.push(['drag-drop', p]);
          resolve(seen);
        });
      });
    });
    await expect.poll(() => server.openStreams).toBeGreaterThan(0);
    server.emit('open-files', null);
    server.emit('drag-over', { x: 10, y: 20 });
    server.emit('drag-drop', { paths: ['/tmp/a.dxf'], x: 1, y: 2 });
    expect(await page.evaluate(() => (window as unknown as { namedEvents: Promise<unknown[]> }).namedEvents)).toEqual([
      ['open-files', null],
      ['drag-over', { x: 10, y: 20 }],
      ['drag-drop', { paths: ['/tmp/a.dxf'], x: 1, y: 2 }],
    ]);
  });

  it('writes the page storage one request at a time, in call order', async () => {
    server.storageDelay = 150;
    await page.evaluate(async () => {
      const s = window.torvaneBridge.pageStorage;
      s.setItem('torvane.appearance', 'dark');
      s.setItem('torvane.arrange', '{"turns":4}');
      s.removeItem('torvane.appearance');
      s.setItem('torvane.company', 'c1');
      await s.flushed();
    });
    server.storageDelay = 0;
    expect(server.storageRequests.map((r) => r.body)).toEqual([
      { 'torvane.appearance': 'dark' },
      { 'torvane.arrange': '{"turns":4}', 'torvane.appearance': null, 'torvane.company': 'c1' },
    ]);
    expect(server.storageRequests.every((r) => r.openAtStart === 0)).toBe(true);
    expect(Object.fromEntries(server.storage)).toEqual({ 'torvane.arrange': '{"turns":4}', 'torvane.company': 'c1' });
  });
});
