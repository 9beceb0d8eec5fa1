// Company sync between two computers: two programs (app/torvane --headless,
// each on its own data folder), a page of each in its own browser context,
// and one company on a throwaway PostgreSQL that the pages reach through the
// service's SQL adapter (e2e/pg_bridge.ts). Each page's account store runs
// the real sync cycle against its program's own sync commands.
import { existsSync } from 'node:fs';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import pg from 'pg';
import type { Browser, Page } from 'playwright-core';
import { PgClient } from '../account/pg_client';
import { pgBin, startPgServer, type PgServer } from '../account/service/tests/pg_server';
import { appProgram, launchBrowser, openPage, programBuilt, startProgram, type Running } from './harness.ts';
import { exposePgClient, type PgBridge } from './pg_bridge.ts';

const postgresThere = existsSync(`${pgBin}/initdb`);

let server: PgServer;
let pool: pg.Pool;
let browser: Browser;
const programs: Running[] = [];
const bridges: PgBridge[] = [];

describe.skipIf(!programBuilt || !postgresThere)('company sync between two programs', () => {
  beforeAll(async () => {
    [server, browser] = await Promise.all([startPgServer(), launchBrowser()]);
    pool = new pg.Pool({ ...server.config, max: 10 });
    programs.push(...(await Promise.all([0, 1].map(() => startProgram({ program: appProgram, seed: 'main-road' })))));
  });
  afterAll(async () => {
    await Promise.all(bridges.map((b) => b.close()));
    await browser?.close();
    for (const p of programs) expect(await p.stop()).toBe(0);
    await pool?.end();
    server?.stop();
  });

  /** A page of the program whose account store is signed in on `client` and runs its company's sync. */
  async function signedInPage(program: Running, client: PgClient): Promise<Page> {
    const { page } = await openPage(browser, program.address);
    await page.waitForSelector('#root > *', { timeout: 15_000 });
    bridges.push(await exposePgClient(page, client));
    await page.evaluate(async () => {
      await window.torvaneBridge.ready;
      await window.torvaneBridge.startAccount();
    });
    return page;
  }

  const finishedCycle = (page: Page) =>
    page.waitForFunction(() => window.torvaneBridge.account.getState().sync?.phase === 'idle', null, { timeout: 30_000 });

  it('a stock item added on one computer arrives on the other after its next cycle', async () => {
    const ada = new PgClient(pool, server.config);
    await ada.signUp('ada@example.com', 'a good password', 'Ada');
    const company = await ada.createCompany('Steelworks', 'Ada');
    const ben = new PgClient(pool, server.config);
    await ben.signUp('ben@example.com', 'a good password', 'Ben');
    await ben.acceptInvite(await ada.createInvite(company), 'Ben');

    const [one, two] = await Promise.all([signedInPage(programs[0], ada), signedInPage(programs[1], ben)]);
    await Promise.all([finishedCycle(one), finishedCycle(two)]);
    for (const page of [one, two])
      expect(await page.evaluate(() => window.torvaneBridge.account.getState().companyId)).toBe(company);

    const added = await one.evaluate(async () => {
      const inventory = await window.torvaneBridge.stores.stock
        .getState()
        .add({ material: 'Mild steel', thickness_mm: 10, w_mm: 1000, l_mm: 2000, notes: 'from the first computer' }, 1);
      return inventory.items.find((i) => i.notes === 'from the first computer')!.id;
    });
    // The first page pushes it after its debounce; the second hears the notice and pulls it after its own.
    const arrived = await two.waitForFunction(
      (id) => window.torvaneBridge.stores.stock.getState().inventory?.items.find((i) => i.id === id) ?? null,
      added,
      { timeout: 60_000 },
    );
    expect(await arrived.jsonValue()).toMatchObject({ material: 'Mild steel', thickness_mm: 10, notes: 'from the first computer' });
    // It reached the second program's own stock, not only its page.
    const listed = await two.evaluate(() => window.torvaneBridge.plain(window.torvaneBridge.commandApi.listStock()));
    expect(listed.items.map((i) => i.id)).toContain(added);
  });
});
