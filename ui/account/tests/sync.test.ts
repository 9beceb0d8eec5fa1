import { afterEach, beforeEach, describe, expect, test } from 'vitest';
import type { Pushed, SyncChanges, SyncRecord } from '../../app/forms';
import { clock } from '../../job/clock';
import { installFakeClock, type FakeClock } from '../../job/tests/fake_clock';
import { MemoryService } from '../memory_client';
import { clockAheadText, lastLabel, ruleTexts } from '../service_rules';
import type { RecordsNotice, ServiceClient } from '../service_client';
import { resetSync, requestSync, runSyncCycle, startSync, stopSync, syncNow, syncTimeoutMessage, type SyncSession, type SyncStatus } from '../sync';
import { FakeSyncSide } from './fake_sync_side';

let time: FakeClock;

beforeEach(() => {
  time = installFakeClock();
});
afterEach(() => {
  resetSync();
  time.restore();
});

/** Lets every settled promise run on. */
const flush = () => new Promise((resolve) => setTimeout(resolve, 0));

let serial = 0;
const stockItem = (): SyncRecord => ({
  kind: 'stock_item',
  id: crypto.randomUUID(),
  data: { n: ++serial },
  updated: new Date(Date.UTC(2026, 11, 1, 0, 0, serial % 60)).toISOString(),
});

/** A company with its admin's client (this computer) and a colleague who pushes rows. */
async function company(rows = 0) {
  const service = new MemoryService();
  const me = service.client(service.addUser('ada@example.com', 'pw', 'Ada'));
  const colleague = service.client(service.addUser('ben@example.com', 'pw', 'Ben'));
  const id = await me.createCompany('Steelworks', 'Ada');
  await colleague.acceptInvite(await me.createInvite(id), 'Ben');
  for (let i = 0; i < rows; i += 200) await colleague.pushRecords(id, Array.from({ length: Math.min(200, rows - i) }, stockItem));
  return { service, me, colleague, id };
}

/** The client with some of its calls replaced. */
function overriding(base: ServiceClient, parts: Partial<ServiceClient>): ServiceClient {
  return new Proxy(base, {
    get(target, key) {
      if (key in parts) return parts[key as keyof ServiceClient];
      const value = Reflect.get(target, key);
      return typeof value === 'function' ? value.bind(target) : value;
    },
  });
}

interface Watched {
  session: SyncSession;
  side: FakeSyncSide;
  statuses: SyncStatus[];
  changes: SyncChanges[];
}

function session(client: ServiceClient, companyId: string, side = new FakeSyncSide()): Watched {
  const statuses: SyncStatus[] = [];
  const changes: SyncChanges[] = [];
  return {
    side,
    statuses,
    changes,
    session: { client, backend: side, company: companyId, onStatus: (s) => statuses.push(s), onChanged: (c) => changes.push(c) },
  };
}

describe('single flight and status', () => {
  test('five Sync Now clicks during one cycle give exactly one more cycle', async () => {
    const { me, id } = await company();
    const w = session(me, id);
    const held = w.side.hold('sync_outbox');
    startSync(w.session);
    await held.reached;
    for (let i = 0; i < 5; i++) void syncNow();
    held.release();
    await flush();
    await flush();
    expect(w.side.commands().filter((c) => c === 'sync_join')).toHaveLength(2);
    expect(w.statuses.map((s) => s.phase)).toEqual(['idle', 'idle']);
  });

  test.each([
    [0, ['idle']],
    [799, ['idle']],
    [800, ['syncing', 'idle']],
  ])('a cycle held %i ms reports %j', async (ms, phases) => {
    const { me, id } = await company();
    const w = session(me, id);
    const held = w.side.hold('sync_outbox');
    startSync(w.session);
    await held.reached;
    time.advance(ms);
    held.release();
    await flush();
    expect(w.statuses.map((s) => s.phase)).toEqual(phases);
    expect(w.statuses.at(-1)).toEqual({ phase: 'idle', last: expect.any(Number), message: null });
  });

  test('past 45 s: the time-out sentence with last kept; the next cycle starts at once but joins only after the pending apply settles', async () => {
    const { me, colleague, id } = await company();
    const w = session(me, id);
    startSync(w.session);
    await flush();
    const last = w.statuses[0].last;
    expect(last).not.toBeNull();

    await colleague.pushRecords(id, [stockItem()]);
    const held = w.side.hold('sync_apply');
    void syncNow();
    await held.reached;
    time.advance(45_000);
    await flush();
    expect(w.statuses.at(-1)).toEqual({ phase: 'error', last, message: syncTimeoutMessage });

    const before = w.side.commands().length;
    void syncNow();
    time.advance(800);
    await flush();
    // Running at once (it reports "syncing"), but nothing sent while the old apply is out.
    expect(w.statuses.at(-1)?.phase).toBe('syncing');
    expect(w.side.commands().length).toBe(before);
    held.release();
    await flush();
    await flush();
    // The abandoned cycle sent nothing more; the new one joined after the apply.
    expect(w.side.commands().slice(before - 1, before + 3)).toEqual(['sync_apply', 'sync_join', 'sync_clock', 'sync_cursor']);
    const count = (name: string) => w.side.commands().filter((c) => c === name).length;
    expect(count('sync_join') - count('sync_outbox')).toBe(1);
    expect(w.statuses.at(-1)?.phase).toBe('idle');
  });

  test("switching company during a cycle drops the old cycle's report and changes; the new company's first cycle runs right after", async () => {
    const { me, colleague, id } = await company();
    const other = await me.createCompany('Other works', 'Ada');
    await colleague.pushRecords(id, [stockItem()]);
    const side = new FakeSyncSide();
    const old = session(me, id, side);
    const held = side.hold('sync_outbox');
    startSync(old.session);
    await held.reached;
    const next = session(me, other, side);
    startSync(next.session);
    held.release();
    await flush();
    await flush();
    expect(old.statuses).toEqual([]);
    expect(old.changes).toEqual([]);
    expect(side.log.filter((l) => l.startsWith('sync_join'))).toEqual([`sync_join ${id}`, `sync_join ${other}`]);
    expect(next.statuses.map((s) => s.phase)).toEqual(['idle']);
    expect(side.company).toBe(other);
  });

  test('a backlog too large for one cycle: pages applied before the time-out stay, the next cycle goes on from there', async () => {
    const { me, id } = await company(1200);
    // Every query takes 20 s.
    const slow = overriding(me, {
      recordsAfter: (company, position, limit, signal) =>
        new Promise((resolve, reject) => clock.timer(() => me.recordsAfter(company, position, limit, signal).then(resolve, reject), 20_000)),
    });
    const w = session(slow, id);
    startSync(w.session);
    for (let t = 0; t < 45_000; t += 5_000) {
      await flush();
      time.advance(5_000);
    }
    await flush();
    expect(w.statuses.at(-1)?.message).toBe(syncTimeoutMessage);
    expect(w.side.applied.map((b) => b.length)).toEqual([500, 500]);
    expect(w.side.position).toBe(1000);

    void syncNow();
    for (let t = 0; t < 40_000 && w.statuses.at(-1)?.phase !== 'idle'; t += 5_000) {
      await flush();
      time.advance(5_000);
    }
    await flush();
    expect(w.statuses.at(-1)?.phase).toBe('idle');
    expect(w.side.applied.map((b) => b.length)).toEqual([500, 500, 200]);
    expect(new Set(w.side.applied.flat().map((r) => r.id)).size).toBe(1200);
  });
});

describe('the cycle', () => {
  test('a scripted "kept" answer reaches sync_pushed unchanged with its slice, and its flags merge with the pull\'s', async () => {
    const { me, colleague, id } = await company();
    await colleague.pushRecords(id, [stockItem()]);
    const side = new FakeSyncSide();
    const preset: SyncRecord = { kind: 'preset', id: crypto.randomUUID(), data: { id: 'p' }, updated: '2026-12-01T10:00:00Z', deleted: false };
    const item = stockItem();
    side.outbox = [item, preset];
    const answers: Pushed[] = [
      { kind: 'stock_item', id: item.id, status: 'stored', seq: 9 },
      { kind: 'preset', id: preset.id, status: 'kept', seq: 4, data: { id: 'p', name: 'theirs' }, updated: '2026-12-02T10:00:00Z', deleted: false },
    ];
    const client = overriding(me, { pushRecords: async () => answers });
    const outcome = await runSyncCycle({ client, backend: side, company: id }, new AbortController().signal);
    expect(side.pushed).toEqual([{ sent: [item, preset], answers }]);
    expect(side.pushed[0].answers).toBe(answers);
    expect(outcome).toEqual({ pulled: 1, pushed: 2, changed: { stock: true, presets: true, costs: false, machines: false } });
  });

  test('a failed step ends the cycle with its sentence; the later steps do not run and no changes are reported', async () => {
    const { me, colleague, id } = await company();
    await colleague.pushRecords(id, [stockItem()]);
    const w = session(overriding(me, { pushRecords: async () => [] }), id);
    w.side.outbox = [stockItem(), stockItem()];
    w.side.needs = [{ kind: 'S', above: 3 }];
    startSync(w.session);
    await flush();
    expect(w.statuses).toEqual([{ phase: 'error', last: null, message: 'The server answered 0 of 2 records. Sync again.' }]);
    expect(w.changes).toEqual([]);
    expect(w.side.commands()).not.toContain('sync_label_needs');
    // What finished stays done: the pulled row was applied.
    expect(w.side.position).toBe(1);
  });
});

describe('clocks and label numbers', () => {
  test("the native side is told the service's time; a push stamped minutes ahead of it ends the cycle with the clock sentence and stays in the outbox", async () => {
    const { service, me, id } = await company();
    // This computer runs 3 minutes ahead of the service.
    service.now = () => Date.now() - 3 * 60_000;
    const w = session(me, id);
    const ahead = { ...stockItem(), updated: new Date(Date.now() + 5_000).toISOString() };
    w.side.outbox = [ahead];
    w.side.needs = [{ kind: 'S', above: 0 }];
    startSync(w.session);
    await flush();
    expect(w.side.clocks).toHaveLength(1);
    expect(Math.abs(Date.parse(w.side.clocks[0]) - service.now())).toBeLessThan(1_000);
    expect(w.statuses).toEqual([{ phase: 'error', last: null, message: clockAheadText(4) }]);
    expect([w.side.outbox, w.side.pushed, w.side.taken, await me.recordsAfter(id, 0, 10)]).toEqual([[ahead], [], [], []]);
  });

  test('a kind whose label numbers are used up refuses only its own block: the records and the other kind go on, and the status says what failed', async () => {
    const { service, me, colleague, id } = await company();
    await colleague.pushRecords(id, [stockItem()]);
    service.labelNext.set(`${id}/S`, lastLabel - 10);
    const w = session(me, id);
    w.side.outbox = [stockItem()];
    w.side.needs = [
      { kind: 'S', above: 0 },
      { kind: 'R', above: 0 },
    ];
    startSync(w.session);
    await flush();
    expect(w.side.pushed.map((p) => p.answers.map((a) => a.status))).toEqual([['stored']]);
    expect(w.side.taken).toEqual([{ kind: 'R', start: 1, count: 50 }]);
    expect(w.changes).toEqual([{ stock: true, presets: false, costs: false, machines: false }]);
    expect(w.statuses).toEqual([{ phase: 'error', last: null, message: ruleTexts.labelsRunOut }]);
  });
});

describe('triggers', () => {
  /** A client whose channel the test drives. */
  function channelled(base: ServiceClient) {
    const channel: { notice: (n: RecordsNotice) => void; status: (s: string) => void; removed: number } = {
      notice: () => {},
      status: () => {},
      removed: 0,
    };
    const client = overriding(base, {
      subscribeRecords: (company, onNotice, status) => {
        channel.notice = onNotice;
        channel.status = status;
        return { name: `records:${company}` };
      },
      removeChannel: async () => void channel.removed++,
    });
    return { client, channel };
  }

  test('notices, focus and a reconnect ask for a cycle after a 2 s debounce that each restarts; "online" runs one at once', async () => {
    const { me, id } = await company();
    const { client, channel } = channelled(me);
    const w = session(client, id);
    const cycles = () => w.side.commands().filter((c) => c === 'sync_join').length;
    startSync(w.session);
    await flush();
    channel.status('SUBSCRIBED');
    time.advance(5_000);
    await flush();
    expect(cycles()).toBe(1);

    channel.notice({ event: 'INSERT' });
    time.advance(1_500);
    window.dispatchEvent(new Event('focus'));
    time.advance(1_999);
    await flush();
    expect(cycles()).toBe(1);
    time.advance(1);
    await flush();
    expect(cycles()).toBe(2);

    channel.status('SUBSCRIBED');
    time.advance(2_000);
    await flush();
    expect(cycles()).toBe(3);

    window.dispatchEvent(new Event('online'));
    await flush();
    expect(cycles()).toBe(4);
  });

  test('after stopSync the channel is removed and nothing asks for a cycle any more', async () => {
    const { me, id } = await company();
    const { client, channel } = channelled(me);
    const w = session(client, id);
    startSync(w.session);
    await flush();
    stopSync();
    expect(channel.removed).toBe(1);
    channel.notice({ event: 'UPDATE' });
    window.dispatchEvent(new Event('focus'));
    window.dispatchEvent(new Event('online'));
    requestSync();
    void syncNow();
    time.advance(10_000);
    await flush();
    expect(w.side.commands().filter((c) => c === 'sync_join')).toHaveLength(1);
  });
});
