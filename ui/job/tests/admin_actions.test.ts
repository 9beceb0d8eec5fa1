import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { MachineList, PresetsSaved, ProcessPreset, ToolLibrary } from '../../app/forms';
import { advancedKey, initialAppState, useAppStore } from '../../app/app_store';
import { initialStockState, useStockStore } from '../../app/stock_store';
import { services } from '../../app/services';
import { resetScreens, screens, type AccountEntry, type AccountMember } from '../../app/screens';
import { bootstrap, freshServices, machine } from '../../app/tests/boot_fixtures';
import type { FakeApi } from '../../app/tests/fake_api';
import { registerDialog, unregisterDialog, useDialogQueue } from '../dialog_queue';
import { useToastStore } from '../toast_store';
import { useResultStore } from '../result_store';
import {
  copyPresetToMachine,
  goToSetting,
  importPresetFile,
  installAdminActions,
  leaveCompany,
  leaveSettings,
  lockAdmin,
  lockFromSettings,
  noFill,
  openSettingsGuarded,
  runAiSetup,
  settingsMayLeave,
  settingsReason,
  shortNames,
  switchMachineAction,
  switchSettingsTab,
} from '../admin_actions';
import { installFakeClock, type FakeClock } from './fake_clock';
import { answerNext, preset, sheetResult } from './fixtures';

const answers = join(import.meta.dirname, '../../../app/tests/data/forms/answers');
const toolLibrary = JSON.parse(readFileSync(join(answers, 'settings_tool_library.json'), 'utf8')) as ToolLibrary;

let fake: FakeApi;
beforeEach(() => {
  fake = freshServices();
  useAppStore.setState({ ...initialAppState(), status: 'ready', machine: bootstrap().machine, machines: bootstrap().machines, admin: true });
  useStockStore.setState(initialStockState());
  useDialogQueue.setState({ queue: [] });
  useToastStore.setState({ toasts: [] });
  useResultStore.getState().clear();
  resetScreens();
  unregisterDialog('tool-import');
  unregisterDialog('ai-setup');
});

const toasts = () => useToastStore.getState().toasts.map((t) => [t.kind, t.title, t.detail]);
const app = () => useAppStore.getState();
const noDialog = () => expect(useDialogQueue.getState().queue).toEqual([]);
/** A PIN set and admin mode off, on the start screen. */
const locked = () => useAppStore.setState({ hasPin: true, admin: false });

describe('admin mode', () => {
  it('opens settings without asking when no PIN is set', async () => {
    await openSettingsGuarded('presets');
    noDialog();
    expect([app().screen, app().settingsTab]).toEqual(['settings', 'presets']);
  });

  it.each([
    [false, 'start'],
    [true, 'settings'],
  ] as const)('with a PIN set asks with the reason; an unlocked answer of %s leaves the screen at %s', async (unlocked, screen) => {
    locked();
    const opening = openSettingsGuarded('costs');
    expect(await answerNext('pin', unlocked)).toEqual({ reason: settingsReason });
    await opening;
    expect(app().screen).toBe(screen);
  });

  it('asks the PIN of a confirmed member, but not of a confirmed company admin', async () => {
    locked();
    app().setAccount({ role: 'member', admin: false });
    const opening = openSettingsGuarded();
    expect(await answerNext('pin', false)).toEqual({ reason: settingsReason });
    await opening;
    expect(app().screen).toBe('start');

    app().setAccount({ role: 'admin', admin: true });
    await openSettingsGuarded();
    noDialog();
    expect(app().screen).toBe('settings');
  });

  it('locks through the native side; admin mode stays on only without a PIN', async () => {
    await lockAdmin();
    expect(fake.callsOf('lock')).toEqual([{}]);
    expect(app().admin).toBe(true);

    useAppStore.setState({ hasPin: true });
    app().setAccount({ role: 'member', admin: true });
    app().openSettings();
    fake.fail('lock', { kind: 'io', message: 'gone' });
    await lockAdmin();
    expect([app().admin, app().screen]).toEqual([false, 'start']);
    expect(toasts()).toEqual([]);
  });

  it('locks from settings only when the page may be left', async () => {
    useAppStore.setState({ hasPin: true });
    app().openSettings();
    app().setSettingsLeave(() => false);
    await lockFromSettings();
    expect(fake.callsOf('lock')).toEqual([]);
    expect([app().admin, app().screen]).toEqual([true, 'settings']);

    app().setSettingsLeave(async () => true);
    await lockFromSettings();
    expect([app().admin, app().screen]).toEqual([false, 'start']);
  });
});

describe('settings navigation', () => {
  it('asks the leave guard; none, or a failing one, decide as expected', async () => {
    expect(await settingsMayLeave()).toBe(true);
    app().openSettings('machine');
    app().setSettingsLeave(() => Promise.reject(new Error('broken')));
    expect(await settingsMayLeave()).toBe(false);
    await leaveSettings();
    await switchSettingsTab('costs');
    expect([app().screen, app().settingsTab]).toEqual(['settings', 'machine']);

    app().setSettingsLeave(() => true);
    await switchSettingsTab('costs');
    expect(app().settingsTab).toBe('costs');
    await leaveSettings();
    expect(app().screen).toBe('start');
  });

  let fc: FakeClock;
  beforeEach(() => {
    fc = installFakeClock();
    document.body.innerHTML = `
      <main class="settings__main">
        <p>Pierce height</p>
        <div class="form-group"><div class="field"><label> Pierce Height </label><input></div></div>
        <div class="switch-row"><button>Chain blocks</button></div>
      </main>`;
    Element.prototype.scrollIntoView = vi.fn();
  });
  afterEach(() => {
    fc.restore();
    document.body.replaceChildren();
  });

  async function untilFrame() {
    for (let i = 0; i < 50 && fc.pendingFrames() === 0; i++) await Promise.resolve();
    expect(fc.pendingFrames()).toBe(1);
  }

  it('goes to an advanced setting: the switch on and kept, the field found after two frames for 1600 ms', async () => {
    app().openSettings('machine');
    const going = goToSetting({ tab: 'presets', label: 'pierce height', advanced: true });
    await untilFrame();
    expect(app().settingsTab).toBe('presets');
    expect(app().advanced).toBe(true);
    expect(services.storage.getItem(advancedKey)).toBe('1');
    fc.frame(16);
    const field = document.querySelector('.field')!;
    expect(field.classList.contains('setting--found')).toBe(false);
    await untilFrame();
    fc.frame(32);
    await going;
    expect(field.classList.contains('setting--found')).toBe(true);
    expect(field.scrollIntoView).toHaveBeenCalledWith({ behavior: 'smooth', block: 'center' });
    fc.advance(1599);
    expect(field.classList.contains('setting--found')).toBe(true);
    fc.advance(1);
    expect(field.classList.contains('setting--found')).toBe(false);
  });

  it('marks a button with no enclosing field itself', async () => {
    useAppStore.setState({ advanced: true });
    app().openSettings('presets');
    const going = goToSetting({ tab: 'presets', label: 'CHAIN BLOCKS', advanced: false });
    await untilFrame();
    fc.frame(16);
    await untilFrame();
    fc.frame(32);
    await going;
    expect(document.querySelector('.switch-row')!.classList.contains('setting--found')).toBe(true);
  });

  it('does nothing at all when the leave guard refuses the other page', async () => {
    app().openSettings('machine');
    app().setSettingsLeave(() => false);
    await goToSetting({ tab: 'presets', label: 'Pierce Height', advanced: true });
    expect([app().settingsTab, app().advanced]).toEqual(['machine', false]);
    expect(fc.pendingFrames()).toBe(0);
    expect(document.querySelector('.setting--found')).toBeNull();
  });
});

describe('other screens', () => {
  it('the registry opens settings under the PIN, stock with a fresh load, and account with a fresh summary', async () => {
    installAdminActions();
    locked();
    screens.openSettingsGuarded('security');
    expect(await answerNext('pin', true)).toEqual({ reason: settingsReason });
    await vi.waitFor(() => expect([app().screen, app().settingsTab]).toEqual(['settings', 'security']));

    screens.openStockScreen();
    expect(fake.callsOf('list_stock')).toEqual([{}]);
    expect(app().screen).toBe('stock');

    const refreshInfo = vi.fn(async () => {});
    screens.accountStore = { ...screens.accountStore, refreshInfo };
    screens.openAccountScreen();
    expect(refreshInfo).toHaveBeenCalledOnce();
    expect([app().screen, app().back]).toEqual(['account', 'start']);
  });
});

describe('machines and presets', () => {
  it.each([
    [['A', 'B', 'C', 'D', 'E'], 'A, B, C and 2 more'],
    [['A', 'B', 'C'], 'A, B, C'],
    [['A'], 'A'],
  ])('the short list of %j reads "%s"', (names, text) => {
    expect(shortNames(names)).toBe(text);
  });

  it('switches the machine: the answered machine and list in the store, the result cleared', async () => {
    const router = machine('router-b', { name: 'Router B', process: 'Mill' });
    const list: MachineList = {
      machine: router,
      machines: [...bootstrap().machines, { id: 'router-b', name: 'Router B', controller: 'Mach3', process: 'Mill' }],
    };
    useResultStore.getState().setResult({ sheets: [sheetResult()], file_name: 'a.nc', hot_folder: null, cost: null }, 0);
    fake.answer('switch_machine', list);
    expect(await switchMachineAction('router-b')).toBe(true);
    expect(fake.callsOf('switch_machine')).toEqual([{ id: 'router-b' }]);
    expect([app().machine, app().machines]).toEqual([router, list.machines]);
    expect(useResultStore.getState().result).toBeNull();

    const before = { machine: app().machine, machines: app().machines };
    const result = { sheets: [sheetResult()], file_name: 'b.nc', hot_folder: null, cost: null };
    useResultStore.getState().setResult(result, 0);
    fake.fail('switch_machine', { kind: 'not_found', message: 'No machine "x".' });
    expect(await switchMachineAction('x')).toBe(false);
    expect(toasts()).toEqual([['error', "Couldn't Switch Machines", 'No machine "x".']]);
    expect({ machine: app().machine, machines: app().machines }).toEqual(before);
    expect(useResultStore.getState().result).toEqual(result);
  });

  it('copies a preset, naming the one it replaced; a failure keeps the presets', async () => {
    const summary = { id: 'table-2', name: 'Table 2', controller: 'Mach3', process: 'Plasma' as const };
    const presets = { presets: [{ preset: preset('a') }], problems: [] };
    fake.answer('copy_preset', { presets, replaced: 'Old A' });
    await copyPresetToMachine('a', summary);
    expect(fake.callsOf('copy_preset')).toEqual([{ id: 'a', machine: 'table-2' }]);
    expect(app().presets).toEqual(presets.presets);
    fake.answer('copy_preset', { presets, replaced: null });
    await copyPresetToMachine('a', summary);
    fake.fail('copy_preset', { kind: 'io', message: 'Disk full.' });
    await copyPresetToMachine('a', summary);
    expect(toasts()).toEqual([
      ['success', 'Copied to Table 2', 'It took the place of Old A there.'],
      ['success', 'Copied to Table 2', null],
      ['error', "Couldn't Copy the Preset", 'Disk full.'],
    ]);
    expect(app().presets).toEqual(presets.presets);
  });
});

describe('importing presets', () => {
  const five = ['A', 'B', 'C', 'D', 'E'].map((n) => preset(n));
  const saved = (added: string[], problems: string[] = []): PresetsSaved => ({
    presets: { presets: added.map((n) => ({ preset: preset(n) })), problems: [] },
    added,
    problems,
  });
  let prompts: string[];
  const pick = (path: string | null) => {
    prompts = [];
    vi.stubGlobal('prompt', (message: string) => (prompts.push(message), path));
  };

  it('reads a tool table with nothing filled in, saves what the dialog chose and tells what was skipped', async () => {
    pick('/shop/plasma.tools');
    registerDialog('tool-import', () => null);
    fake.answer('read_tool_library', toolLibrary);
    fake.answer('save_presets', saved(['A', 'B', 'C'], ['D is for Laser.', 'E: disk full']));
    const importing = importPresetFile();
    const props = await vi.waitFor(() => {
      const request = useDialogQueue.getState().queue[0];
      if (request?.kind !== 'tool-import') throw new Error('no tool-import dialog yet');
      return request.props;
    });
    expect(props.library).toEqual(toolLibrary);
    // The dialog reads the same file again with what the user filled in.
    const fill = { lead_in: null, pierce_delay_s: 0.4, part_spacing_mm: null, edge_margin_mm: null };
    await props.replan(fill);
    await answerNext('tool-import', five);
    expect(await importing).toBe(true);

    expect(prompts[0]).toMatch(/SheetCAM \.tools/);
    expect(fake.callsOf('read_tool_library')).toEqual([
      { path: '/shop/plasma.tools', fill: noFill },
      { path: '/shop/plasma.tools', fill },
    ]);
    expect(fake.callsOf('save_presets')).toEqual([{ presets: five }]);
    expect(app().presets.map((p) => p.preset.id)).toEqual(['A', 'B', 'C']);
    expect(toasts()).toEqual([
      ['success', 'Imported 3 Presets', 'A, B, C'],
      ['error', 'Preset Skipped', 'D is for Laser.'],
      ['error', 'Preset Skipped', 'E: disk full'],
    ]);
  });

  it('imports a preset file of any case of ".json"; offers only JSON to a machine that is not a plasma table', async () => {
    useAppStore.setState({ machine: machine('router-b', { process: 'Mill' }) });
    pick('/shop/Presets.JSON');
    fake.answer('import_presets', saved([], ['Preset 1 in Presets.JSON has no name.']));
    expect(await importPresetFile()).toBe(false);
    expect(prompts[0]).toMatch(/^Preset JSON to import/);
    expect(fake.callsOf('import_presets')).toEqual([{ path: '/shop/Presets.JSON' }]);
    expect(fake.callsOf('read_tool_library')).toEqual([]);
    expect(toasts()).toEqual([['error', 'Preset Skipped', 'Preset 1 in Presets.JSON has no name.']]);
  });

  it('stops on a cancelled picker or dialog; a dialog nobody draws is the import failing', async () => {
    pick(null);
    expect(await importPresetFile()).toBe(false);
    expect(fake.calls).toEqual([]);

    pick('/shop/plasma.tools');
    fake.answer('read_tool_library', toolLibrary);
    expect(await importPresetFile()).toBe(false);
    expect(toasts()).toEqual([['error', "Couldn't Import Presets", 'No dialog draws "tool-import".']]);

    registerDialog('tool-import', () => null);
    const importing = importPresetFile();
    await answerNext('tool-import', null);
    expect(await importing).toBe(false);
    expect(fake.callsOf('save_presets')).toEqual([]);
    expect(toasts()).toHaveLength(1);
  });
});

describe('AI setup', () => {
  const base = machine();
  const chosen = (extra: object) => ({ machine: null, presets: [] as ProcessPreset[], asNew: false, ...extra });

  async function run(answer: unknown, confirmNew?: () => boolean) {
    const running = runAiSetup('everything', base, null, confirmNew);
    expect(await answerNext('ai-setup', answer as never)).toEqual({ scope: 'everything', base, other: null });
    return running;
  }

  it('answers null when closed, the choose answer unchanged, and null when a new machine is not confirmed', async () => {
    registerDialog('ai-setup', () => null);
    expect(await run(null)).toBeNull();
    const choose = { choose: 'Laser' };
    expect(await run(choose)).toBe(choose);
    expect(await run(chosen({ machine: base, presets: [preset('a')], asNew: true }), () => false)).toBeNull();
    expect(fake.calls).toEqual([]);
  });

  it('saves the presets itself and hands the machine back, also when saving fails', async () => {
    registerDialog('ai-setup', () => null);
    fake.answer('save_presets', {
      presets: { presets: [{ preset: preset('a') }], problems: [] },
      added: ['a', 'b', 'c', 'd'],
      problems: [],
    } satisfies PresetsSaved);
    expect(await run(chosen({ presets: [preset('a')] }))).toBeNull();
    expect(fake.callsOf('save_presets')).toEqual([{ presets: [preset('a')] }]);
    expect(app().presets).toEqual([{ preset: preset('a') }]);

    fake.fail('save_presets', { kind: 'locked', message: 'Admin mode is locked.' });
    expect(await run(chosen({ machine: base, presets: [preset('b')], asNew: true }), () => true)).toEqual({ machine: base, asNew: true });
    expect(toasts()).toEqual([
      ['success', 'Saved 4 Presets', 'a, b, c and 1 more'],
      ['error', "Couldn't Save the Presets", 'Admin mode is locked.'],
    ]);
  });
});

describe('leaving the company', () => {
  const me: AccountMember = { userId: 'u1', role: 'admin', name: 'Ann', email: 'ann@shop.example' };
  const other: AccountMember = { userId: 'u2', role: 'member', name: 'Bo', email: 'bo@shop.example' };

  /** A signed-in account entry whose member list is as given only after `refreshPeople`. */
  function account(members: AccountMember[], leave: () => Promise<void> = async () => {}): AccountEntry & { left: number } {
    let loaded: AccountMember[] = [me];
    const entry = {
      ...screens.accountStore,
      left: 0,
      user: () => ({ id: 'u1', name: 'Ann', email: 'ann@shop.example' }),
      currentMembership: () => ({ companyId: 'c1', companyName: 'Acme Cutting', role: 'admin' as const }),
      members: () => loaded,
      refreshPeople: async () => void (loaded = members),
      leave: async () => {
        await leave();
        entry.left++;
      },
    };
    screens.accountStore = entry;
    return entry;
  }

  it('as the only member asks "Leave and Delete" and tells the company was deleted', async () => {
    const entry = account([me]);
    const leaving = leaveCompany();
    const asked = await answerNext('confirm', true);
    await leaving;
    expect(asked).toEqual({
      title: 'Leave Acme Cutting?',
      message:
        'No one else is in Acme Cutting, so leaving deletes it and everything it syncs. This computer keeps its own machines, presets and stock.',
      confirm: 'Leave and Delete',
      cancel: 'Cancel',
      danger: true,
    });
    expect(entry.left).toBe(1);
    expect(toasts()).toEqual([['success', 'Acme Cutting Deleted', null]]);
  });

  it('with others asks "Leave" from the refreshed members; cancelling leaves nothing, a failure is a toast', async () => {
    const entry = account([me, other], () => Promise.reject({ kind: 'network', message: 'The service is offline.' }));
    let leaving = leaveCompany();
    const asked = await answerNext('confirm', false);
    await leaving;
    expect([asked.confirm, asked.message]).toEqual(['Leave', 'Joining again takes a new invite. This computer keeps its own machines, presets and stock.']);
    expect(entry.left).toBe(0);

    leaving = leaveCompany();
    await answerNext('confirm', true);
    await leaving;
    expect(toasts()).toEqual([['error', "Couldn't Leave the Company", 'The service is offline.']]);
  });

  it('does nothing with the placeholder account entry', async () => {
    await leaveCompany();
    noDialog();
    expect(toasts()).toEqual([]);
  });
});
