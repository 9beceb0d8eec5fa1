// A bounded soak of company sync: three programs (app/torvane --headless, each
// on its own data folder) in one company on a throwaway PostgreSQL, each
// running the page's sync cycle over its own sync commands again and again
// while a few hundred stock changes land on all three at random. After the
// changes stop and the cycles settle, every computer and the service hold the
// same stock, nothing waits to go out, and every acknowledged change is there
// unless a later change of the same item replaced it. It runs once with the
// clocks agreeing, and once with one program's clock minutes fast and
// another's minutes slow (libfaketime) while a fourth member takes label
// blocks as fast as it can and the remnant labels are used up.
import { existsSync } from 'node:fs';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import pg from 'pg';
import { makeCommandApi, type CommandApi } from '../app/bridge';
import type { Inventory, StockItem } from '../app/forms';
import { PgClient } from '../account/pg_client';
import { lastLabel, ruleTexts } from '../account/service_rules';
import { pgBin, startPgServer, type PgServer } from '../account/service/tests/pg_server';
import { runSyncCycle, resetSync, type CycleOutcome, type SyncTarget } from '../account/sync';
import { appProgram, programBuilt, startProgram, type Running } from './harness.ts';

const postgresThere = existsSync(`${pgBin}/initdb`);
const fakeTime = '/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1';
const fakeTimeThere = existsSync(fakeTime);

/** A program's environment with its wall clock moved by `shift` ("+3m", "-2m", "+1d"), or its own clock. */
const clockShifted = (shift: string | null): { [name: string]: string } =>
  shift === null ? {} : { LD_PRELOAD: fakeTime, FAKETIME: shift, DONT_FAKE_MONOTONIC: '1' };

/** Changes made while the cycles run. */
const changes = 300;

let server: PgServer;
let pool: pg.Pool;
let users = 0;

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

/** Programs on fresh data folders, each with its clock; stopped (exit 0 expected) once `work` ends. */
async function withPrograms<T>(clocks: (string | null)[], work: (programs: Running[]) => Promise<T>): Promise<T> {
  const programs = await Promise.all(clocks.map((shift) => startProgram({ program: appProgram, seed: 'main-road', env: clockShifted(shift) })));
  try {
    return await work(programs);
  } finally {
    resetSync();
    for (const p of programs) expect(await p.stop()).toBe(0);
  }
}

/** A company of the named members, each signed in on a client of their own; the first is its admin. */
async function companyOf(names: string[]) {
  const clients = await Promise.all(
    names.map(async (name) => {
      const client = new PgClient(pool, server.config);
      await client.signUp(`${name.toLowerCase()}${++users}@example.com`, 'a good password', name);
      return client;
    }),
  );
  const company = await clients[0].createCompany('Steelworks', names[0]);
  for (const [i, client] of clients.entries()) if (i > 0) await client.acceptInvite(await clients[0].createInvite(company), names[i]);
  return { clients, company };
}

const cycle = (target: SyncTarget): Promise<CycleOutcome> => runSyncCycle(target, new AbortController().signal);

describe.skipIf(!programBuilt || !postgresThere)('company sync soak', () => {
  beforeAll(async () => {
    server = await startPgServer();
    pool = new pg.Pool({ ...server.config, max: 12 });
  });
  afterAll(async () => {
    await pool?.end();
    server?.stop();
  });

  it('three computers changing stock with overlapping cycles end equal, with nothing acknowledged lost', () => soak([null, null, null], false));

  it.skipIf(!fakeTimeThere)(
    'with one clock 3 minutes fast, one 2 minutes slow and a member taking labels as fast as it can, every item ends at its latest change',
    () => soak([null, '+3m', '-2m'], true),
  );

  it.skipIf(!fakeTimeThere)("a change made offline on a computer a day fast loses to another computer's later change", () =>
    withPrograms(['+1d', null], async (programs) => {
      const { clients, company } = await companyOf(['Ada', 'Ben']);
      const [fast, right] = programs.map((p, i) => ({ api: commandsOf(p), target: { client: clients[i], backend: commandsOf(p), company } }));
      const added = await fast.api.addStock({ material: 'Mild steel', thickness_mm: 6, w_mm: 1000, l_mm: 2000, notes: 'first' }, 1);
      const item = added.items.find((i) => i.notes === 'first')!;
      await cycle(fast.target);
      await cycle(right.target);
      // Offline: the fast computer changes the item and does not sync.
      await fast.api.updateStock({ ...(await fast.api.listStock()).items.find((i) => i.id === item.id)!, notes: 'offline, earlier' });
      const later = (await right.api.listStock()).items.find((i) => i.id === item.id)!;
      await right.api.updateStock({ ...later, notes: 'later' });
      await cycle(right.target);
      // Back online: its earlier change meets the later one on the service.
      expect((await cycle(fast.target)).problem).toBeUndefined();
      await cycle(right.target);
      for (const { api } of [fast, right]) {
        expect((await api.listStock()).items.find((i) => i.id === item.id)?.notes).toBe('later');
        expect((await api.syncInfo()).pending).toBe(0);
      }
      const stamps = await pool.query('select updated from public.records where company_id = $1', [company]);
      for (const r of stamps.rows) expect(Date.parse(r.updated)).toBeLessThan(Date.now() + 60_000);
    }),
  );
});

/**
 * The soak, with each program's clock as given; `contended` adds a member
 * taking sheet label blocks in a loop with the highest `above`, and uses up
 * the remnant label numbers, which every cycle then reports and goes on.
 */
function soak(clocks: (string | null)[], contended: boolean): Promise<void> {
  return withPrograms(clocks, async (programs) => {
    const { clients, company } = await companyOf(['Ada', 'Ben', 'Cy', 'Dee']);
    if (contended)
      await pool.query("insert into public.label_counters (company_id, kind, next) values ($1, 'R', $2)", [company, lastLabel - 20]);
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
    const problems = new Set<string>();
    const cycling = computers.map(async ({ target }) => {
      while (changing) {
        try {
          const { problem } = await cycle(target);
          if (problem) problems.add(problem);
          cycles++;
        } catch (failure) {
          failures.push(String((failure as Error).message ?? failure));
        }
        await pause(draw() * 60);
      }
    });
    // The fourth member takes sheet blocks as fast as the service answers.
    let taken = 0;
    const hogging = (async () => {
      while (contended && changing) {
        await clients[3].takeLabels(company, 'S', 1000, lastLabel);
        taken++;
      }
    })();

    // The latest acknowledged version of each item: the changes are made one
    // after another, so the one a command answered last is the latest in fact,
    // whatever time the computer's clock gave it.
    const newest = new Map<string, StockItem>();
    const acknowledge = (inventory: Inventory, id: string) => newest.set(id, inventory.items.find((i) => i.id === id)!);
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
    await Promise.all([...cycling, hogging]);
    expect(failures).toEqual([]);
    expect([...problems]).toEqual(contended ? [ruleTexts.labelsRunOut] : []);
    if (contended) expect(taken).toBeGreaterThan(0);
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
    // Every stamp is in the service's time, however fast a clock ran.
    const latest = await pool.query('select max(updated::timestamptz) as t from public.records where company_id = $1', [company]);
    expect(latest.rows[0].t.getTime()).toBeLessThan(Date.now() + 60_000);
  });
}
