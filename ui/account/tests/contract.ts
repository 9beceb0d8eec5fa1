// What every adapter of the service answers alike: the in-memory fake runs
// it in the unit tests, the SQL adapter on a real PostgreSQL in ui.service.
import { describe, expect, test } from 'vitest';
import type { AccountUser, Record, ServiceClient } from '../service_client';
import { lastLabel, recordDataLimit, ruleTexts, wholeMicroseconds } from '../service_rules';

export interface ContractWorld {
  /** A new account, signed in on a client of its own. */
  signedIn(name: string): Promise<{ user: AccountUser; client: ServiceClient }>;
  /** Loses the company row alone, leaving its members. */
  dropCompanyRow(company: string): Promise<void>;
  /** Moves every open invitation of the company past its expiry. */
  expireInvites(company: string): Promise<void>;
  /** Sets a stored record's time, as one stored before the service bounded times. */
  storeStamp(company: string, kind: Record['kind'], id: string, updated: string): Promise<void>;
  /** Runs the service's mend of stored times ahead of its own; answers how many it moved. */
  bringBackFutureStamps(): Promise<number>;
  /** Sets the next free label number of a kind. */
  setLabelCounter(company: string, kind: 'S' | 'R', next: number): Promise<void>;
}

const uuid = () => crypto.randomUUID();
let presets = 0;
/** A record's id of its kind: a preset's own id, costs for the cost rates, a UUID for the rest. */
const idOf = (kind: Record['kind']) => (kind === 'preset' ? `mild-${++presets}` : kind === 'costs' ? 'costs' : uuid());
const record = (kind: Record['kind'], data: Record['data'] = { n: 1 }): Record => ({
  kind,
  id: idOf(kind),
  data,
  updated: '2026-12-01T10:00:00Z',
});

export function serviceContract(world: () => ContractWorld): void {
  // A company of an admin with one member, and an outsider.
  async function company() {
    const w = world();
    const admin = await w.signedIn('Ada');
    const member = await w.signedIn('Ben');
    const stranger = await w.signedIn('Cy');
    const id = await admin.client.createCompany('Steelworks', 'Ada');
    await member.client.acceptInvite(await admin.client.createInvite(id), 'Ben');
    return { w, admin, member, stranger, id };
  }

  describe('reads', () => {
    test('a membership whose company row is missing has an empty name and sorts first', async () => {
      const w = world();
      const { user, client } = await w.signedIn('Ada');
      await client.createCompany('beta', 'Ada');
      await client.createCompany('Alpha', 'Ada');
      const lost = await client.createCompany('Gamma', 'Ada');
      await w.dropCompanyRow(lost);
      const list = await client.memberships(user.id);
      expect(list.map((m) => m.companyName)).toEqual(['', 'Alpha', 'beta']);
      expect(list[0]).toEqual({ companyId: lost, companyName: '', role: 'admin' });
    });

    test('members are listed oldest first with the roles the service recorded', async () => {
      const { admin, member, id } = await company();
      const rows = await member.client.members(id);
      expect(rows.map((m) => [m.userId, m.role, m.name])).toEqual([
        [admin.user.id, 'admin', 'Ada'],
        [member.user.id, 'member', 'Ben'],
      ]);
      expect(rows[1].email).toBe(member.user.email);
      expect(Date.parse(rows[0].joined)).not.toBeNaN();
      expect(await member.client.memberships(member.user.id)).toEqual([{ companyId: id, companyName: 'Steelworks', role: 'member' }]);
    });

    test('an expired or used invitation is never listed, and neither works', async () => {
      const { w, admin, stranger, id } = await company();
      const open = await admin.client.openInvites(id);
      expect(open).toEqual([]); // the one the member used
      const old = await admin.client.createInvite(id);
      await w.expireInvites(id);
      const fresh = await admin.client.createInvite(id);
      const listed = await admin.client.openInvites(id);
      expect(listed.map((i) => i.code)).toEqual([fresh]);
      expect(Date.parse(listed[0].expires) - Date.now()).toBeGreaterThan(6.9 * 24 * 3600e3);
      await expect(stranger.client.acceptInvite(old, 'Cy')).rejects.toThrow(ruleTexts.badInvite);
    });

    test('a member cannot read or withdraw invitations; an admin withdraws them', async () => {
      const { admin, member, id } = await company();
      await admin.client.createInvite(id);
      expect(await member.client.openInvites(id)).toEqual([]);
      const [invite] = await admin.client.openInvites(id);
      await member.client.withdrawInvite(invite.id);
      expect(await admin.client.openInvites(id)).toHaveLength(1);
      await admin.client.withdrawInvite(invite.id);
      expect(await admin.client.openInvites(id)).toEqual([]);
    });

    test('a non-member reads no records and no members of the company', async () => {
      const { admin, stranger, id } = await company();
      await admin.client.pushRecords(id, [record('stock_item')]);
      expect(await stranger.client.recordsAfter(id, 0, 500)).toEqual([]);
      expect(await stranger.client.members(id)).toEqual([]);
      expect(await stranger.client.memberships(admin.user.id)).toEqual([]);
    });
  });

  describe('push_records', () => {
    test('answers in order: invalid items, then stored ones with new seq; ids by kind; a deletion keeps kind and id', async () => {
      const { admin, member, id } = await company();
      const kinds: Record['kind'][] = ['stock_item', 'cut', 'preset', 'machine', 'costs'];
      const good = kinds.map((k) => record(k));
      const bad: Record[] = [
        { ...record('cut'), id: 'not-a-uuid' },
        { ...record('cut'), kind: 'sheet' as Record['kind'] },
        { ...record('cut'), updated: 'yesterday' },
        { ...record('cut'), updated: '2026-13-01T00:00:00Z' },
        { ...record('cut'), data: [1, 2] },
        { ...record('preset'), id: 'Mild 6' },
        { ...record('costs'), id: uuid() },
        { ...record('machine'), id: 'mild-6' },
      ];
      const items = [good[0], bad[0], good[1], bad[1], good[2], bad[2], good[3], bad[3], bad[4], good[4], ...bad.slice(5)];
      const answers = await member.client.pushRecords(id, items);
      expect(answers.map((a) => [a.kind, a.id, a.status])).toEqual(
        items.map((i) => [i.kind, i.id, bad.includes(i) ? 'invalid' : 'stored']),
      );
      const seqs = answers.filter((a) => a.status === 'stored').map((a) => a.seq!);
      expect(seqs).toEqual([...seqs].sort((a, b) => a - b));
      expect(new Set(seqs).size).toBe(5);

      // A deletion travels with its data, which the other computers read to remove the item.
      const gone = { ...good[0], data: { n: 1, deleted: true }, deleted: true, updated: '2026-12-02T10:00:00Z' };
      const [again] = await admin.client.pushRecords(id, [gone]);
      expect(again.status).toBe('stored');
      expect(again.seq).toBeGreaterThan(Math.max(...seqs));
      const rows = await admin.client.recordsAfter(id, Math.max(...seqs), 500);
      expect(rows).toEqual([{ kind: 'stock_item', id: good[0].id, data: gone.data, updated: gone.updated, deleted: true, seq: again.seq }]);
      const all = await admin.client.recordsAfter(id, 0, 3);
      expect(all.map((r) => r.seq)).toEqual(seqs.slice(1, 4));
    });

    test('a stock item or cut record older than the stored one is kept as stored and answered with it; presets, costs and machines take the last push', async () => {
      const { admin, member, id } = await company();
      const at = (time: string) => `2026-12-01T10:00:${time}`;
      // kind, stored time, pushed time, answer: times are compared at whole microseconds.
      const cases: [Record['kind'], string, string, 'stored' | 'kept'][] = [
        ['stock_item', at('05Z'), at('04Z'), 'kept'],
        ['cut', at('05Z'), at('04.999999Z'), 'kept'],
        ['stock_item', at('05.000002Z'), at('05.0000019Z'), 'kept'],
        ['stock_item', at('05Z'), at('06Z'), 'stored'],
        ['cut', at('05.0000011Z'), at('05.0000019Z'), 'stored'],
        ['stock_item', at('05Z'), '2026-12-01T11:00:05+01:00', 'stored'],
        ['stock_item', at('05Z'), '2026-12-01T11:00:04.5+01:00', 'kept'],
        ['preset', at('05Z'), at('04Z'), 'stored'],
        ['costs', at('05Z'), at('04Z'), 'stored'],
        ['machine', at('05Z'), at('04Z'), 'stored'],
      ];
      for (const [kind, storedAt, pushedAt, status] of cases) {
        const first = { ...record(kind, { by: 'admin' }), updated: storedAt, deleted: true };
        const [stored] = await admin.client.pushRecords(id, [first]);
        const later = { ...first, data: { by: 'member' }, updated: pushedAt, deleted: false };
        const [answer] = await member.client.pushRecords(id, [later]);
        const expected = status === 'kept' ? first : later;
        const [row] = (await admin.client.recordsAfter(id, stored.seq! - 1, 500)).filter((r) => r.id === first.id);
        expect([kind, storedAt, pushedAt, answer.status, row.data, row.updated, row.deleted]).toEqual([
          kind, storedAt, pushedAt, status, expected.data, expected.updated, expected.deleted,
        ]);
        if (status === 'kept')
          expect(answer).toEqual({ kind, id: first.id, status, seq: stored.seq, data: first.data, updated: storedAt, deleted: true });
        else expect(answer.seq).toBeGreaterThan(stored.seq!);
      }
    });

    test('a record of more than 1 MB of data is refused with nothing of its push stored', async () => {
      const { admin, id } = await company();
      const small = record('cut');
      const filler = (bytes: number) => ({ notes: 'x'.repeat(bytes - '{"notes":""}'.length) });
      const big = record('stock_item', filler(recordDataLimit + 1));
      await expect(admin.client.pushRecords(id, [small, big])).rejects.toThrow(ruleTexts.tooLarge);
      await expect(admin.client.pushRecords(id, [{ ...big, deleted: true }])).rejects.toThrow(ruleTexts.tooLarge);
      expect(await admin.client.recordsAfter(id, 0, 500)).toEqual([]);
      const [fits] = await admin.client.pushRecords(id, [record('stock_item', filler(recordDataLimit))]);
      expect(fits.status).toBe('stored');
    });

    test("a non-member's push is forbidden and stores nothing", async () => {
      const { admin, stranger, id } = await company();
      const items = [record('preset'), record('costs')];
      const answers = await stranger.client.pushRecords(id, items);
      expect(answers.map((a) => [a.id, a.status])).toEqual(items.map((i) => [i.id, 'forbidden']));
      expect(await admin.client.recordsAfter(id, 0, 500)).toEqual([]);
    });
  });

  describe('membership changes', () => {
    test('a member may remove only themself; an admin removes others and sets roles', async () => {
      const { w, admin, member, id } = await company();
      const third = await w.signedIn('Dee');
      await third.client.acceptInvite(await admin.client.createInvite(id), 'Dee');
      await expect(member.client.removeMember(id, third.user.id)).rejects.toThrow(ruleTexts.notAdmin);
      await expect(member.client.setMemberRole(id, member.user.id, 'admin')).rejects.toThrow(ruleTexts.notAdmin);
      await expect(member.client.renameCompany(id, 'Mine')).rejects.toThrow(ruleTexts.notAdmin);
      await member.client.removeMember(id, member.user.id);
      await admin.client.setMemberRole(id, third.user.id, 'admin');
      await admin.client.renameCompany(id, 'Steel & Co');
      expect((await admin.client.members(id)).map((m) => [m.name, m.role])).toEqual([
        ['Ada', 'admin'],
        ['Dee', 'admin'],
      ]);
      await third.client.removeMember(id, admin.user.id);
      expect((await third.client.memberships(third.user.id))[0].companyName).toBe('Steel & Co');
      expect(await admin.client.memberships(admin.user.id)).toEqual([]);
    });

    test('the last member leaving deletes the company with its invitations and records', async () => {
      const { admin, member, id } = await company();
      await admin.client.createInvite(id);
      await admin.client.pushRecords(id, [record('machine')]);
      await member.client.removeMember(id, member.user.id);
      await admin.client.removeMember(id, admin.user.id);
      // Joining anew by a fresh company shows nothing of the old one.
      expect(await member.client.memberships(member.user.id)).toEqual([]);
      await expect(member.client.createInvite(id)).rejects.toThrow(ruleTexts.notMember);
      await expect(member.client.takeLabels(id, 'S', 50, 0)).rejects.toThrow(ruleTexts.notMember);
    });

    test('the last admin of a company with members can neither step down nor leave until another member is an admin', async () => {
      const { admin, member, id } = await company();
      await expect(admin.client.setMemberRole(id, admin.user.id, 'member')).rejects.toThrow(ruleTexts.lastAdmin);
      await expect(admin.client.removeMember(id, admin.user.id)).rejects.toThrow(ruleTexts.lastAdmin);
      expect((await member.client.members(id)).map((m) => m.role)).toEqual(['admin', 'member']);
      await admin.client.setMemberRole(id, member.user.id, 'admin');
      await admin.client.setMemberRole(id, admin.user.id, 'member');
      await expect(member.client.setMemberRole(id, member.user.id, 'member')).rejects.toThrow(ruleTexts.lastAdmin);
      await admin.client.removeMember(id, admin.user.id);
      expect((await member.client.members(id)).map((m) => [m.userId, m.role])).toEqual([[member.user.id, 'admin']]);
    });
  });

  describe('take_labels', () => {
    test('blocks follow each other; `above` moves the counter at most one block past it', async () => {
      const { admin, member, id } = await company();
      expect(await admin.client.takeLabels(id, 'S', 50, 0)).toBe(1);
      expect(await member.client.takeLabels(id, 'S', 50, 0)).toBe(51);
      // Numbers a computer used within a block of the counter are skipped.
      expect(await member.client.takeLabels(id, 'S', 50, 120)).toBe(121);
      expect(await admin.client.takeLabels(id, 'S', 50, 10)).toBe(171);
      // However far above, one call moves the counter by two blocks at most.
      for (const [above, first] of [[lastLabel, 271], [2 ** 40, 371], [lastLabel - 49, 471]])
        expect(await member.client.takeLabels(id, 'S', 50, above)).toBe(first);
      expect(await admin.client.takeLabels(id, 'S', 50, 0)).toBe(521);
      expect(await admin.client.takeLabels(id, 'R', 50, 0)).toBe(1);
      for (const howMany of [0, -5, 1001])
        await expect(admin.client.takeLabels(id, 'R', howMany, 0)).rejects.toThrow(ruleTexts.badLabels);
    });

    test('no block passes the last label number; a full kind refuses only its own block and keeps its counter', async () => {
      const { w, admin, member, id } = await company();
      await w.setLabelCounter(id, 'S', lastLabel - 99);
      expect(await member.client.takeLabels(id, 'S', 50, lastLabel)).toBe(lastLabel - 49);
      await expect(admin.client.takeLabels(id, 'S', 1, 0)).rejects.toThrow(ruleTexts.labelsRunOut);
      await expect(member.client.takeLabels(id, 'S', 50, lastLabel)).rejects.toThrow(ruleTexts.labelsRunOut);
      expect(await admin.client.takeLabels(id, 'R', 50, lastLabel)).toBe(51);
      await w.setLabelCounter(id, 'S', lastLabel - 49);
      expect(await admin.client.takeLabels(id, 'S', 50, 0)).toBe(lastLabel - 49);
    });
  });

  describe('the service time', () => {
    const plus = (time: string, ms: number) => new Date(Date.parse(time) + ms).toISOString();
    const minute = 60_000;

    test('a stamp up to a minute ahead of the service is stored; further ahead the push is refused whole, saying by how much', async () => {
      const { admin, member, id } = await company();
      const now = await member.client.serviceTime();
      expect(now).toMatch(/^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{6}Z$/);
      expect(Math.abs(Date.parse(now) - Date.now())).toBeLessThan(minute);
      const [kept] = await member.client.pushRecords(id, [{ ...record('stock_item'), updated: plus(now, minute) }]);
      expect(kept.status).toBe('stored');
      // [how far ahead, the minutes the refusal names]
      const cases: [number, number][] = [[2 * minute + 30_000, 3], [24 * 60 * minute, 1440], [366 * 24 * 60 * minute, 527040]];
      for (const [ahead, minutes] of cases) {
        const items = [record('cut'), { ...record('stock_item'), updated: plus(await member.client.serviceTime(), ahead) }];
        await expect(member.client.pushRecords(id, items)).rejects.toThrow(
          `This computer's clock is ahead of the company's service by ${minutes} minutes. Set the clock right, then sync again.`,
        );
      }
      await expect(admin.client.pushRecords(id, [{ ...record('preset'), updated: '9999-12-31T23:59:59Z' }])).rejects.toThrow(
        /clock is ahead of the company's service by \d+ minutes/,
      );
      expect((await admin.client.recordsAfter(id, 0, 500)).map((r) => r.seq)).toEqual([kept.seq]);
    });

    test('stored times ahead of the service are brought back to its time with a new seq, and then lose to a later change', async () => {
      const { w, admin, member, id } = await company();
      const frozen = record('stock_item', { by: 'admin' });
      const past = record('cut');
      const [a, b] = await admin.client.pushRecords(id, [frozen, past]);
      await w.storeStamp(id, 'stock_item', frozen.id, '9999-12-31T23:59:59.999999Z');
      const before = await admin.client.serviceTime();
      expect(await w.bringBackFutureStamps()).toBeGreaterThanOrEqual(1);
      const rows = await admin.client.recordsAfter(id, 0, 500);
      expect(rows.map((r) => [r.id, r.updated === past.updated])).toEqual([
        [past.id, true],
        [frozen.id, false],
      ]);
      const mended = rows[1];
      expect(mended.seq).toBeGreaterThan(Math.max(a.seq!, b.seq!));
      expect(wholeMicroseconds(mended.updated)).toBeGreaterThanOrEqual(wholeMicroseconds(before));
      expect(wholeMicroseconds(mended.updated)).toBeLessThanOrEqual(wholeMicroseconds(await admin.client.serviceTime()));
      const [moved] = await member.client.pushRecords(id, [{ ...frozen, data: { by: 'member' }, updated: await member.client.serviceTime() }]);
      expect(moved.status).toBe('stored');
    });
  });
}
