// A bounded soak of company sync: three programs (app/torvane --headless, each
// on its own data folder) in one company on a throwaway PostgreSQL, each
// running the page's sync cycle over its own sync commands again and again
// while a few hundred stock changes land on all three at random. After the
// changes stop and the cycles settle, every computer and the service hold the
// same stock, nothing waits to go out, and every acknowledged change is there
// unless a newer change of the same item replaced it.
import { existsSync } from 'node:fs';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import pg from 'pg';
import { makeCommandApi, type CommandApi } from '../app/bridge';
import type { Inventory, StockItem } from '../app/forms';
import { PgClient } from '../account/pg_client';
import { wholeMicroseconds } from '../account/service_rules';
import { pgBin, startPgServer, type PgServer } from '../account/service/tests/pg_server';
import { runSyncCycle, resetSync, type CycleOutcome, type SyncTarget } from '../account/sync';
import { appProgram, programBuilt, startProgram, type Running } from './harness.ts';

const postgresThere = existsSync(`${pgBin}/initdb`);

/** Changes made while the cycles run. */
const changes = 300;

let server: PgServer;
let pool: pg.Pool;
const programs: Running[] = [];

/** The program's commands, called from here as the page calls them. */
function commandsOf(program: Running): CommandApi {
  return makeCommandApi(async (name, args) => {
    const answer = await fetch(`${program.origin}/invoke/${name}`, {
      method: 'POST',
      headers: { 'X-Torvane-Token': program.token, Origin: program.origin, 'Content-Type': 'application/json' },
      body: JSON.stringify(args),
    });
    const body = await answer.json();
    if (answer.status !== 200) throw body;
    return body;
  }, true);
}

/** A small seeded generator, so a failure can be run again as it was. */
function random(seed: number): () => number {
  let state = seed >>> 0;
  return () => (state = (Math.imul(state, 1664525) + 1013904223) >>> 0) / 2 ** 32;
}

const pause = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

/** What an item looks like as the computers compare it: its own fields. */
const byId = (items: StockItem[]) => new Map(items.map((i) => [i.id, i]));

describe.skipIf(!programBuilt || !postgresThere)('company sync soak', () => {
  beforeAll(async () => {
    server = await startPgServer();
    pool = new pg.Pool({ ...server.config, max: 10 });
    programs.push(...(await Promise.all([0, 1, 2].map(() => startProgram({ program: appProgram, seed: 'main-road' })))));
  });
  afterAll(async () => {
    resetSync();
    for (const p of programs) expect(await p.stop()).toBe(0);
    await pool?.end();
    server?.stop();
  });

  it('three computers changing stock with overlapping cycles end equal, with nothing acknowledged lost', async () => {
    const clients = await Promise.all(
      ['Ada', 'Ben', 'Cy'].map(async (name) => {
        const client = new PgClient(pool, server.config);
        await client.signUp(`${name.toLowerCase()}@example.com`, 'a good password', name);
        return client;
      }),
    );
    const company = await clients[0].createCompany('Steelworks', 'Ada');
    for (const [i, client] of clients.entries()) if (i > 0) await client.acceptInvite(await clients[0].createInvite(company), `M${i}`);
    // Every answer the service gave: none may refuse what a computer sent.
    const answered = new Set<string>();
    const computers = programs.map((program, i) => {
      const api = commandsOf(program);
      const client = clients[i];
      const push = client.pushRecords.bind(client);
      client.pushRecords = async (...args) => {
        const answers = await push(...args);
        for (const a of answers) answered.add(`${a.kind} ${a.status}`);
        return answers;
      };
      const target: SyncTarget = { client, backend: api, company };
      return { api, target };
    });

    // Every cycle of each computer, one after another, with a short random wait between.
    const draw = random(20261218);
    let changing = true;
    let cycles = 0;
    const failures: string[] = [];
    const cycle = (target: SyncTarget): Promise<CycleOutcome> => runSyncCycle(target, new AbortController().signal);
    const cycling = computers.map(async ({ target }) => {
      while (changing) {
        try {
          await cycle(target);
          cycles++;
        } catch (failure) {
          failures.push(String((failure as Error).message ?? failure));
        }
        await pause(draw() * 60);
      }
    });

    // The newest acknowledged version of each item: the change a command answered.
    const newest = new Map<string, StockItem>();
    const acknowledge = (inventory: Inventory, id: string) => {
      const item = inventory.items.find((i) => i.id === id)!;
      const known = newest.get(id);
      if (!known || wholeMicroseconds(item.updated) >= wholeMicroseconds(known.updated)) newest.set(id, item);
    };
    let refused = 0;
    for (let n = 0; n < changes; n++) {
      if (n === changes / 2) {
        // Presets travel too, by their own ids: one renamed halfway reaches the others.
        const [{ preset }] = (await computers[1].api.bootstrap()).presets.presets;
        await computers[1].api.savePreset({ ...preset, name: 'Renamed on the second computer' });
      }
      const { api } = computers[Math.floor(draw() * computers.length)];
      const live = (await api.listStock()).items.filter((i) => !i.deleted);
      const roll = draw();
      try {
        if (live.length < 5 || roll < 0.3) {
          const notes = `added ${n}`;
          const inventory = await api.addStock({ material: 'Mild steel', thickness_mm: 6, w_mm: 1000, l_mm: 2000, notes }, 1);
          acknowledge(inventory, inventory.items.find((i) => i.notes === notes)!.id);
        } else {
          const item = live[Math.floor(draw() * live.length)];
          const inventory = roll < 0.85 ? await api.updateStock({ ...item, notes: `changed ${n}` }) : await api.removeStock(item.id);
          acknowledge(inventory, item.id);
        }
      } catch {
        // A pull landed between the listing and the change: the change was refused, not acknowledged.
        refused++;
      }
      await pause(draw() * 8);
    }
    changing = false;
    await Promise.all(cycling);
    expect(failures).toEqual([]);
    // The seeded preset went out from each computer as well as the stock.
    expect([...answered].filter((a) => !/ (stored|kept)$/.test(a))).toEqual([]);
    expect(answered).toContain('preset stored');
    expect(cycles).toBeGreaterThan(changes / 20);

    // Settle: full rounds until one round moves nothing.
    for (let round = 0; ; round++) {
      expect(round).toBeLessThan(6);
      let moved = 0;
      for (const { target } of computers) {
        const outcome = await cycle(target);
        moved += outcome.pulled + outcome.pushed;
      }
      if (moved === 0) break;
    }

    const held = await Promise.all(computers.map(async ({ api }) => byId((await api.listStock()).items)));
    for (const { api } of computers) expect((await api.syncInfo()).pending).toBe(0);
    expect(held[1]).toEqual(held[0]);
    expect(held[2]).toEqual(held[0]);
    const rows = await pool.query("select data, deleted from public.records where company_id = $1 and kind = 'stock_item'", [company]);
    expect(byId(rows.rows.map((r) => r.data))).toEqual(held[0]);
    for (const r of rows.rows) expect(r.deleted).toBe(r.data.deleted);
    for (const { api } of computers)
      expect((await api.bootstrap()).presets.presets.map((p) => p.preset.name)).toEqual(['Renamed on the second computer']);
    // Nothing acknowledged lost: each item as its newest change left it.
    expect(refused).toBeLessThan(changes / 4);
    for (const [id, item] of newest)
      expect([id, held[0].get(id)?.notes, held[0].get(id)?.deleted]).toEqual([id, item.notes, item.deleted]);
  });
});
