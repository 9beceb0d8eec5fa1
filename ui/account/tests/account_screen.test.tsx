// The account screen over the real account store and sync module, with the
// hosted service in memory and the native side scripted: what each user sees,
// and what each control asks of the store, the service and the native side.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { StrictMode } from 'react';
import { act, cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import type { SyncInfo } from '../../app/forms';
import { initialAppState, useAppStore } from '../../app/app_store';
import { resetScreens, screens } from '../../app/screens';
import { freshServices, machine, memoryStorage } from '../../app/tests/boot_fixtures';
import type { FakeApi } from '../../app/tests/fake_api';
import { TooltipProvider } from '../../controls/buttons';
import { useDialogQueue } from '../../job/dialog_queue';
import { useToastStore } from '../../job/toast_store';
import { accountServices, forgetAccountInit, initialAccountState, installAccountStore, useAccountStore } from '../account_store';
import { resetSync } from '../sync';
import { MemoryService, type MemoryClient } from '../memory_client';
import { ServiceError, type AccountUser } from '../service_client';
import { ruleTexts } from '../service_rules';
import { AccountScreen, oneComputerText } from '../account_screen';
import { AccountButton, accountButtonLabel } from '../cards/account_button';
import { syncText } from '../cards/company_cards';

let fake: FakeApi;
let service: MemoryService;
let client: MemoryClient;
let info: SyncInfo;

const ada = { email: 'ada@example.com', password: 'steel-plate', name: 'Ada Lovelace' };
const bo = { email: 'bo@example.com', password: 'plasma-arc', name: 'Bo' };

beforeEach(() => {
  // jsdom lays nothing out; the select's menu scrolls its chosen item into view.
  Element.prototype.scrollIntoView ??= () => {};
  fake = freshServices();
  info = { company: null, pending: 0, sharing_machine: false, company_machines: [], duplicate_labels: [] };
  fake
    .answer('sync_cursor', 0)
    .answer('sync_clock', { stock: false, presets: false, costs: false, machines: false })
    .answer('sync_outbox', [])
    .answer('sync_label_needs', [])
    .answer('sync_apply', { stock: false, presets: false, costs: false, machines: false })
    .answerWith('sync_info', () => info)
    .answerWith('set_account', (args) => ({ role: null, admin: args.company === null }));
  service = new MemoryService();
  client = service.client();
  accountServices.client = () => client;
  accountServices.built = () => true;
  resetSync();
  forgetAccountInit();
  resetScreens();
  installAccountStore();
  useAppStore.setState({ ...initialAppState(), status: 'ready', screen: 'account', machine: machine('shop', { name: 'Shop Plasma' }) });
  useAccountStore.setState({ ...initialAccountState(), ready: true });
  useToastStore.setState({ toasts: [] });
  useDialogQueue.setState({ queue: [] });
});

afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
  resetSync();
});

function mount() {
  render(
    <StrictMode>
      <TooltipProvider>
        <AccountScreen />
      </TooltipProvider>
    </StrictMode>,
  );
}

const button = (name: string) => screen.getByRole('button', { name }) as HTMLButtonElement;
const textbox = (name: string) => screen.getByLabelText(name, { selector: 'input' }) as HTMLInputElement;
const type = (name: string, text: string) => fireEvent.change(textbox(name), { target: { value: text } });
const click = (name: string) => act(async () => fireEvent.click(button(name)));
const toasts = () => useToastStore.getState().toasts.map((t) => [t.kind, t.title, t.detail]);
const settle = () =>
  act(async () => {
    for (let i = 0; i < 30; i++) await new Promise((r) => setTimeout(r, 0));
  });

async function pick(select: string, option: string) {
  await act(async () => fireEvent.keyDown(screen.getByRole('combobox', { name: select }), { key: 'Enter' }));
  const item = await screen.findByRole('option', { name: option });
  await act(async () => fireEvent.keyDown(item, { key: 'Enter' }));
  await settle();
}

/** Ada's company "Shop" with Bo as a member; answers both users. */
async function shopWithBo(): Promise<{ adaUser: AccountUser; boUser: AccountUser; shop: string }> {
  const adaUser = service.addUser(ada.email, ada.password, ada.name);
  const boUser = service.addUser(bo.email, bo.password, bo.name);
  const admin = service.client(adaUser);
  const shop = await admin.createCompany('Shop', ada.name);
  await service.client(boUser).acceptInvite(await admin.createInvite(shop), bo.name);
  return { adaUser, boUser, shop };
}

/** Signs the screen's store in as the user and waits for the company cards. */
async function signedInAs(who: { email: string; password: string }) {
  await act(() => useAccountStore.getState().signIn(who.email, who.password));
  mount();
  await settle();
}

describe('without accounts in the build', () => {
  it('shows only the one-computer card', () => {
    useAccountStore.setState({ available: false });
    mount();
    expect(screen.getByText(oneComputerText)).toBeTruthy();
    expect(screen.queryByRole('textbox')).toBeNull();
  });
});

describe('the sign-in card', () => {
  it('asks for a name only when creating an account, and keeps Create Account off without one', async () => {
    mount();
    expect(screen.queryByLabelText('Your Name')).toBeNull();
    type('Email', ada.email);
    type('Password', ada.password);
    expect(button('Sign In').disabled).toBe(false);
    await act(async () => fireEvent.click(screen.getByRole('radio', { name: 'Create Account' })));
    expect(textbox('Password').autocomplete).toBe('new-password');
    expect(button('Create Account').disabled).toBe(true);
    type('Your Name', '   ');
    expect(button('Create Account').disabled).toBe(true);
    type('Your Name', 'Ada');
    expect(button('Create Account').disabled).toBe(false);
  });

  it('shows the password on asking, and signs in by Enter; a wrong one shows the service sentence', async () => {
    service.addUser(ada.email, ada.password, ada.name);
    mount();
    type('Email', ` ${ada.email} `);
    type('Password', 'wrong');
    expect(textbox('Password').type).toBe('password');
    await click('Show Password');
    expect(textbox('Password').type).toBe('text');
    expect(button('Hide Password')).toBeTruthy();
    await act(async () => fireEvent.submit(textbox('Password').form!));
    expect(screen.getByText("That email and password don't match an account.")).toBeTruthy();
    type('Password', ada.password);
    await act(async () => fireEvent.submit(textbox('Password').form!));
    await settle();
    expect(screen.getByText(ada.name)).toBeTruthy();
    expect(screen.getByText(ada.email)).toBeTruthy();
    expect(screen.getByRole('heading', { name: 'Create a Company' })).toBeTruthy();
  });

  it('confirms a new account: the trimmed email, the code sent without spaces, and back to Sign In with the fields kept', async () => {
    // The program's own adapter over the client library, on a scripted service that asks for confirmation.
    const sent: { path: string; body: Record<string, unknown> }[] = [];
    vi.stubGlobal('fetch', async (input: RequestInfo | URL, init?: RequestInit) => {
      const url = new URL(String(input instanceof Request ? input.url : input));
      const body = init?.body ? JSON.parse(String(init.body)) : {};
      sent.push({ path: url.pathname, body });
      const json = (status: number, value: unknown) => new Response(JSON.stringify(value), { status, headers: { 'Content-Type': 'application/json' } });
      if (url.pathname === '/auth/v1/signup')
        return json(200, { id: '6a1e0a52-5a55-4a53-9c51-2c0f5b6a7d10', email: ada.email, user_metadata: { name: 'Ada' }, aud: 'authenticated', app_metadata: {}, created_at: '2026-12-01T00:00:00Z' });
      if (url.pathname === '/auth/v1/verify') return json(403, { code: 'otp_expired', message: 'Token has expired or is invalid' });
      return json(200, {});
    });
    const { createSupabaseClient } = await import('../supabase_client');
    const library = createSupabaseClient('https://project.example.co', 'sb_publishable_key', memoryStorage());
    accountServices.client = () => library;
    mount();
    await act(async () => fireEvent.click(screen.getByRole('radio', { name: 'Create Account' })));
    type('Your Name', ' Ada ');
    type('Email', ada.email);
    type('Password', ada.password);
    await click('Create Account');
    await waitFor(() => expect(screen.getByRole('heading', { name: 'Confirm Your Email' })).toBeTruthy());
    expect(sent.find((r) => r.path === '/auth/v1/signup')?.body).toMatchObject({ email: ada.email, password: ada.password, data: { name: 'Ada' } });
    expect(
      screen.getByText(
        `Torvane sent a message to ${ada.email}. Open its link, then sign in here. If the message shows a code, you can type it instead.`,
      ),
    ).toBeTruthy();
    expect(button('Confirm').disabled).toBe(true);
    type('Code', '12 34 56');
    await click('Confirm');
    await waitFor(() => expect(screen.getByText("That code isn't right, or it expired. Send the email again.")).toBeTruthy());
    expect(sent.find((r) => r.path === '/auth/v1/verify')?.body).toMatchObject({ email: ada.email, token: '123456', type: 'email' });
    await click('Send Again');
    await waitFor(() => expect(toasts()).toEqual([['success', 'Email Sent Again', null]]));
    await click('I Opened the Link');
    expect(screen.getByRole('heading', { name: 'Sign In' })).toBeTruthy();
    expect(textbox('Email').value).toBe(ada.email);
    expect(textbox('Password').value).toBe(ada.password);
    expect(screen.queryByText("That code isn't right, or it expired. Send the email again.")).toBeNull();
  });

  it('opens the legal pages and the reset page, and toasts a browser that will not open', async () => {
    mount();
    await click('Forgot Password?');
    await act(async () => fireEvent.click(screen.getByRole('radio', { name: 'Create Account' })));
    expect(screen.queryByRole('button', { name: 'Forgot Password?' })).toBeNull();
    await click('Terms of Service');
    fake.fail('open_website', { kind: 'io', message: 'No web browser is set up.' });
    await click('Privacy Policy');
    expect(fake.callsOf('open_website')).toEqual([{ page: 'reset' }, { page: 'terms' }, { page: 'privacy' }]);
    expect(toasts()).toEqual([['error', "Couldn't Open the Browser", 'No web browser is set up.']]);
  });
});

describe('signed in without a company', () => {
  it('creates a company and becomes its admin; a failed join toasts the service sentence', async () => {
    service.addUser(ada.email, ada.password, ada.name);
    await signedInAs(ada);
    expect(button('Join').disabled).toBe(true);
    type('Invite Code', 'ABCD 2345');
    await click('Join');
    expect(toasts()).toEqual([['error', "Couldn't Join", "That invite code doesn't work: it was used or it expired. Ask an admin for a new one."]]);
    expect(button('Create Company').disabled).toBe(true);
    type('Company Name', '  Shop  ');
    await click('Create Company');
    await settle();
    expect(screen.getByRole('heading', { name: 'Shop' })).toBeTruthy();
    expect(screen.getByRole('combobox', { name: `Role of ${ada.name}` })).toBeTruthy();
    expect(screen.getByText(`${ada.name} (You)`)).toBeTruthy();
    expect(screen.queryByRole('combobox', { name: 'Company' })).toBeNull();
    expect(fake.callsOf('sync_join')).toContainEqual({ company: useAccountStore.getState().companyId });
  });

  it('signs out through the store, and toasts a failed sign-out', async () => {
    service.addUser(ada.email, ada.password, ada.name);
    await signedInAs(ada);
    vi.spyOn(client, 'signOut').mockRejectedValueOnce(new ServiceError('Failed to fetch'));
    await click('Sign Out');
    expect(toasts()).toEqual([['error', "Couldn't Sign Out", "Can't reach Torvane's server. Check the internet connection and try again."]]);
    await click('Sign Out');
    expect(screen.getByRole('heading', { name: 'Sign In' })).toBeTruthy();
  });
});

describe('the company cards', () => {
  it("shows a member badges only: no Remove, no invitations, no sharing switch", async () => {
    await shopWithBo();
    await signedInAs(bo);
    const people = within(screen.getByRole('list', { name: 'Members' }));
    expect(people.getAllByText('Admin').length + people.getAllByText('Member').length).toBe(2);
    expect(screen.queryByRole('combobox')).toBeNull();
    expect(screen.queryByRole('button', { name: 'Remove' })).toBeNull();
    expect(screen.queryByRole('button', { name: 'Create Invite Code' })).toBeNull();
    expect(screen.queryByRole('switch')).toBeNull();
    expect(screen.getByText(`${bo.name} (You)`)).toBeTruthy();
  });

  it('keeps the last admin from stepping down with a toast saying what to do', async () => {
    await shopWithBo();
    await signedInAs(ada);
    await pick(`Role of ${ada.name}`, 'Member');
    await settle();
    expect(toasts()).toEqual([['error', "Couldn't Change the Role", ruleTexts.lastAdmin]]);
    expect(useAccountStore.getState().memberships[0].role).toBe('admin');
  });

  it('lets an admin remove others but not themself, and change their own role, which applies the choice again', async () => {
    const { adaUser, boUser, shop } = await shopWithBo();
    await service.client(adaUser).setMemberRole(shop, boUser.id, 'admin');
    await signedInAs(ada);
    const rows = screen.getAllByRole('listitem');
    expect(within(rows[0]).queryByRole('button', { name: 'Remove' })).toBeNull();
    expect(within(rows[1]).getByRole('button', { name: 'Remove' })).toBeTruthy();
    expect(screen.getByRole('switch', { name: 'Share Shop Plasma With the Company' })).toBeTruthy();
    const asked = fake.callsOf('set_account').length;
    const joined = fake.callsOf('sync_join').length;
    await pick(`Role of ${ada.name}`, 'Member');
    await waitFor(() => expect(fake.callsOf('set_account').length).toBe(asked + 1));
    expect(fake.callsOf('sync_join').length).toBeGreaterThan(joined);
    // Now a member: the screen offers no admin controls any more.
    await waitFor(() => expect(screen.queryByRole('button', { name: 'Remove' })).toBeNull());
    expect(screen.queryByRole('switch')).toBeNull();
  });

  it('removes a member and toasts a refused removal', async () => {
    await shopWithBo();
    await signedInAs(ada);
    vi.spyOn(client, 'removeMember').mockRejectedValueOnce(new ServiceError('Only an admin of the company can do that.'));
    await click('Remove');
    expect(toasts()).toEqual([['error', "Couldn't Remove Them", 'Only an admin of the company can do that.']]);
    await click('Remove');
    await settle();
    expect(screen.getAllByRole('listitem')).toHaveLength(1);
  });

  it('offers the company selector only with two memberships, and switches company through it', async () => {
    const { adaUser } = await shopWithBo();
    await signedInAs(ada);
    expect(screen.queryByRole('combobox', { name: 'Company' })).toBeNull();
    cleanup();
    const yard = await service.client(adaUser).createCompany('Yard', ada.name);
    await act(() => useAccountStore.getState().loadMemberships());
    mount();
    await settle();
    expect(screen.getByRole('heading', { name: 'Shop' })).toBeTruthy();
    await pick('Company', 'Yard');
    expect(useAccountStore.getState().companyId).toBe(yard);
    expect(screen.getByRole('heading', { name: 'Yard' })).toBeTruthy();
    expect(fake.callsOf('sync_join').at(-1)).toEqual({ company: yard });
  });

  it('creates an invite code, copies it unformatted, lists it and withdraws it', async () => {
    await shopWithBo();
    await signedInAs(ada);
    const writeText = vi.fn(async () => {});
    Object.defineProperty(navigator, 'clipboard', { value: { writeText }, configurable: true });
    await click('Create Invite Code');
    await settle();
    const code = service.invites.at(-1)!.code;
    const shown = `${code.slice(0, 4)} ${code.slice(4)}`;
    expect(screen.getAllByText(shown)).toHaveLength(2);
    expect(screen.getByText('Works once, for 7 days.')).toBeTruthy();
    await click('Copy');
    expect(writeText).toHaveBeenCalledWith(code);
    expect(toasts()).toEqual([['success', 'Code Copied', null]]);
    const open = within(screen.getByRole('list', { name: 'Open Invitations' }));
    expect(open.getByText(/^until /)).toBeTruthy();
    await act(async () => fireEvent.click(open.getByRole('button', { name: 'Withdraw' })));
    await settle();
    expect(screen.queryByRole('list', { name: 'Open Invitations' })).toBeNull();
  });

  it('turns machine sharing on: share_machine, then a fresh summary, then a cycle', async () => {
    await shopWithBo();
    await signedInAs(ada);
    const from = fake.calls.length;
    fake.answerWith('share_machine', () => ((info = { ...info, sharing_machine: true }), null));
    await act(async () => fireEvent.click(screen.getByRole('switch', { name: 'Share Shop Plasma With the Company' })));
    await settle();
    const order = fake.calls.slice(from).map((c) => c.command);
    expect(order.slice(0, 3)).toEqual(['share_machine', 'sync_info', 'sync_join']);
    expect(fake.callsOf('share_machine')).toEqual([{ on: true }]);
    expect(screen.getByRole('switch').getAttribute('aria-checked')).toBe('true');
    fake.fail('share_machine', { kind: 'io', message: "Can't write the machine." });
    await act(async () => fireEvent.click(screen.getByRole('switch')));
    expect(toasts()).toEqual([['error', "Couldn't Change Sharing", "Can't write the machine."]]);
  });

  it('reads the summary after a cycle: pending changes counted, duplicate labels warned', async () => {
    await shopWithBo();
    info = { ...info, pending: 2, duplicate_labels: ['S-0004', 'R-0002'] };
    await signedInAs(ada);
    await waitFor(() => expect(screen.getByText('Synced just now. 2 changes waiting to go out.')).toBeTruthy());
    expect(
      screen.getByText('More than one piece is labeled S-0004, R-0002. Tell them apart by size or location in Stock.'),
    ).toBeTruthy();
    info = { ...info, pending: 1, duplicate_labels: [] };
    await click('Sync Now');
    await waitFor(() => expect(screen.getByText('Synced just now. 1 change waiting to go out.')).toBeTruthy());
    expect(screen.queryByText(/More than one piece/)).toBeNull();
  });

  it('asks the only member "Leave and Delete" and toasts the company deleted', async () => {
    service.addUser(ada.email, ada.password, ada.name);
    await signedInAs(ada);
    type('Company Name', 'Shop');
    await click('Create Company');
    await settle();
    const questions: unknown[] = [];
    const answering = useDialogQueue.subscribe((s) => {
      const first = s.queue[0];
      if (!first) return;
      questions.push(first.props);
      first.resolve(true as never);
    });
    await click('Leave Company');
    await settle();
    answering();
    expect(questions).toEqual([expect.objectContaining({ title: 'Leave Shop?', confirm: 'Leave and Delete', danger: true })]);
    expect(useDialogQueue.getState().queue).toEqual([]);
    expect(toasts()).toEqual([['success', 'Shop Deleted', null]]);
    expect(screen.getByRole('heading', { name: 'Create a Company' })).toBeTruthy();
  });

  it('leaves the screen with Done', async () => {
    useAppStore.setState({ screen: 'start' });
    useAppStore.getState().openAccount();
    mount();
    await click('Done');
    expect(useAppStore.getState().screen).toBe('start');
  });
});

describe('the sync row', () => {
  const now = new Date('2026-12-17T10:00:00Z');
  const idle = (last: number | null) => ({ phase: 'idle' as const, last, message: null });
  const summary = (pending: number) => ({ company: 'c', pending, sharing_machine: false, company_machines: [], duplicate_labels: [] });
  it.each([
    ['no status, nothing waiting', null, null, 'Not synced yet.'],
    ['no status, one waiting', null, summary(1), 'Not synced yet. 1 change waiting to go out.'],
    ['syncing', { phase: 'syncing' as const, last: null, message: null }, summary(3), 'Syncing… 3 changes waiting to go out.'],
    ['an error with its sentence', { phase: 'error' as const, last: null, message: "Torvane's server didn't answer in time." }, summary(0), "Torvane's server didn't answer in time."],
    ['an error without one', { phase: 'error' as const, last: 1, message: null }, null, "Sync didn't finish."],
    ['idle, never synced', idle(null), summary(0), 'Not synced yet.'],
    ['just synced, two waiting', idle(now.getTime() - 5000), summary(2), 'Synced just now. 2 changes waiting to go out.'],
    ['synced minutes ago, one waiting', idle(now.getTime() - 12 * 60000), summary(1), 'Synced 12 min ago. 1 change waiting to go out.'],
  ])('%s', (_, sync, summaryInfo, text) => {
    expect(syncText(sync, summaryInfo, now)).toBe(text);
  });
});

describe('the account button', () => {
  it.each([
    ['a company', 'Shop', { name: 'Ada', email: 'ada@example.com' }, 'Shop'],
    ['a user with a name', null, { name: 'Ada', email: 'ada@example.com' }, 'Ada'],
    ['a user without a name', null, { name: '', email: 'ada@example.com' }, 'ada@example.com'],
    ['nobody', null, null, 'Sign In'],
  ])('names %s', (_, company, user, label) => {
    expect(accountButtonLabel(company, user)).toBe(label);
  });

  it('opens the account screen, and is not there without accounts', async () => {
    const open = vi.fn();
    screens.openAccountScreen = open;
    const { unmount } = render(<AccountButton />);
    fireEvent.click(screen.getByRole('button', { name: 'Sign In' }));
    expect(open).toHaveBeenCalledTimes(1);
    unmount();
    useAccountStore.setState({ available: false });
    render(<AccountButton />);
    expect(screen.queryByRole('button')).toBeNull();
  });
});
