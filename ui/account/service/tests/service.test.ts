// The migrations on a real PostgreSQL, through the SQL adapter: the contract
// every adapter keeps, then what only a real database shows (row locks,
// commit order, many computers at once) and the native side's role check.
import { afterAll, beforeAll, describe, expect, test } from 'vitest';
import pg from 'pg';
import { PgClient } from '../../pg_client';
import type { Record } from '../../service_client';
import { ruleTexts } from '../../service_rules';
import { serviceContract, type ContractWorld } from '../../tests/contract';
import { startPgServer, type PgServer } from './pg_server';

let server: PgServer;
let pool: pg.Pool;
let userCount = 0;

beforeAll(async () => {
  server = await startPgServer();
  pool = new pg.Pool({ ...server.config, max: 40 });
}, 120_000);

afterAll(async () => {
  await pool?.end();
  server?.stop();
});

async function signedIn(name: string) {
  const client = new PgClient(pool, server.config);
  const { user } = await client.signUp(`${name.toLowerCase()}${++userCount}@example.com`, 'a good password', name);
  return { user: user!, client };
}

const world: ContractWorld = {
  signedIn,
  dropCompanyRow: async (company) => {
    const db = await pool.connect();
    try {
      // Replica mode skips the foreign keys' cascade: the members stay.
      await db.query('begin; set local session_replication_role = replica');
      await db.query('delete from public.companies where id = $1', [company]);
      await db.query('commit');
    } finally {
      db.release();
    }
  },
  // Seven days on: the clock moves by moving the codes' expiry back.
  expireInvites: async (company) => {
    await pool.query(
      "update public.invites set expires_at = expires_at - interval '7 days', created_at = created_at - interval '7 days' where company_id = $1 and used_at is null",
      [company],
    );
  },
  // As a record stored before the service bounded times.
  storeStamp: async (company, kind, id, updated) => {
    await pool.query('update public.records set updated = $4 where company_id = $1 and kind = $2 and id = $3', [company, kind, id, updated]);
  },
  bringBackFutureStamps: async () => (await pool.query('select public.bring_back_future_stamps() as n')).rows[0].n,
  setLabelCounter: async (company, kind, next) => {
    await pool.query(
      'insert into public.label_counters (company_id, kind, next) values ($1, $2, $3) on conflict (company_id, kind) do update set next = $3',
      [company, kind, next],
    );
  },
};

describe('SQL adapter', () => {
  serviceContract(() => world);
});

async function company(members: number) {
  const admin = await signedIn('Ada');
  const id = await admin.client.createCompany('Steelworks', 'Ada');
  const others = [];
  for (let i = 0; i < members; i++) {
    const m = await signedIn(`M${i}`);
    await m.client.acceptInvite(await admin.client.createInvite(id), `M${i}`);
    others.push(m);
  }
  return { admin, others, id };
}

const stockItem = (n: number): Record => ({
  kind: 'stock_item',
  id: crypto.randomUUID(),
  data: { n },
  updated: new Date(Date.UTC(2026, 11, 1, 0, 0, n)).toISOString(),
});

describe('many computers at once', () => {
  test('8 pushers of 50 records while a reader follows seq: all stored, seq distinct and in commit order, nothing skipped', async () => {
    const { admin, others, id } = await company(8);
    const copy = new Map<string, Record>();
    let position = 0;
    let polls = 0;
    let done = false;
    const read = async () => {
      for (;;) {
        const rows = await admin.client.recordsAfter(id, position, 500);
        for (const r of rows) {
          expect(r.seq!).toBeGreaterThan(position);
          position = r.seq!;
          copy.set(`${r.kind}/${r.id}`, r);
        }
        if (rows.length === 0 && done) return;
        if (++polls > 20_000) throw new Error('the reader never caught up');
        await new Promise((resolve) => setTimeout(resolve, 2));
      }
    };
    const reader = read();
    const answers = await Promise.all(
      others.map(async (m, who) => {
        const mine = [];
        // Pushed in small batches, so that the pushers interleave.
        for (let i = 0; i < 50; i += 5)
          mine.push(...(await m.client.pushRecords(id, Array.from({ length: 5 }, (_, k) => stockItem(who * 100 + i + k)))));
        return mine;
      }),
    );
    done = true;
    await reader;
    const flat = answers.flat();
    expect(flat).toHaveLength(400);
    expect(new Set(flat.map((a) => a.status))).toEqual(new Set(['stored']));
    const seqs = flat.map((a) => a.seq!);
    expect(new Set(seqs).size).toBe(400);
    // Each computer's own answers grow, as its pushes commit one after another.
    for (const mine of answers) expect(mine.map((a) => a.seq)).toEqual([...mine.map((a) => a.seq)].sort((a, b) => a! - b!));
    const table = await admin.client.recordsAfter(id, 0, 1000);
    expect(table).toHaveLength(400);
    expect(new Map(table.map((r) => [`${r.kind}/${r.id}`, r]))).toEqual(copy);
  });

  test('10 computers taking 20 blocks of 50 each get 200 blocks that never overlap, each above its `above`', async () => {
    const { others, id } = await company(10);
    const blocks = await Promise.all(
      others.map(async (m, who) => {
        const mine: { first: number; above: number }[] = [];
        for (let i = 0; i < 20; i++) {
          // Within a block of any counter, so that every `above` is honoured.
          const above = (who * 37 + i * 101) % 50;
          mine.push({ first: await m.client.takeLabels(id, 'S', 50, above), above });
        }
        return mine;
      }),
    );
    const all = blocks.flat();
    expect(all).toHaveLength(200);
    for (const b of all) expect(b.first).toBeGreaterThan(b.above);
    const sorted = all.map((b) => b.first).sort((a, b) => a - b);
    for (let i = 1; i < sorted.length; i++) expect(sorted[i]).toBeGreaterThanOrEqual(sorted[i - 1] + 50);
  });

  test('one invite code accepted by two computers at once: exactly one joins', async () => {
    const { admin, id } = await company(0);
    const code = await admin.client.createInvite(id);
    const a = await signedIn('Eve');
    const b = await signedIn('Fay');
    const outcomes = await Promise.allSettled([a.client.acceptInvite(code, 'Eve'), b.client.acceptInvite(code, 'Fay')]);
    expect(outcomes.map((o) => o.status).sort()).toEqual(['fulfilled', 'rejected']);
    const failed = outcomes.find((o) => o.status === 'rejected') as PromiseRejectedResult;
    expect(failed.reason.message).toBe(ruleTexts.badInvite);
    expect(await admin.client.members(id)).toHaveLength(2);
  });
});

describe('the size of a record', () => {
  test('the service measures data as its compact JSON text, as the computers write it', async () => {
    const values: unknown[] = [
      {},
      [],
      { a: [1, 2, { b: null }], 'key "quoted"': 'tab\there\nnewline \\ slash', ü: 'ünïcödé €', empty: '' },
      [[[]], [{}], true, false, null, -12, 1.5, 'x'],
      { notes: 'x'.repeat(3000), layout: Array.from({ length: 50 }, (_, i) => ({ x: i, y: -i, ok: i % 2 === 0 })) },
    ];
    for (const value of values) {
      const { rows } = await pool.query('select public.compact_json_length($1::jsonb) as n', [JSON.stringify(value)]);
      expect([value, Number(rows[0].n)]).toEqual([value, Buffer.byteLength(JSON.stringify(value))]);
    }
  });
});

describe('the native role check', () => {
  test('my_role answers the joiner "member", an admin "admin" and a stranger null; spaces and case of a typed code do not matter', async () => {
    const { admin, id } = await company(0);
    const code = await admin.client.createInvite(id);
    const joiner = await signedIn('Gus');
    const typed = `${code.slice(0, 4).toLowerCase()} ${code.slice(4)}`;
    expect(await joiner.client.acceptInvite(typed, 'Gus')).toBe(id);
    const stranger = await signedIn('Hal');
    expect([await joiner.client.myRole(id), await admin.client.myRole(id), await stranger.client.myRole(id)]).toEqual([
      'member',
      'admin',
      null,
    ]);
  });

  test('the request form of the native check: one company argument named company', async () => {
    const { rows } = await pool.query(
      "select proargnames, prorettype::regtype::text as answer from pg_proc where proname = 'my_role' and pronamespace = 'public'::regnamespace",
    );
    expect(rows).toEqual([{ proargnames: ['company'], answer: 'text' }]);
  });
});

describe('direct writes and the live channel', () => {
  test('a member cannot write the tables directly, nor store records past the bound on times; only the procedures change them', async () => {
    const { others, id } = await company(1);
    const items = JSON.stringify([{ ...stockItem(1), updated: '9999-12-31T00:00:00Z' }]);
    for (const [sql, args] of [
      ["update public.members set role = 'admin' where company_id = $1", [id]],
      ['select public.store_records($1, $2)', [id, items]],
      ['select public.bring_back_future_stamps()', []],
    ] as const) {
      const db = await pool.connect();
      try {
        await db.query('begin; set local role authenticated');
        await db.query("select set_config('request.jwt.claims', $1, true)", [JSON.stringify({ sub: others[0].user.id, role: 'authenticated' })]);
        await expect(db.query(sql, [...args])).rejects.toThrow(/permission denied/);
      } finally {
        await db.query('rollback');
        db.release();
      }
    }
  });

  test('the records channel says SUBSCRIBED, then hears each change of its own company only', async () => {
    const { admin, id } = await company(0);
    const other = await admin.client.createCompany('Other', 'Ada');
    const notices: string[] = [];
    let subscribed!: () => void;
    const ready = new Promise<void>((resolve) => (subscribed = resolve));
    const channel = admin.client.subscribeRecords(id, (n) => notices.push(n.event), (s) => s === 'SUBSCRIBED' && subscribed());
    expect(channel.name).toBe(`records:${id}`);
    await ready;
    const item = stockItem(1);
    await admin.client.pushRecords(other, [stockItem(2)]);
    await admin.client.pushRecords(id, [item]);
    await admin.client.pushRecords(id, [{ ...item, deleted: true, data: null }]);
    for (let i = 0; i < 200 && notices.length < 2; i++) await new Promise((resolve) => setTimeout(resolve, 10));
    await admin.client.removeChannel(channel);
    expect(notices).toEqual(['INSERT', 'UPDATE']);
  });
});
