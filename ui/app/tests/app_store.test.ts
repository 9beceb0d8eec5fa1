import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { beforeEach, describe, expect, it } from 'vitest';
import { advancedKey, createAppStore, initialAppState, presetOfMachine, presetsOfMachine, stockSizesOf, stockWarningKey, useAppStore } from '../app_store';
import { createStockStore } from '../stock_store';
import { nativeMachine, machineOffcutSmallest, machineProcess, type AccountSet, type MachineProfile } from '../forms';
import { services } from '../services';
import type { FakeApi } from './fake_api';
import { bootstrap, freshServices, machine, memoryStorage } from './boot_fixtures';
import { preset } from '../../job/tests/fixtures';

let fake: FakeApi;
beforeEach(() => {
  fake = freshServices();
  useAppStore.setState(initialAppState());
});

describe('load', () => {
  it('takes the whole answer in one change', async () => {
    fake.answer('bootstrap', bootstrap({ has_pin: true, admin: false, open_path: '/jobs/a.torvane' }));
    let changes = 0;
    const off = useAppStore.subscribe(() => changes++);
    await useAppStore.getState().load();
    off();
    const s = useAppStore.getState();
    expect(changes).toBe(1);
    expect([s.status, s.version, s.computerName, s.hasPin, s.admin, s.openAtStart]).toEqual(['ready', '1.4.0', 'shop-pc', true, false, '/jobs/a.torvane']);
  });

  it('keeps every other field when it fails', async () => {
    useAppStore.setState({ version: 'old', screen: 'workspace' });
    fake.fail('bootstrap', { kind: 'io', message: "Can't read the data folder." });
    await useAppStore.getState().load();
    const s = useAppStore.getState();
    expect([s.status, s.error, s.version, s.screen]).toEqual(['failed', "Can't read the data folder.", 'old', 'workspace']);
  });

  it('goes to setup without a machine, even from the workspace', async () => {
    useAppStore.setState({ screen: 'workspace' });
    fake.answer('bootstrap', bootstrap({ machine: null }));
    await useAppStore.getState().load();
    expect(useAppStore.getState().screen).toBe('setup');
  });

  it('keeps the screen with a machine', async () => {
    useAppStore.setState({ screen: 'workspace' });
    fake.answer('bootstrap', bootstrap());
    await useAppStore.getState().load();
    expect(useAppStore.getState().screen).toBe('workspace');
  });

  it("takes admin from the answer alone, whatever role is held", async () => {
    useAppStore.setState({ accountRole: 'admin' });
    fake.answer('bootstrap', bootstrap({ has_pin: true, admin: false }));
    await useAppStore.getState().load();
    expect(useAppStore.getState().admin).toBe(false);
  });
});

describe('admin mode', () => {
  // Each row: the PIN, then set_account's answer (null: the account cleared),
  // the admin mode after it, and after a setAdmin(false).
  const rows: [string, boolean, AccountSet | null, boolean, boolean][] = [
    ['no PIN, no account', false, null, true, true],
    ['PIN, no confirmed role', true, { role: null, admin: false }, false, false],
    ['PIN, confirmed member', true, { role: 'member', admin: false }, false, false],
    ['PIN, confirmed admin', true, { role: 'admin', admin: true }, true, true],
    ['PIN, account cleared', true, null, false, false],
  ];
  it.each(rows)('%s', (_, hasPin, answer, after, afterLock) => {
    useAppStore.setState({ hasPin, admin: !hasPin });
    useAppStore.getState().setAccount(answer);
    expect(useAppStore.getState().admin).toBe(after);
    expect(useAppStore.getState().accountRole).toBe(answer?.role ?? null);
    useAppStore.getState().setAdmin(false);
    expect(useAppStore.getState().admin).toBe(afterLock);
  });

  it('leaves a member under the PIN: only the PIN opens admin mode', () => {
    useAppStore.setState({ hasPin: true, admin: false });
    useAppStore.getState().setAccount({ role: 'member', admin: false });
    useAppStore.getState().setAdmin(true);
    expect(useAppStore.getState().admin).toBe(true);
    useAppStore.getState().setAdmin(false);
    expect(useAppStore.getState().admin).toBe(false);
  });

  it('turns admin mode on for whoever sets or removes the PIN', () => {
    useAppStore.setState({ hasPin: false, admin: false });
    useAppStore.getState().setPin(true);
    expect([useAppStore.getState().hasPin, useAppStore.getState().admin]).toEqual([true, true]);
  });
});

describe('navigation', () => {
  it('returns from settings opened on the stock screen to where stock was opened', () => {
    useAppStore.setState({ screen: 'workspace' });
    const s = useAppStore.getState();
    s.openStock();
    s.openSettings('costs');
    expect([useAppStore.getState().screen, useAppStore.getState().settingsTab]).toEqual(['settings', 'costs']);
    s.closeSettings();
    expect(useAppStore.getState().screen).toBe('workspace');
    s.openSettings();
    expect(useAppStore.getState().settingsTab).toBe('costs');
    s.openAccount();
    s.closeAccount();
    expect(useAppStore.getState().screen).toBe('workspace');
  });

  it('appends a new machine summary and replaces a known one in place', () => {
    useAppStore.setState({ machines: [
      { id: 'a', name: 'A', controller: '', process: 'Laser' },
      { id: 'b', name: 'B', controller: '', process: 'Mill' },
    ], machineProblem: 'Broken.' });
    useAppStore.getState().setMachine(machine('a', { name: 'A2', controller: 'GRBL' }));
    useAppStore.getState().setMachine(machine('c', { name: 'C', process: 'Waterjet' }));
    const s = useAppStore.getState();
    expect(s.machines).toEqual([
      { id: 'a', name: 'A2', controller: 'GRBL', process: 'Plasma' },
      { id: 'b', name: 'B', controller: '', process: 'Mill' },
      { id: 'c', name: 'C', controller: 'Mach3', process: 'Waterjet' },
    ]);
    expect(s.machineProblem).toBeNull();
  });

  it('drops a recovery entry by its job id', () => {
    useAppStore.setState({ recovery: [
      { id: 'j1', name: 'A', modified: '', path: '' },
      { id: 'j2', name: 'B', modified: '', path: '' },
    ] });
    useAppStore.getState().dropRecovery('j1');
    expect(useAppStore.getState().recovery.map((r) => r.id)).toEqual(['j2']);
  });
});

describe('remembered switches', () => {
  const reads: [string, Record<string, string>, boolean, boolean][] = [
    ['nothing stored', {}, false, true],
    ['"1" and "0"', { [advancedKey]: '1', [stockWarningKey]: '0' }, true, false],
    ['"yes" and "no"', { [advancedKey]: 'yes', [stockWarningKey]: 'no' }, false, true],
  ];
  it.each(reads)('reads %s', (_, stored, advanced, warning) => {
    services.storage = memoryStorage(stored);
    const s = createAppStore().getState();
    expect([s.advanced, s.stockWarning]).toEqual([advanced, warning]);
  });

  it('falls back on unreadable storage and skips its writes', () => {
    services.storage = memoryStorage({}, true);
    const store = createAppStore();
    expect([store.getState().advanced, store.getState().stockWarning]).toEqual([false, true]);
    store.getState().setAdvanced(true);
    store.getState().setStockWarning(false);
    expect([store.getState().advanced, store.getState().stockWarning]).toEqual([true, false]);
  });

  it('reads them again at start-up, once the page storage has loaded', async () => {
    const storage = memoryStorage();
    services.storage = storage;
    const store = createAppStore();
    // The program's page storage arrives after the stores were made.
    storage.values.set(stockWarningKey, '0');
    storage.values.set(advancedKey, '1');
    fake.answer('bootstrap', bootstrap());
    await store.getState().load();
    expect([store.getState().advanced, store.getState().stockWarning]).toEqual([true, false]);
  });

  it('writes "1" and "0"', () => {
    const storage = memoryStorage();
    services.storage = storage;
    const store = createAppStore();
    store.getState().setAdvanced(true);
    store.getState().setStockWarning(false);
    expect(Object.fromEntries(storage.values)).toEqual({ [advancedKey]: '1', [stockWarningKey]: '0' });
  });
});

describe('derived values', () => {
  it('gives one shared empty stock-size list without a machine', () => {
    expect(stockSizesOf(null)).toBe(stockSizesOf(null));
    expect(stockSizesOf(machine())).toHaveLength(1);
  });

  it('lists a machine presets in stored order and finds one by id', () => {
    const presets = [
      { preset: preset('p1', 5, { machine_id: 'm' }) },
      { preset: preset('p2', 5, { machine_id: 'x' }) },
      { preset: preset('p3', 5, { machine_id: 'm' }) },
    ];
    expect(presetsOfMachine(presets, 'm').map((e) => e.preset.id)).toEqual(['p1', 'p3']);
    expect(presetOfMachine(presets, 'm', 'p3')?.preset.id).toBe('p3');
    expect(presetOfMachine(presets, 'm', 'p2')).toBeNull();
  });
});

describe('machine profile form', () => {
  it('reads the keys the native writer leaves out with its defaults', () => {
    const m = machine();
    expect([machineProcess(m), machineOffcutSmallest(m), machineProcess(null)]).toEqual(['Plasma', 0.9, 'Plasma']);
  });

  it('sends back only the keys of the native form', () => {
    const m = {
      ...machine('m', { corner_slowdown: { angle_deg: 60, feed_share: 0.5, distance_mm: 3 } }),
      draft: true,
      post: { ...machine().post, note: 'x' },
      stock_sizes: [{ name: 'a', w_mm: 1, l_mm: 2, picked: true }],
    } as unknown as MachineProfile;
    const sent = nativeMachine(m);
    expect(Object.keys(sent)).not.toContain('draft');
    expect(Object.keys(sent.post)).not.toContain('note');
    expect(sent.stock_sizes).toEqual([{ name: 'a', w_mm: 1, l_mm: 2 }]);
    expect(sent.corner_slowdown).toEqual({ angle_deg: 60, feed_share: 0.5, distance_mm: 3 });
    // A profile in the native form goes back key for key, in its order.
    expect(JSON.stringify(nativeMachine(machine()))).toBe(JSON.stringify(machine()));
  });
});

describe('stock store', () => {
  const answers = join(import.meta.dirname, '../../../app/tests/data/forms/answers');
  const inventory = JSON.parse(readFileSync(join(answers, 'inventory.json'), 'utf8'));
  const cutsRecorded = JSON.parse(readFileSync(join(answers, 'cuts_recorded.json'), 'utf8'));
  it('keeps the old inventory and notes why when a load fails', async () => {
    const store = createStockStore();
    fake.answer('list_stock', inventory);
    await store.getState().load();
    fake.fail('list_stock', { kind: 'io', message: "Can't read stock.json." });
    await store.getState().load();
    expect(store.getState()).toMatchObject({ inventory, problem: "Can't read stock.json." });
  });

  it('passes other failures to the caller and keeps the answer of a send', async () => {
    const store = createStockStore();
    fake.fail('remove_stock', { kind: 'not_found', message: 'That stock is gone.' });
    await expect(store.getState().remove('s1')).rejects.toMatchObject({ kind: 'not_found' });
    const recorded = cutsRecorded.recorded;
    fake.answer('record_send', cutsRecorded);
    const job = { job_id: 'j', job_name: 'J', preset: preset(), sheet: { w_mm: 1, l_mm: 1, label: null }, instances: [], stock: null, starts: [] };
    expect(await store.getState().recordSend(job, true)).toEqual(recorded);
    expect(fake.callsOf('record_send')[0]).toEqual({ req: { ...job, replace: true } });
    expect(store.getState().inventory).toEqual(cutsRecorded.inventory);
    fake.answer('reserve_stock', inventory);
    await store.getState().reserve('s1', 'j', 'J', '');
    expect(fake.callsOf('reserve_stock')[0]).toEqual({ req: { id: 's1', job_id: 'j', job_name: 'J', by: '' } });
  });
});
