// Company sync between two computers: two programs (app/torvane --headless,
// each on its own data folder), a page of each in its own browser context,
// and one company on a throwaway PostgreSQL that the pages reach through the
// service's SQL adapter (e2e/pg_bridge.ts). Each page's account store runs
// the real sync cycle against its program's own sync commands.
import { existsSync } from 'node:fs';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import pg from 'pg';
import type { Browser, Page } from 'playwright-core';
import type { StockItem } from '../app/forms';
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
    await page.waitForSelector('#root > *');
    bridges.push(await exposePgClient(page, client));
    await page.evaluate(async () => {
      await window.torvaneBridge.ready;
      await window.torvaneBridge.startAccount();
    });
    return page;
  }

  const finishedCycle = (page: Page) =>
    page.waitForFunction(() => window.torvaneBridge.account.getState().sync?.phase === 'idle', null, { timeout: 30_000 });

  /** The two computers of one company, both signed in and past their first cycle; made once. */
  let joined: Promise<{ ada: PgClient; ben: PgClient; company: string; one: Page; two: Page }> | null = null;
  function company() {
    joined ??= (async () => {
      const ada = new PgClient(pool, server.config);
      await ada.signUp('ada@example.com', 'a good password', 'Ada');
      const company = await ada.createCompany('Steelworks', 'Ada');
      const ben = new PgClient(pool, server.config);
      await ben.signUp('ben@example.com', 'a good password', 'Ben');
      await ben.acceptInvite(await ada.createInvite(company), 'Ben');
      const [one, two] = await Promise.all([signedInPage(programs[0], ada), signedInPage(programs[1], ben)]);
      await Promise.all([finishedCycle(one), finishedCycle(two)]);
      return { ada, ben, company, one, two };
    })();
    return joined;
  }

  /** Adds a sheet on the page; answers its id. */
  const addSheet = (page: Page, notes: string) =>
    page.evaluate(async (text) => {
      const inventory = await window.torvaneBridge.stores.stock
        .getState()
        .add({ material: 'Mild steel', thickness_mm: 10, w_mm: 1000, l_mm: 2000, notes: text }, 1);
      return inventory.items.find((i) => i.notes === text)!.id;
    }, notes);

  /** What a test waits for of an item on a page: gone (removed or never there), or there with these fields. */
  type Wanted = { gone: true } | { deleted?: boolean; notes?: string };

  /** The item as the page's stock store holds it, once it is as wanted (null: not there). */
  const itemOn = (page: Page, id: string, wanted: Wanted) =>
    page
      .waitForFunction(
        ([itemId, want]) => {
          const item = window.torvaneBridge.stores.stock.getState().inventory?.items.find((i) => i.id === itemId) ?? null;
          if ('gone' in want) return item === null || item.deleted ? { item } : null;
          if (item === null) return null;
          const as = (want.deleted === undefined || item.deleted === want.deleted) && (want.notes === undefined || item.notes === want.notes);
          return as ? { item } : null;
        },
        [id, wanted] as const,
        { timeout: 60_000 },
      )
      .then(async (handle) => ((await handle.jsonValue()) as { item: StockItem | null }).item);

  /** The program's own copy of the item and the count of its records waiting to go out. */
  const programSide = (page: Page, id: string) =>
    page.evaluate(async (itemId) => {
      const api = window.torvaneBridge.commandApi;
      const listed = await window.torvaneBridge.plain(api.listStock());
      const info = await window.torvaneBridge.plain(api.syncInfo());
      return { item: listed.items.find((i) => i.id === itemId) ?? null, pending: info.pending };
    }, id);

  const serviceRow = async (company: string, id: string) =>
    (await pool.query('select data, updated, deleted from public.records where company_id = $1 and id = $2', [company, id])).rows[0];

  it('a stock item added on one computer arrives on the other after its next cycle', async () => {
    const { company: id, one, two } = await company();
    for (const page of [one, two]) expect(await page.evaluate(() => window.torvaneBridge.account.getState().companyId)).toBe(id);

    const added = await addSheet(one, 'from the first computer');
    // The first page pushes it after its debounce; the second hears the notice and pulls it after its own.
    const arrived = await itemOn(two, added, {});
    expect(arrived).toMatchObject({ material: 'Mild steel', thickness_mm: 10, notes: 'from the first computer' });
    // It reached the second program's own stock, not only its page.
    expect((await programSide(two, added)).item?.id).toBe(added);
  });

  it('a stock item removed on one computer is removed on the other', async () => {
    const { company: id, one, two } = await company();
    const added = await addSheet(one, 'to be removed');
    await itemOn(two, added, { deleted: false });
    await one.evaluate((itemId) => window.torvaneBridge.stores.stock.getState().remove(itemId), added);
    const gone = await itemOn(two, added, { gone: true });
    expect(gone?.deleted ?? true).toBe(true);
    expect((await programSide(two, added)).item?.deleted).toBe(true);
    // The service's row keeps the item's data beside the deletion.
    const row = await serviceRow(id, added);
    expect([row.deleted, row.data.id, row.data.deleted, row.data.notes]).toEqual([true, added, true, 'to be removed']);
    for (const page of [one, two]) await expect.poll(async () => (await programSide(page, added)).pending).toBe(0);
  });

  it('the same item changed on both with crossing cycles ends as the newer change on both and on the service', async () => {
    const { ben, company: id, one, two } = await company();
    const added = await addSheet(one, 'as added');
    const before = (await itemOn(two, added, {}))!;
    // The second computer's push of its (older) change is held until the first one's newer change is stored.
    let reached!: () => void;
    const held = new Promise<void>((resolve) => (reached = resolve));
    let release!: () => void;
    const gate = new Promise<void>((resolve) => (release = resolve));
    const push = ben.pushRecords.bind(ben);
    ben.pushRecords = async (company, items, signal) => {
      if (items.some((i) => i.id === added)) {
        reached();
        await gate;
      }
      return push(company, items, signal);
    };
    try {
      await two.evaluate((item) => window.torvaneBridge.stores.stock.getState().update({ ...item, notes: 'changed on two' }), before);
      await held;
      const first = (await itemOn(one, added, {}))!;
      await one.evaluate((item) => window.torvaneBridge.stores.stock.getState().update({ ...item, notes: 'changed on one' }), first);
      await expect.poll(async () => (await serviceRow(id, added))?.data.notes).toBe('changed on one');
    } finally {
      release();
      ben.pushRecords = push;
    }
    for (const page of [one, two]) await itemOn(page, added, { notes: 'changed on one' });
    for (const page of [one, two]) await expect.poll(async () => (await programSide(page, added)).pending).toBe(0);
    const [a, b] = await Promise.all([programSide(one, added), programSide(two, added)]);
    expect(b.item).toEqual(a.item);
    const row = await serviceRow(id, added);
    expect([row.data, row.deleted]).toEqual([a.item, false]);
  });
});
