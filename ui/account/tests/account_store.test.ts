import { afterEach, beforeEach, describe, expect, test } from 'vitest';
import type { Args } from '../../app/bridge';
import type { Inventory } from '../../app/forms';
import { initialAppState, useAppStore } from '../../app/app_store';
import { resetScreens, screens, useAccountGate } from '../../app/screens';
import { services } from '../../app/services';
import { initialStockState, useStockStore } from '../../app/stock_store';
import { bootstrap, freshServices } from '../../app/tests/boot_fixtures';
import type { FakeApi } from '../../app/tests/fake_api';
import { installFakeClock, type FakeClock } from '../../job/tests/fake_clock';
import {
  accountServices,
  accountTexts,
  cachedMemberships,
  companyKey,
  createAccountStore,
  forgetAccountInit,
  installAccountStore,
  membershipsKey,
  useAccountStore,
  watchSharedData,
} from '../account_store';
import { MemoryService, type MemoryClient } from '../memory_client';
import type { AccountUser, ServiceClient } from '../service_client';
import { resetSync } from '../sync';
import { FakeSyncSide } from './fake_sync_side';

let time: FakeClock;
let native: FakeApi;
let side: FakeSyncSide;
let service: MemoryService;
let ada: AccountUser;
let boss: MemoryClient;
/** Whether the service can be reached, by this computer's page and by its native side. */
let online: boolean;
const realServices = { ...accountServices };

const settle = async () => {
  for (let i = 0; i < 8; i++) await new Promise((resolve) => setTimeout(resolve, 0));
};

const inventory = (n: number): Inventory => ({ schema: 3, next_sheet: n, next_remnant: 1, items: [], history: [] });

beforeEach(() => {
  time = installFakeClock();
  resetSync();
  forgetAccountInit();
  resetScreens();
  online = true;
  side = new FakeSyncSide();
  service = new MemoryService();
  ada = service.addUser('ada@example.com', 'pw', 'Ada');
  boss = service.client(service.addUser('bo@example.com', 'pw', 'Bo'));
  native = freshServices();
  useAppStore.setState({ ...initialAppState(), status: 'ready', hasPin: true, admin: false });
  useStockStore.setState(initialStockState());
  // The native side as it confirms a role: only with the service's word on the session's token.
  native.answerWith('set_account', (a: Args) => {
    const company = a.company as string | null;
    const token = a.access_token as string | null;
    const role = company && token && online ? service.role(company, token.replace('memory-token-', '')) : null;
    return { role, admin: role === 'admin' };
  });
  native.answerWith('sync_join', (a) => side.syncJoin(a.company as string));
  native.answerWith('sync_cursor', () => side.syncCursor());
  native.answerWith('sync_clock', (a) => side.syncClock(a.service_time as string));
  native.answerWith('sync_apply', (a) => side.syncApply(a.records as never));
  native.answerWith('sync_outbox', () => side.syncOutbox());
  native.answerWith('sync_pushed', (a) => side.syncPushed(a.sent as never, a.answers as never));
  native.answerWith('sync_label_needs', () => side.syncLabelNeeds());
  native.answerWith('sync_take_labels', (a) => side.syncTakeLabels(a.kind as 'S', a.start as number, a.count as number));
  native.answerWith('sync_forget', () => {
    side.company = null;
    return null;
  });
  native.answerWith('sync_info', () => ({ company: side.company, pending: side.outbox.length, sharing_machine: false, company_machines: [], duplicate_labels: [] }));
  native.answer('list_stock', inventory(7));
  native.answer('bootstrap', bootstrap());
});

afterEach(() => {
  resetSync();
  forgetAccountInit();
  Object.assign(accountServices, realServices);
  time.restore();
});

/** Companies of Bo with Ada in them under the given roles. */
async function companies(roles: Record<string, 'admin' | 'member'>): Promise<Record<string, string>> {
  const ids: Record<string, string> = {};
  const me = service.client(ada);
  for (const [name, role] of Object.entries(roles)) {
    ids[name] = await boss.createCompany(name, 'Bo');
    await me.acceptInvite(await boss.createInvite(ids[name]), 'Ada');
    if (role === 'admin') await boss.setMemberRole(ids[name], ada.id, 'admin');
  }
  return ids;
}

/** This computer's client: Ada's session, unreachable while offline; `token` and `emit` stand for the library's refresh. */
function adaClient() {
  const inner = service.client(ada);
  const listeners = new Set<(event: string) => void>();
  const world = { token: `memory-token-${ada.id}`, emit: (event: string) => listeners.forEach((l) => l(event)) };
  const client = new Proxy(inner, {
    get(target, key) {
      if (key === 'getSession') return async () => ({ user: ada, accessToken: world.token });
      if (key === 'onAuthChange')
        return (l: (event: string) => void) => {
          listeners.add(l);
          const off = target.onAuthChange(l);
          return () => (listeners.delete(l), off());
        };
      const value = Reflect.get(target, key);
      if (typeof value !== 'function') return value;
      // The channel opens and closes without an answer from the service.
      if (key === 'subscribeRecords' || key === 'removeChannel') return value.bind(target);
      return async (...args: unknown[]) => {
        if (!online) throw new TypeError('Failed to fetch');
        return value.apply(target, args);
      };
    },
  }) as ServiceClient;
  return { client, world };
}

function storeWith(client: ServiceClient) {
  accountServices.client = () => client;
  accountServices.built = () => true;
  return createAccountStore();
}

const accountCalls = () => native.callsOf('set_account');

describe('choosing the company', () => {
  test.each([
    ['nothing stored', null, 'Acme'],
    ['a company no longer among the memberships', 'gone', 'Acme'],
    ['a stored membership', 'Zinc works', 'Zinc works'],
  ])('with %s, the chosen company is %s and stored', async (_, stored, chosen) => {
    const ids = await companies({ 'Zinc works': 'member', Acme: 'admin' });
    if (stored) services.storage.setItem(companyKey, ids[stored] ?? crypto.randomUUID());
    const store = storeWith(adaClient().client);
    await store.getState().init();
    await settle();
    expect(store.getState().companyId).toBe(ids[chosen]);
    expect(services.storage.getItem(companyKey)).toBe(ids[chosen]);
    expect(store.getState().memberships.map((m) => m.companyName)).toEqual(['Acme', 'Zinc works']);
    // The sync session runs for it.
    expect(side.company).toBe(ids[chosen]);
    expect(store.getState().sync?.phase).toBe('idle');
    expect(store.getState().info?.company).toBe(ids[chosen]);
  });

  test.each([
    ['a member', 'member', true, { accountRole: 'member', admin: false }],
    ['an admin', 'admin', true, { accountRole: 'admin', admin: true }],
    ['an admin offline, from the cache', 'admin', false, { accountRole: null, admin: false }],
  ] as const)('%s: the native side is asked with the company and the token, never a role', async (_, role, reachable, app) => {
    const ids = await companies({ Acme: role });
    services.storage.setItem(
      membershipsKey,
      JSON.stringify({ user: ada.id, memberships: [{ companyId: ids.Acme, companyName: 'Acme', role: 'admin' }] }),
    );
    online = reachable;
    const store = storeWith(adaClient().client);
    await store.getState().init();
    // Offline the names come from the cache.
    expect(store.getState().memberships).toEqual([{ companyId: ids.Acme, companyName: 'Acme', role }]);
    expect(accountCalls()).toEqual([{ company: ids.Acme, access_token: `memory-token-${ada.id}` }]);
    expect(useAppStore.getState()).toMatchObject(app);
  });

  test('the memberships cache: another user\'s or a damaged one gives none; a role other than "admin" reads "member"', async () => {
    const cache = (value: unknown) => services.storage.setItem(membershipsKey, typeof value === 'string' ? value : JSON.stringify(value));
    const row = (role: unknown) => ({ companyId: 'c1', companyName: 'Acme', role });
    cache({ user: 'someone-else', memberships: [row('admin')] });
    expect(cachedMemberships(ada.id)).toEqual([]);
    cache('{"user":');
    expect(cachedMemberships(ada.id)).toEqual([]);
    cache({ user: ada.id, memberships: [row('owner'), row('admin'), { companyId: 7 }] });
    expect(cachedMemberships(ada.id)).toEqual([
      { companyId: 'c1', companyName: 'Acme', role: 'member' },
      { companyId: 'c1', companyName: 'Acme', role: 'admin' },
    ]);

    // Offline with another user's cache: no company, so no company is sent.
    cache({ user: 'someone-else', memberships: [row('admin')] });
    online = false;
    const store = storeWith(adaClient().client);
    await store.getState().init();
    expect(store.getState()).toMatchObject({ user: ada, memberships: [], companyId: null, sync: null, ready: true });
    expect(accountCalls()).toEqual([{ company: null, access_token: null }]);
  });
});

describe('after a sync cycle', () => {
  test('a role change found after a cycle applies the choice again; a removal moves on to the next company, then to none', async () => {
    const ids = await companies({ Acme: 'member', 'Zinc works': 'member' });
    const store = storeWith(adaClient().client);
    await store.getState().init();
    await settle();
    expect(useAppStore.getState().accountRole).toBe('member');

    await boss.setMemberRole(ids.Acme, ada.id, 'admin');
    await store.getState().syncNow();
    await settle();
    expect(accountCalls().at(-1)).toEqual({ company: ids.Acme, access_token: `memory-token-${ada.id}` });
    expect(useAppStore.getState()).toMatchObject({ accountRole: 'admin', admin: true });

    await boss.removeMember(ids.Acme, ada.id);
    await store.getState().syncNow();
    await settle();
    expect(store.getState().companyId).toBe(ids['Zinc works']);
    expect(services.storage.getItem(companyKey)).toBe(ids['Zinc works']);
    expect(useAppStore.getState()).toMatchObject({ accountRole: 'member', admin: false });
    expect(side.company).toBe(ids['Zinc works']);

    await boss.removeMember(ids['Zinc works'], ada.id);
    await store.getState().syncNow();
    await settle();
    expect(store.getState()).toMatchObject({ companyId: null, sync: null, memberships: [] });
    expect(services.storage.getItem(companyKey)).toBeNull();
    expect(accountCalls().at(-1)).toEqual({ company: null, access_token: null });
    expect(useAppStore.getState().accountRole).toBeNull();
  });

  test('pulled stock and presets reload the stock list and the presets only, and ask for no sync; a local change asks for one', async () => {
    const ids = await companies({ Acme: 'member' });
    const stopWatching = watchSharedData();
    try {
      useAppStore.setState({ screen: 'settings' });
      const preset = { id: 'steel-10', machine_id: 'shop-plasma' } as never;
      native.answer('bootstrap', bootstrap({ presets: { presets: [{ preset }], problems: [] }, recent: [{ path: '/x.tvj' } as never] }));
      await boss.pushRecords(ids.Acme, [
        { kind: 'stock_item', id: crypto.randomUUID(), data: {}, updated: '2026-12-01T10:00:00Z' },
        { kind: 'preset', id: crypto.randomUUID(), data: {}, updated: '2026-12-01T10:00:00Z' },
      ]);
      const store = storeWith(adaClient().client);
      await store.getState().init();
      await settle();
      const cycles = () => side.commands().filter((c) => c === 'sync_join').length;
      expect(useStockStore.getState().inventory).toEqual(inventory(7));
      expect(useAppStore.getState()).toMatchObject({ presets: [{ preset }], screen: 'settings', recent: [] });
      // The reload changed the stock and the presets, and asked for no cycle of its own.
      time.advance(10_000);
      await settle();
      expect(cycles()).toBe(1);

      useStockStore.setState({ inventory: inventory(9) });
      time.advance(1_999);
      await settle();
      expect(cycles()).toBe(1);
      time.advance(1);
      await settle();
      expect(cycles()).toBe(2);
    } finally {
      stopWatching();
    }
  });
});

describe('signing out and the session', () => {
  test.each(['the Sign Out action', 'the session ending elsewhere'])(
    '%s resets the account once, forgets the sync and keeps the stored company',
    async (how) => {
      const ids = await companies({ Acme: 'admin' });
      const { client } = adaClient();
      const store = storeWith(client);
      await store.getState().init();
      await settle();
      expect(useAppStore.getState().accountRole).toBe('admin');
      if (how === 'the Sign Out action') await store.getState().signOut();
      else await client.signOut();
      await settle();
      expect(store.getState()).toMatchObject({ user: null, memberships: [], members: [], invites: [], companyId: null, sync: null });
      expect(native.callsOf('sync_forget')).toHaveLength(1);
      expect(services.storage.getItem(membershipsKey)).toBeNull();
      expect(services.storage.getItem(companyKey)).toBe(ids.Acme);
      expect(useAppStore.getState()).toMatchObject({ accountRole: null, admin: false });
      // The session stopped with it.
      const joins = side.commands().filter((c) => c === 'sync_join').length;
      await store.getState().syncNow();
      expect(side.commands().filter((c) => c === 'sync_join')).toHaveLength(joins);
    },
  );

  test('a refreshed token is sent to the native side again, for the same company', async () => {
    const ids = await companies({ Acme: 'admin' });
    const { client, world } = adaClient();
    const store = storeWith(client);
    await store.getState().init();
    const refreshed = `memory-token-${ada.id}-refreshed`;
    world.token = refreshed;
    world.emit('TOKEN_REFRESHED');
    await settle();
    expect(accountCalls()).toEqual([
      { company: ids.Acme, access_token: `memory-token-${ada.id}` },
      { company: ids.Acme, access_token: refreshed },
    ]);
  });
});

test('a sign-up that needs the email confirmed answers "confirm" and stays signed out; the code then signs in', async () => {
  const ids = await companies({ Acme: 'member' });
  const { client } = adaClient();
  const waiting = new Proxy(client, {
    get: (target, key) =>
      key === 'signUp' ? async () => ({ session: null, user: ada }) : (Reflect.get(target, key) as unknown),
  });
  const store = storeWith(waiting);
  expect(await store.getState().signUp(' Ada ', 'ada@example.com', 'pw')).toBe('confirm');
  expect(store.getState().user).toBeNull();
  expect(accountCalls()).toEqual([]);
  await store.getState().confirm('ada@example.com', '123 456');
  expect(store.getState()).toMatchObject({ user: ada, companyId: ids.Acme });
});

describe('company actions', () => {
  test('invite without a company fails; leave stops the sync, forgets it and drops the stored company', async () => {
    const ids = await companies({ Acme: 'member', 'Zinc works': 'member' });
    const store = storeWith(adaClient().client);
    await expect(store.getState().invite()).rejects.toThrow(accountTexts.noCompany);
    await store.getState().init();
    await settle();
    expect(store.getState().companyId).toBe(ids.Acme);
    await store.getState().leave();
    await settle();
    expect(native.callsOf('sync_forget')).toHaveLength(1);
    expect(store.getState().memberships.map((m) => m.companyName)).toEqual(['Zinc works']);
    expect(store.getState().companyId).toBe(ids['Zinc works']);
    expect(side.company).toBe(ids['Zinc works']);
  });
});

test('the registry entry: the gate loads until init settles, then is ready; without a service it is off', async () => {
  await companies({ Acme: 'member' });
  accountServices.client = () => adaClient().client;
  accountServices.built = () => true;
  useAccountStore.setState({ available: true });
  installAccountStore();
  expect(useAccountGate.getState().gate).toBe('loading');
  screens.accountStore.start();
  await settle();
  expect(useAccountGate.getState().gate).toBe('ready');
  expect(screens.accountStore.user()).toEqual(ada);
  expect(screens.accountStore.currentMembership()?.companyName).toBe('Acme');

  resetScreens();
  useAccountStore.setState({ available: false });
  installAccountStore();
  expect(useAccountGate.getState().gate).toBe('off');
});
