import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { StrictMode } from 'react';
import { act, cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import type { MachineProfile, PostFile, ProcessPreset, SyncInfo } from '../../app/forms';
import { initialAppState, useAppStore } from '../../app/app_store';
import { Root, forgetStartUp } from '../../app/root';
import { resetScreens, screens, useAccountGate, type AccountEntry, type AccountMembership, type AccountUser } from '../../app/screens';
import { initialStockState, useStockStore } from '../../app/stock_store';
import { bootstrap, freshServices, machine } from '../../app/tests/boot_fixtures';
import type { FakeApi } from '../../app/tests/fake_api';
import type { Args } from '../../app/bridge';
import { TooltipProvider } from '../../controls/buttons';
import { registerDialog, unregisterDialog, useDialogQueue } from '../../job/dialog_queue';
import { useToastStore } from '../../job/toast_store';
import { answerNext, preset } from '../../job/tests/fixtures';
import { plasmaMachine, routerMachine, typeInto } from '../../settings/tests/helpers';
import { MachineStep } from '../steps/machine_step';
import { SetupWizard, unlockReason } from '../setup_wizard';

const answers = join(import.meta.dirname, '../../../app/tests/data/forms/answers');
const recordedPost = JSON.parse(readFileSync(join(answers, 'post_file.json'), 'utf8')) as PostFile;

const plasmaA = (): MachineProfile => plasmaMachine();
const plasmaB = (): MachineProfile => ({ ...plasmaMachine(), id: 'plasma-b', name: 'Plasma B', controller: 'Mach3' });
const templates = () => [plasmaA(), plasmaB(), routerMachine()];

let fake: FakeApi;
beforeEach(() => {
  fake = freshServices();
  useAppStore.setState(initialAppState());
  useStockStore.setState(initialStockState());
  useDialogQueue.setState({ queue: [] });
  useToastStore.setState({ toasts: [] });
  resetScreens();
  forgetStartUp();
  screens.setup = SetupWizard;
  // The saved profile: a new one gets its id from the native side.
  fake.answerWith('save_machine', (args: Args) => {
    const m = args.machine as MachineProfile;
    return { ...m, id: m.id || 'new-machine' };
  });
  fake.answer('sample_gcode', { gcode: 'G21\nM30', problems: [] });
});
afterEach(() => {
  cleanup();
  unregisterDialog('post-import');
  unregisterDialog('ai-setup');
});

/** The root on a bootstrap answer without a machine (or with the fields given). */
async function mount(extra: Parameters<typeof bootstrap>[0] = {}) {
  fake.answer('bootstrap', bootstrap({ machine: null, machines: [], templates: templates(), ...extra }));
  render(
    <StrictMode>
      <TooltipProvider>
        <Root />
      </TooltipProvider>
    </StrictMode>,
  );
  // A saved machine opens the start screen; the wizard shows it again after the account screen.
  await waitFor(() => expect(useAppStore.getState().status).toBe('ready'));
  if (useAppStore.getState().screen !== 'setup') act(() => useAppStore.getState().go('setup'));
  await screen.findByRole('heading', { name: 'Welcome to Torvane' });
}

const button = (name: string) => screen.getByRole('button', { name });
/** A click and the native answers it waits for. */
const click = (name: string) =>
  act(async () => {
    fireEvent.click(button(name));
    await new Promise((r) => setTimeout(r, 0));
  });
const nowStep = () => screen.getByRole('list', { name: 'Setup steps' }).querySelector('[aria-current="step"]')?.textContent;
const heading2 = () => screen.getAllByRole('heading', { level: 2 }).map((h) => h.textContent);
const nameBox = () => screen.getByRole('textbox', { name: 'Machine name' }) as HTMLInputElement;
const toasts = () => useToastStore.getState().toasts.map((t) => [t.kind, t.title, t.detail]);

async function chooseProcess(title: string) {
  await act(() => fireEvent.click(screen.getByRole('radio', { name: new RegExp(title) })));
}

/** From the type step to the machine step of a built-in profile. */
async function toMachineStep(process: string, profile: string) {
  await chooseProcess(process);
  await click('Continue');
  await act(() => fireEvent.click(screen.getByRole('radio', { name: new RegExp(profile) })));
  await click('Continue');
  expect(heading2()).toContain('Set Up the Machine');
}

const saveMachineStep = () => click('Continue');

describe('the wizard on a computer without a machine', () => {
  it('opens at the type step, headed for any machine until a process is chosen', async () => {
    await mount();
    expect(nowStep()).toContain('Type');
    expect(screen.getByText('Set up your machine. It takes a few minutes, once.')).toBeTruthy();
    expect((button('Continue') as HTMLButtonElement).disabled).toBe(true);
    const cards = within(screen.getByRole('radiogroup', { name: 'What the machine cuts' })).getAllByRole('radio');
    expect(cards.map((c) => [c.querySelector('.process-card__name')!.textContent])).toEqual([
      ['Plasma Table'],
      ['Waterjet Beta'],
      ['Laser Cutter Beta'],
      ['CNC Router or Mill Beta'],
    ]);
    await chooseProcess('Laser Cutter');
    expect(screen.getByText('Set up your laser cutter. It takes a few minutes, once.')).toBeTruthy();
    expect(screen.getByRole('list', { name: 'Setup steps' }).textContent).toBe('1Type2Controller3Machine4Materials5Post6PIN');
    expect((button('Continue') as HTMLButtonElement).disabled).toBe(false);
  });

  it('keeps the profile and its edits for the same process, and forgets both for another', async () => {
    await mount();
    await toMachineStep('Plasma Table', 'Plasma A');
    fireEvent.change(nameBox(), { target: { value: 'Edited Plasma' } });
    await click('Back');
    expect(screen.getByRole('radio', { name: /Plasma A/, checked: true })).toBeTruthy();
    await click('Back');
    await chooseProcess('Plasma Table');
    await click('Continue');
    await click('Continue');
    expect(nameBox().value).toBe('Edited Plasma');

    await click('Back');
    await click('Back');
    await chooseProcess('CNC Router or Mill');
    await chooseProcess('Plasma Table');
    await click('Continue');
    expect(screen.queryByRole('radio', { checked: true })).toBeNull();
    expect((button('Continue') as HTMLButtonElement).disabled).toBe(true);
  });

  it('replaces the working copy with a second profile, and starts anew when the first is picked again', async () => {
    await mount();
    await toMachineStep('Plasma Table', 'Plasma A');
    fireEvent.change(nameBox(), { target: { value: 'Edited Plasma' } });
    await click('Back');
    await act(() => fireEvent.click(screen.getByRole('radio', { name: /Plasma B/ })));
    await click('Continue');
    expect(nameBox().value).toBe('Plasma B');
    await click('Back');
    await act(() => fireEvent.click(screen.getByRole('radio', { name: /Plasma A/ })));
    await click('Continue');
    expect(nameBox().value).toBe('Plasma A');
  });

  it('shows only the missing-profiles callout for a process without built-in profiles', async () => {
    await mount();
    await chooseProcess('Laser Cutter');
    await click('Continue');
    expect(screen.getByRole('alert').textContent).toBe("Torvane's built-in machine profiles are missing. Reinstall Torvane.");
    expect(screen.queryByRole('button', { name: 'Back' })).toBeNull();
    expect(screen.queryByRole('button', { name: 'Continue' })).toBeNull();
  });
});

describe('the machine step', () => {
  it.each([
    ['Plasma Table', 'Plasma A', 'Bed X Travel', '0', "Enter the bed's X and Y travel."],
    ['Plasma Table', 'Plasma A', 'Bed Y Travel', '0', "Enter the bed's X and Y travel."],
    // The recorded router's clearance height is 0.
    ['CNC Router or Mill', 'Router B', 'Bed X Travel', '2000', 'Enter the clearance height.'],
  ])('%s (%s) with %s at %s stops with the check, no call, until an edit', async (process, profile, field, value, message) => {
    await mount();
    await toMachineStep(process, profile);
    typeInto(field, value);
    await saveMachineStep();
    expect(screen.getByRole('alert').textContent).toBe(message);
    expect(fake.callsOf('save_machine')).toEqual([]);
    fireEvent.change(nameBox(), { target: { value: 'Shop Table' } });
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it.each([
    [
      'keeps a size that fits turned, under the turned size label, and drops one larger both ways',
      [
        { name: '2438.4 x 1219.2 mm', w_mm: 2438.4, l_mm: 1219.2 },
        { name: 'Jumbo', w_mm: 3000, l_mm: 3000 },
      ],
      [{ name: '1219.2 x 2438.4 mm', w_mm: 1219.2, l_mm: 2438.4 }],
    ],
    [
      'keeps one size as large as the bed when none fits',
      [{ name: 'Jumbo', w_mm: 3000, l_mm: 3000 }],
      [{ name: '1219.2 x 2438.4 mm', w_mm: 1219.2, l_mm: 2438.4 }],
    ],
  ])('saves the stock sizes fitted to a 1219.2 x 2438.4 mm bed: %s', async (_, sizes, fitted) => {
    const plasma = { ...plasmaA(), stock_sizes: sizes };
    await mount({ templates: [plasma] });
    await toMachineStep('Plasma Table', 'Plasma A');
    typeInto('Bed X Travel', '1219.2');
    typeInto('Bed Y Travel', '2438.4');
    await saveMachineStep();
    const sent = fake.callsOf('save_machine')[0].machine as MachineProfile;
    expect([sent.id, sent.bed_mm, sent.stock_sizes]).toEqual(['', { x: 1219.2, y: 2438.4 }, fitted]);
  });

  it('takes the saved profile with its new id as the machine in use and goes on to the tools', async () => {
    await mount();
    await toMachineStep('Plasma Table', 'Plasma A');
    fireEvent.change(nameBox(), { target: { value: 'Shop Table' } });
    await saveMachineStep();
    const app = useAppStore.getState();
    expect([app.machine?.id, app.machine?.name, app.machines.map((m) => m.id)]).toEqual(['new-machine', 'Shop Table', ['new-machine']]);
    expect(heading2()[0]).toBe('Bring Your Tools');
  });

  it("shows the native refusal unchanged and stays, keeping the edits", async () => {
    await mount();
    await toMachineStep('Plasma Table', 'Plasma A');
    fireEvent.change(nameBox(), { target: { value: 'Shop Table' } });
    const refusal = 'Fix these settings first: Rapid speed must be more than 0.';
    fake.fail('save_machine', { kind: 'invalid', message: refusal });
    await saveMachineStep();
    expect(screen.getByRole('alert').textContent).toBe(refusal);
    expect(nameBox().value).toBe('Shop Table');
    expect(useAppStore.getState().machine).toBeNull();
  });

  it('browses for the table folder, tests it, and clears the outcome on typing', async () => {
    const asked: (string | undefined)[] = [];
    vi.stubGlobal('prompt', (message: string, d?: string) => (asked.push(`${message}|${d}`), '/srv/table'));
    await mount();
    await toMachineStep('Plasma Table', 'Plasma A');
    expect((button('Test Folder') as HTMLButtonElement).disabled).toBe(true);
    await act(async () => fireEvent.click(button('Browse')));
    expect(asked[0]).toMatch(/^Table Folder/);
    const box = screen.getByRole('textbox', { name: 'Table folder' }) as HTMLInputElement;
    expect(box.value).toBe('/srv/table');
    fake.fail('test_folder', { kind: 'io', message: "Can't write to /srv/table." });
    await act(async () => fireEvent.click(button('Test Folder')));
    expect(fake.callsOf('test_folder')).toEqual([{ path: '/srv/table' }]);
    expect(screen.getByText("Can't write to /srv/table.").className).toBe('error-text');
    fake.answer('test_folder', null);
    await act(async () => fireEvent.click(button('Test Folder')));
    expect(screen.getByText('Torvane can write to this folder.').className).toBe('ok-text');
    fireEvent.change(box, { target: { value: '  ' } });
    expect(screen.getByText(/^Where Send to Table puts jobs/)).toBeTruthy();
    await saveMachineStep();
    expect((fake.callsOf('save_machine')[0].machine as MachineProfile).hot_folder).toBeNull();
  });

  it.each([
    ['Plasma', 'Program', true],
    ['Plasma', 'Controller', false],
    ['Waterjet', 'Program', true],
    ['Waterjet', 'Controller', false],
    ['Laser', 'Program', false],
    ['Mill', 'Program', false],
  ] as const)('a %s machine whose heights are %s shows the probe fields: %s', (process, heights, shown) => {
    const m = machine('m', { process, post: { ...machine().post, heights } });
    render(<MachineStep machine={m} fromCompany={false} error={null} busy={false} onChange={() => {}} onBack={() => {}} onContinue={() => {}} />);
    const names = ['Safe height', 'Probe feed', 'Probe depth', 'Switch offset'];
    expect(names.map((name) => screen.queryByRole('textbox', { name }) !== null)).toEqual(names.map(() => shown));
  });
});

describe('the tools and post steps', () => {
  const moving = () => ({ ...machine(), post: { ...machine().post, heights: 'Program' as const } });
  const presets = (): { preset: ProcessPreset }[] => [
    { preset: preset('a', 5, { name: 'Mild 1/4', material: 'Mild steel', thickness_mm: 6.35, kerf_mm: 1.524 }) },
    { preset: preset('b', 5, { name: 'Mild 1/8', material: 'Mild steel', thickness_mm: 3.175, kerf_mm: 1.524, pierce_height_mm: 3.81 }) },
    { preset: preset('c', 5, { machine_id: 'other', name: 'Elsewhere' }) },
  ];

  it("lists the machine's presets with their summaries and, where the file moves Z, their pierce height", async () => {
    await mount({ machine: moving(), presets: { presets: presets(), problems: [] } });
    expect(heading2()[0]).toBe('Bring Your Tools');
    expect(screen.getByText(/, and the pierce and cut heights\./)).toBeTruthy();
    const lines = within(screen.getByRole('list', { name: 'Presets' })).getAllByRole('listitem');
    expect(lines.map((l) => l.textContent)).toEqual([
      'Mild 1/4 Mild steel, 0.25 in, kerf 0.06 in, no heights yet',
      'Mild 1/8 Mild steel, 0.125 in, kerf 0.06 in, pierce 0.15 in',
    ]);
  });

  it('finishes from the post step when a PIN is set, and shows the PIN step when none is', async () => {
    await mount({ machine: machine(), has_pin: true, admin: true });
    await click('Continue');
    expect(heading2()[0]).toBe('Check the Post');
    expect(screen.getByText(/^This is what Torvane writes for Mach3\. If you already cut with SheetCAM/)).toBeTruthy();
    await click('Continue');
    expect(useAppStore.getState().screen).toBe('start');

    cleanup();
    forgetStartUp();
    await mount({ machine: machine() });
    await click('Continue');
    await click('Continue');
    expect(heading2()[0]).toBe('Protect Settings');
  });

  it('imports a SheetCAM post into the machine when the user takes it, and changes nothing when not', async () => {
    registerDialog('post-import', () => null);
    vi.stubGlobal('prompt', () => '/posts/shop.scpost');
    fake.answer('read_post_file', recordedPost);
    await mount({ machine: machine() });
    await click('Continue');

    fireEvent.click(button('Import SheetCAM Post…'));
    expect(await answerNext('post-import', false)).toEqual({ found: recordedPost, current: machine().post });
    await act(async () => {});
    expect(fake.callsOf('save_machine')).toEqual([]);

    fireEvent.click(button('Import SheetCAM Post…'));
    await answerNext('post-import', true);
    await act(async () => {});
    const sent = fake.callsOf('save_machine')[0].machine as MachineProfile;
    expect(sent.post).toEqual(recordedPost.config);
    expect(useAppStore.getState().machine?.post).toEqual(recordedPost.config);
    expect(toasts()).toEqual([['success', 'Post Imported', recordedPost.name]]);

    fake.fail('read_post_file', { kind: 'parse', message: 'That post has no torch-on line.' });
    await act(async () => fireEvent.click(button('Import SheetCAM Post…')));
    expect(toasts()[1]).toEqual(['error', "Couldn't Use the Post", 'That post has no torch-on line.']);
  });
});

describe('the PIN step', () => {
  async function toPinStep() {
    await mount({ machine: machine() });
    await click('Continue');
    await click('Continue');
  }
  const pinBox = (name: string) => screen.getByLabelText(name) as HTMLInputElement;

  it('drops letters as they are typed and checks the form before calling set_pin', async () => {
    await toPinStep();
    expect(document.activeElement).toBe(pinBox('PIN (4 to 8 Digits)'));
    expect((button('Set PIN and Finish') as HTMLButtonElement).disabled).toBe(true);
    fireEvent.change(pinBox('PIN (4 to 8 Digits)'), { target: { value: '12a3' } });
    fireEvent.change(pinBox('Type It Again'), { target: { value: '123' } });
    expect(pinBox('PIN (4 to 8 Digits)').value).toBe('123');
    await click('Set PIN and Finish');
    expect(screen.getByText('Use 4 to 8 digits.')).toBeTruthy();
    fireEvent.change(pinBox('PIN (4 to 8 Digits)'), { target: { value: '1234' } });
    expect(screen.queryByText('Use 4 to 8 digits.')).toBeNull();
    // Enter submits the form.
    await act(async () => fireEvent.keyDown(pinBox('Type It Again'), { key: 'Enter' }));
    expect(screen.getByText("The two PINs don't match.")).toBeTruthy();
    expect(fake.callsOf('set_pin')).toEqual([]);
  });

  it('sets the PIN, turns admin mode on and finishes; a refusal shows under the first box', async () => {
    await toPinStep();
    fake.fail('set_pin', { kind: 'io', message: "Couldn't write admin.json." });
    fireEvent.change(pinBox('PIN (4 to 8 Digits)'), { target: { value: '4821' } });
    fireEvent.change(pinBox('Type It Again'), { target: { value: '4821' } });
    await click('Set PIN and Finish');
    expect(screen.getByText("Couldn't write admin.json.")).toBeTruthy();
    expect(useAppStore.getState().screen).toBe('setup');
    fake.answer('set_pin', null);
    await click('Set PIN and Finish');
    expect(fake.callsOf('set_pin')).toEqual([{ pin: '4821' }, { pin: '4821' }]);
    const app = useAppStore.getState();
    expect([app.hasPin, app.admin, app.screen]).toEqual([true, true, 'start']);
  });

  it('skips to the start screen without a PIN', async () => {
    await toPinStep();
    await click('Skip');
    expect(useAppStore.getState().screen).toBe('start');
    expect(fake.callsOf('set_pin')).toEqual([]);
  });
});

describe('with a PIN set and admin mode off', () => {
  it('asks for the PIN at every step before showing it', async () => {
    await mount({ has_pin: true, admin: false });
    expect(heading2()).toEqual(['Admin PIN Needed']);
    expect(screen.queryByRole('radiogroup')).toBeNull();
    fireEvent.click(button('Unlock'));
    expect(await answerNext('pin', true)).toEqual({ reason: unlockReason });
    await act(async () => {});
    // The PIN dialog turns admin mode on itself.
    act(() => useAppStore.getState().setAdmin(true));
    expect(heading2()).toEqual(['What Does This Machine Cut?']);
    await chooseProcess('Plasma Table');
    await click('Continue');
    act(() => useAppStore.getState().setAdmin(false));
    expect(heading2()).toEqual(['Admin PIN Needed']);
    expect(nowStep()).toContain('Controller');
  });
});

describe('the AI path', () => {
  beforeEach(() => registerDialog('ai-setup', () => null));

  it("takes the assistant's machine to the machine step, starting from the generic profile's copy", async () => {
    const generic = { ...plasmaA(), id: 'generic-plasma', name: 'Generic Plasma' };
    await mount({ templates: [plasmaA(), generic] });
    await chooseProcess('Plasma Table');
    await click('Continue');
    const reply = { ...plasmaB(), id: '', name: 'From the Assistant' };
    fireEvent.click(button('Set Up With AI…'));
    const props = await answerNext('ai-setup', { machine: reply, presets: [], asNew: false });
    await act(async () => {});
    expect([props.scope, props.base?.id, props.base?.name, props.other]).toEqual(['everything', '', 'Generic Plasma', { kind: 'choose' }]);
    expect(nameBox().value).toBe('From the Assistant');
  });

  it('goes back to the type step with the process of a reply for another kind of machine', async () => {
    await mount();
    await toMachineStep('Plasma Table', 'Plasma A');
    await click('Back');
    fireEvent.click(button('Set Up With AI…'));
    expect((await answerNext('ai-setup', { choose: 'Mill' })).base?.name).toBe('Plasma A');
    await act(async () => {});
    expect(heading2()).toContain('What Does This Machine Cut?');
    expect(screen.getByRole('radio', { name: /CNC Router or Mill/, checked: true })).toBeTruthy();
    await click('Continue');
    expect(screen.queryByRole('radio', { checked: true })).toBeNull();
  });
});

describe("the company's machines", () => {
  const shared: MachineProfile = { ...machine('company-plasma'), name: 'Company Plasma', stock_sizes: [{ name: 'Jumbo', w_mm: 3000, l_mm: 3000 }] };
  const info = (machines: SyncInfo['company_machines']): SyncInfo => ({
    company: 'Acme',
    pending: 0,
    sharing_machine: false,
    company_machines: machines,
    duplicate_labels: [],
  });

  /** An account entry of a hosted service that is there, with the answers given and a way to change them. */
  function standInAccount(state: {
    user: AccountUser | null;
    info: SyncInfo | null;
    sync: { phase: 'syncing' | 'idle' | 'error' } | null;
    membership: AccountMembership | null;
  }) {
    const listeners = new Set<() => void>();
    const syncNow = vi.fn(async () => {});
    const entry: AccountEntry = {
      ...screens.accountStore,
      user: () => state.user,
      info: () => state.info,
      sync: () => state.sync,
      currentMembership: () => state.membership,
      syncNow,
      subscribe: (listener) => (listeners.add(listener), () => void listeners.delete(listener)),
    };
    screens.accountStore = entry;
    useAccountGate.setState({ gate: 'ready' });
    return {
      syncNow,
      change(patch: Partial<typeof state>) {
        Object.assign(state, patch);
        act(() => listeners.forEach((l) => l()));
      },
    };
  }
  const user: AccountUser = { id: 'u1', name: 'Sam', email: 'sam@example.com' };
  const membership: AccountMembership = { companyId: 'c1', companyName: 'Acme', role: 'member' };

  it('uses the one shared machine without a click once it is known, and its Continue finishes', async () => {
    const account = standInAccount({ user, info: null, sync: { phase: 'syncing' }, membership });
    fake.answer('use_company_machine', shared);
    await mount();
    expect(screen.getByRole('status').textContent).toMatch(/Looking for your company's machines…$/);
    account.change({ info: info([{ id: 'rec-1', machine: shared }]) });
    await screen.findByText("Your company's machine, with its presets and stock. Set the table folder this computer sends jobs to.");
    expect(fake.callsOf('use_company_machine')).toEqual([{ id: 'rec-1' }]);
    expect(useAppStore.getState().machine?.id).toBe('company-plasma');
    expect(nameBox().value).toBe('Company Plasma');
    await saveMachineStep();
    // Saved as the company has it, and not shared back.
    expect((fake.callsOf('save_machine')[0].machine as MachineProfile).stock_sizes).toEqual(shared.stock_sizes);
    expect(useAppStore.getState().screen).toBe('start');
    expect(fake.callsOf('share_machine')).toEqual([]);
    expect(account.syncNow).not.toHaveBeenCalled();
  });

  it('offers several shared machines as cards, and a failed use stays with a toast', async () => {
    standInAccount({ user, info: info([{ id: 'rec-1', machine: shared }, { id: 'rec-2', machine: { ...shared, name: 'Second' } }]), sync: null, membership });
    fake.fail('use_company_machine', { kind: 'not_found', message: "That machine isn't shared anymore." });
    await mount();
    expect(fake.callsOf('use_company_machine')).toEqual([]);
    await act(async () => fireEvent.click(screen.getByRole('button', { name: /Second/ })));
    expect(fake.callsOf('use_company_machine')).toEqual([{ id: 'rec-2' }]);
    expect(toasts()).toEqual([['error', "Couldn't Use That Machine", "That machine isn't shared anymore."]]);
    expect(heading2()).toContain('What Does This Machine Cut?');
  });

  it('asks a user who is not signed in to sign in, opening the account screen', async () => {
    const refreshInfo = vi.fn(async () => {});
    standInAccount({ user: null, info: null, sync: null, membership: null });
    screens.accountStore.refreshInfo = refreshInfo;
    screens.openAccountScreen = () => {
      void screens.accountStore.refreshInfo();
      useAppStore.getState().openAccount();
    };
    await mount();
    expect(screen.getByRole('heading', { name: 'Already on Torvane?' })).toBeTruthy();
    await click('Sign In');
    expect(refreshInfo).toHaveBeenCalled();
    expect([useAppStore.getState().screen, useAppStore.getState().back]).toEqual(['account', 'setup']);
  });

  it.each([
    ['shares the machine and syncs for a member while a session runs', { phase: 'idle' as const }, membership, 1],
    ['does not share without a sync session', null, membership, 0],
    ['does not share without a company', { phase: 'idle' as const }, null, 0],
  ])('at the finish of a machine set up here, %s', async (_, sync, member, shares) => {
    const account = standInAccount({ user, info: info([]), sync, membership: member });
    await mount({ machine: machine() });
    await click('Continue');
    await click('Continue');
    await click('Skip');
    await waitFor(() => expect(account.syncNow).toHaveBeenCalledTimes(shares));
    expect(fake.callsOf('share_machine')).toEqual(Array.from({ length: shares }, () => ({ on: true })));
    expect(useAppStore.getState().screen).toBe('start');
  });
});
