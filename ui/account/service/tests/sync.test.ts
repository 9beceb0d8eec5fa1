// The sync cycle against the service's SQL on a real PostgreSQL, with the
// native sync commands stood in for: how many rows each query and push
// carries, when the cycle pulls again, and the label blocks it takes.
import { afterAll, beforeAll, describe, expect, test } from 'vitest';
import pg from 'pg';
import type { SyncRecord } from '../../../app/forms';
import { PgClient } from '../../pg_client';
import type { ServiceClient } from '../../service_client';
import { runSyncCycle } from '../../sync';
import { FakeSyncSide } from '../../tests/fake_sync_side';
import { startPgServer, type PgServer } from './pg_server';

let server: PgServer;
let pool: pg.Pool;
let users = 0;

beforeAll(async () => {
  server = await startPgServer();
  pool = new pg.Pool({ ...server.config, max: 10 });
}, 120_000);

afterAll(async () => {
  await pool?.end();
  server?.stop();
});

async function signedIn(name: string) {
  const client = new PgClient(pool, server.config);
  await client.signUp(`${name.toLowerCase()}${++users}@example.com`, 'a good password', name);
  return client;
}

let serial = 0;
const stockItem = (): SyncRecord => ({
  kind: 'stock_item',
  id: crypto.randomUUID(),
  data: { n: ++serial },
  updated: new Date(Date.UTC(2026, 11, 1, 0, 0, 0, serial)).toISOString(),
});

/** This computer's client, logging how many rows each query answered and each push sent. */
function logged(client: PgClient) {
  const queries: number[] = [];
  const pushes: number[] = [];
  const labels: string[] = [];
  const wrapped: ServiceClient = new Proxy(client, {
    get(target, key) {
      if (key === 'recordsAfter')
        return async (...args: Parameters<ServiceClient['recordsAfter']>) => {
          const rows = await target.recordsAfter(...args);
          queries.push(rows.length);
          return rows;
        };
      if (key === 'pushRecords')
        return (company: string, items: SyncRecord[], signal?: AbortSignal) => {
          pushes.push(items.length);
          return target.pushRecords(company, items, signal);
        };
      if (key === 'takeLabels')
        return (company: string, kind: 'S' | 'R', howMany: number, above: number, signal?: AbortSignal) => {
          labels.push(`${kind} ${howMany} above ${above}`);
          return target.takeLabels(company, kind, howMany, above, signal);
        };
      const value = Reflect.get(target, key);
      return typeof value === 'function' ? value.bind(target) : value;
    },
  });
  return { client: wrapped, queries, pushes, labels };
}

/** A company whose other computer has pushed `rows` stock items. */
async function company(rows: number) {
  const mine = await signedIn('Ada');
  const id = await mine.createCompany('Steelworks', 'Ada');
  const other = await signedIn('Ben');
  await other.acceptInvite(await mine.createInvite(id), 'Ben');
  for (let i = 0; i < rows; i += 500) await other.pushRecords(id, Array.from({ length: Math.min(500, rows - i) }, stockItem));
  return { mine, other, id };
}

const cycle = (client: ServiceClient, side: FakeSyncSide, company: string) =>
  runSyncCycle({ client, backend: side, company }, new AbortController().signal);

describe('pull', () => {
  test.each([
    [1234, [500, 500, 234]],
    [1000, [500, 500, 0]],
  ])('%i new rows take queries of %j, each page applied as it came', async (rows, queries) => {
    const { mine, id } = await company(rows);
    const log = logged(mine);
    const side = new FakeSyncSide();
    const outcome = await cycle(log.client, side, id);
    expect(log.queries).toEqual(queries);
    expect(side.applied.map((b) => b.length)).toEqual(queries.filter((n) => n > 0));
    expect(outcome.pulled).toBe(rows);
    // The rows go to the native side as they came, seq and all.
    const first = side.applied[0][0];
    expect(Object.keys(first).sort()).toEqual(['data', 'deleted', 'id', 'kind', 'seq', 'updated']);
    const seqs = side.applied.flat().map((r) => r.seq!);
    expect(seqs).toEqual([...seqs].sort((a, b) => a - b));
    expect(side.position).toBe(seqs.at(-1));

    // A second cycle starts at the position: one query, nothing new.
    log.queries.length = 0;
    expect((await cycle(log.client, side, id)).pulled).toBe(0);
    expect(log.queries).toEqual([0]);
  });
});

describe('push', () => {
  test('an outbox of 450 goes in slices of 200, 200 and 50 and is followed by a second pull', async () => {
    const { mine, other, id } = await company(0);
    const log = logged(mine);
    const side = new FakeSyncSide();
    side.outbox = Array.from({ length: 450 }, stockItem);
    const outcome = await cycle(log.client, side, id);
    expect(log.pushes).toEqual([200, 200, 50]);
    expect(side.pushed.map((p) => p.answers.map((a) => a.status))).toEqual([200, 200, 50].map((n) => Array(n).fill('stored')));
    expect(side.commands().filter((c) => c === 'sync_cursor')).toHaveLength(2);
    // The second pull reads this computer's own pushes back.
    expect(outcome).toMatchObject({ pushed: 450, pulled: 450 });
    expect(await other.recordsAfter(id, 0, 1000)).toHaveLength(450);
  });

  test('an empty outbox pushes nothing and does not pull again', async () => {
    const { mine, id } = await company(3);
    const log = logged(mine);
    const side = new FakeSyncSide();
    const outcome = await cycle(log.client, side, id);
    expect(log.pushes).toEqual([]);
    expect(side.commands()).toEqual(['sync_join', 'sync_clock', 'sync_cursor', 'sync_apply', 'sync_outbox', 'sync_label_needs']);
    expect(outcome).toEqual({ pulled: 3, pushed: 0, changed: { stock: true, presets: false, costs: false, machines: false } });
  });
});

test('two label needs take two blocks of 50 in the order the needs came', async () => {
  const { mine, id } = await company(0);
  const log = logged(mine);
  const side = new FakeSyncSide();
  side.needs = [
    { kind: 'R', above: 7 },
    { kind: 'S', above: 40 },
  ];
  await cycle(log.client, side, id);
  expect(log.labels).toEqual(['R 50 above 7', 'S 50 above 40']);
  expect(side.taken.map((t) => t.kind)).toEqual(['R', 'S']);
  expect(side.taken[0].start).toBeGreaterThan(7);
  expect(side.taken[1].start).toBeGreaterThan(40);
  expect(side.taken.map((t) => t.count)).toEqual([50, 50]);
});
