// The signed-in user and the company this computer shares with: the user's
// companies and role in each, the chosen company's members and invitations,
// the company sync's status and the native side's sync summary. The store
// signs users in and out through the hosted service, chooses the company,
// has the native side confirm the user's role with the service, runs the
// sync session, reloads local data a sync changed, and asks for a sync when
// local shared data changes.
import { create } from 'zustand';
import { useShallow } from 'zustand/react/shallow';
import type { MachineProfile, SyncChanges, SyncInfo } from '../app/forms';
import { useAppStore } from '../app/app_store';
import { useStockStore } from '../app/stock_store';
import { screens, useAccountGate, type AccountEntry, type SyncBadgeState } from '../app/screens';
import { services } from '../app/services';
import { serviceBuilt, serviceClient } from './service';
import type { AccountUser, Invite, Member, Membership, Role, ServiceClient } from './service_client';
import * as sync from './sync';
import type { SyncStatus } from './sync';

export const companyKey = 'torvane.company';
export const membershipsKey = 'torvane.memberships';

export const accountTexts = {
  notConfirmed: "That code didn't confirm the account. Try the email's link.",
  noCompany: 'Join or create a company first.',
} as const;

export interface AccountState {
  /** Accounts can be used at all: the build has a hosted-service client. */
  available: boolean;
  /** `init` has finished. */
  ready: boolean;
  user: AccountUser | null;
  /** Sorted by company name. */
  memberships: Membership[];
  companyId: string | null;
  /** Members of the chosen company, oldest first. */
  members: Member[];
  /** Open invitations of the chosen company; only loaded for its admins. */
  invites: Invite[];
  /** The running sync session's status; null when none runs. */
  sync: SyncStatus | null;
  /** The native side's sync summary; null when reading it failed. */
  info: SyncInfo | null;
}

export interface AccountActions {
  init(): Promise<void>;
  signIn(email: string, password: string): Promise<void>;
  /** "confirm" when the email must be confirmed first, "in" when signed in. */
  signUp(name: string, email: string, password: string): Promise<'confirm' | 'in'>;
  confirm(email: string, code: string): Promise<void>;
  resendConfirmation(email: string): Promise<void>;
  signOut(): Promise<void>;
  createCompany(name: string): Promise<void>;
  join(code: string): Promise<void>;
  choose(companyId: string): Promise<void>;
  refreshPeople(): Promise<void>;
  /** Answers the new invitation code. */
  invite(): Promise<string>;
  withdraw(inviteId: string): Promise<void>;
  setRole(userId: string, role: Role): Promise<void>;
  remove(userId: string): Promise<void>;
  leave(): Promise<void>;
  rename(name: string): Promise<void>;
  /** Never fails: a failed summary leaves `info` null. */
  refreshInfo(): Promise<void>;
  syncNow(): Promise<void>;

  // The steps the actions above and the sync session share.
  setUser(user: AccountUser): void;
  loadMemberships(): Promise<void>;
  applyCompanyChoice(): Promise<void>;
  checkMembership(): Promise<void>;
  reloadAfterSync(changes: SyncChanges): Promise<void>;
  resetAccount(): Promise<void>;
}

export type AccountStore = AccountState & AccountActions;

/** What the store reaches beyond the page's stores: the service client and whether the build has one. */
export const accountServices: { client: () => ServiceClient; built: () => boolean } = {
  client: serviceClient,
  built: serviceBuilt,
};

export const initialAccountState = (): AccountState => ({
  available: accountServices.built(),
  ready: false,
  user: null,
  memberships: [],
  companyId: null,
  members: [],
  invites: [],
  sync: null,
  info: null,
});

/** The membership of the chosen company, or null. */
export function currentMembership(s: Pick<AccountState, 'memberships' | 'companyId'>): Membership | null {
  return s.memberships.find((m) => m.companyId === s.companyId) ?? null;
}

const noMachines: { id: string; machine: MachineProfile }[] = [];

/** The machines the company's other computers share. */
export function companyMachines(s: Pick<AccountState, 'info'>): { id: string; machine: MachineProfile }[] {
  return s.info?.company_machines ?? noMachines;
}

// ---- Page storage ----

function read(key: string): string | null {
  try {
    return services.storage.getItem(key);
  } catch {
    return null;
  }
}

function write(key: string, value: string | null): void {
  try {
    if (value === null) services.storage.removeItem(key);
    else services.storage.setItem(key, value);
  } catch {
    // A store that cannot be written keeps nothing; the next start chooses again.
  }
}

/** The cached memberships of this user; another user's cache, or a damaged one, gives none. */
export function cachedMemberships(userId: string): Membership[] {
  let cache: unknown;
  try {
    cache = JSON.parse(read(membershipsKey) ?? 'null');
  } catch {
    return [];
  }
  if (cache === null || typeof cache !== 'object') return [];
  const { user, memberships } = cache as { user?: unknown; memberships?: unknown };
  if (user !== userId || !Array.isArray(memberships)) return [];
  return memberships
    .filter(
      (m): m is { companyId: string; companyName: string; role: unknown } =>
        m !== null && typeof m === 'object' && typeof m.companyId === 'string' && typeof m.companyName === 'string',
    )
    .map((m) => ({ companyId: m.companyId, companyName: m.companyName, role: m.role === 'admin' ? 'admin' : 'member' }));
}

function cacheMemberships(userId: string, memberships: Membership[]): void {
  const list = memberships.map(({ companyId, companyName, role }) => ({ companyId, companyName, role }));
  write(membershipsKey, JSON.stringify({ user: userId, memberships: list }));
}

// ---- Page-wide flags ----

/** Set while a reload after a sync runs, so that the reload asks for no sync of its own. */
let reloading = false;
let initialised: Promise<void> | null = null;
let stopAuthEvents: (() => void) | null = null;
let resetting: Promise<void> | null = null;
/** Only the latest role confirmation reaches the app store. */
let accountAsk = 0;

/** Whether a reload after a sync runs now. */
export const reloadingAfterSync = () => reloading;

const nameOf = (user: AccountUser | null) => user?.name ?? '';

export const createAccountStore = () =>
  create<AccountStore>()((set, get) => {
    const client = () => accountServices.client();

    /** Has the native side confirm the role in the company with the service; the page names no role of its own. */
    async function confirmRole(company: string | null): Promise<void> {
      const ask = ++accountAsk;
      const session = company === null ? null : await client().getSession().catch(() => null);
      const answer = session
        ? await services.api.setAccount(company, session.accessToken)
        : await services.api.setAccount(null, null);
      if (ask === accountAsk) useAppStore.getState().setAccount(answer);
    }

    async function signedIn(user: AccountUser): Promise<void> {
      get().setUser(user);
      await get().loadMemberships();
      await get().applyCompanyChoice();
    }

    function onStatus(status: SyncStatus): void {
      set({ sync: status });
      if (status.phase !== 'syncing') {
        void get().refreshInfo();
        void get().checkMembership();
      }
    }

    return {
      ...initialAccountState(),

      init() {
        initialised ??= (async () => {
          if (!get().available) {
            set({ ready: true });
            return;
          }
          try {
            const session = await client().getSession();
            if (session) {
              get().setUser(session.user);
              try {
                await get().loadMemberships();
              } catch {
                // Offline: the names as last read; the native side confirms no role without the service.
                set({ memberships: cachedMemberships(session.user.id) });
              }
              await get().applyCompanyChoice();
            }
          } catch {
            // The store stays signed in or out as far as it got.
          }
          stopAuthEvents?.();
          stopAuthEvents = client().onAuthChange((event) => {
            if (event === 'SIGNED_OUT' && get().user) void get().resetAccount();
            // A confirmed role lasts only as long as the token it was confirmed with.
            else if (event === 'TOKEN_REFRESHED' && get().user && currentMembership(get()))
              void confirmRole(get().companyId).catch(() => {});
          });
          set({ ready: true });
        })();
        return initialised;
      },

      async signIn(email, password) {
        const session = await client().signIn(email, password);
        await signedIn(session.user);
      },

      async signUp(name, email, password) {
        const answer = await client().signUp(email, password, name);
        if (!answer.session || !answer.user) return 'confirm';
        await signedIn(answer.session.user);
        return 'in';
      },

      async confirm(email, code) {
        const session = await client().verifyCode(email, code);
        if (!session?.user) throw new Error(accountTexts.notConfirmed);
        await signedIn(session.user);
      },

      async resendConfirmation(email) {
        await client().resend(email);
      },

      async signOut() {
        await client().signOut();
        await get().resetAccount();
      },

      async createCompany(name) {
        const id = await client().createCompany(name.trim(), nameOf(get().user));
        await get().loadMemberships();
        write(companyKey, id);
        await get().applyCompanyChoice();
      },

      async join(code) {
        const id = await client().acceptInvite(code, nameOf(get().user));
        await get().loadMemberships();
        write(companyKey, id);
        await get().applyCompanyChoice();
      },

      async choose(companyId) {
        write(companyKey, companyId);
        await get().applyCompanyChoice();
      },

      async refreshPeople() {
        const company = get().companyId;
        if (company === null || !get().available) return;
        const members = await client().members(company);
        const invites = currentMembership(get())?.role === 'admin' ? await client().openInvites(company) : [];
        // A company chosen meanwhile keeps its own lists.
        if (get().companyId === company) set({ members, invites });
      },

      async invite() {
        const company = get().companyId;
        if (company === null) throw new Error(accountTexts.noCompany);
        const code = await client().createInvite(company);
        await get().refreshPeople();
        return code;
      },

      async withdraw(inviteId) {
        await client().withdrawInvite(inviteId);
        await get().refreshPeople();
      },

      async setRole(userId, role) {
        const company = get().companyId;
        if (company === null) return;
        await client().setMemberRole(company, userId, role);
        await get().loadMemberships();
        if (userId === get().user?.id) await get().applyCompanyChoice();
        else await get().refreshPeople();
      },

      async remove(userId) {
        const company = get().companyId;
        if (company === null) return;
        await client().removeMember(company, userId);
        await get().refreshPeople();
      },

      async leave() {
        const company = get().companyId;
        const user = get().user;
        if (company === null || !user) return;
        await client().removeMember(company, user.id);
        sync.stopSync();
        await services.api.syncForget();
        write(companyKey, null);
        await get().loadMemberships();
        await get().applyCompanyChoice();
      },

      async rename(name) {
        const company = get().companyId;
        if (company === null) return;
        await client().renameCompany(company, name.trim());
        await get().loadMemberships();
      },

      async refreshInfo() {
        try {
          set({ info: await services.api.syncInfo() });
        } catch {
          set({ info: null });
        }
      },

      syncNow: () => sync.syncNow(),

      setUser(user) {
        set({ user: { id: user.id, email: user.email ?? '', name: typeof user.name === 'string' ? user.name : '' } });
      },

      async loadMemberships() {
        const user = get().user;
        if (!user) return;
        const memberships = await client().memberships(user.id);
        cacheMemberships(user.id, memberships);
        set({ memberships });
      },

      async applyCompanyChoice() {
        const { memberships } = get();
        const stored = read(companyKey);
        const chosen = memberships.find((m) => m.companyId === stored) ?? memberships[0] ?? null;
        const company = chosen?.companyId ?? null;
        set({ companyId: company, members: [], invites: [] });
        write(companyKey, company);
        sync.stopSync();
        await confirmRole(get().user ? company : null);
        if (chosen && get().available) {
          sync.startSync({
            client: client(),
            backend: services.api,
            company: chosen.companyId,
            onStatus,
            onChanged: (changes) => void get().reloadAfterSync(changes).catch(() => {}),
          });
          await get().refreshPeople().catch(() => {});
        } else {
          set({ sync: null });
        }
        await get().refreshInfo();
      },

      async checkMembership() {
        const before = currentMembership(get());
        try {
          await get().loadMemberships();
        } catch {
          return;
        }
        const now = currentMembership(get());
        if (before?.companyId !== now?.companyId || before?.role !== now?.role) await get().applyCompanyChoice();
      },

      async reloadAfterSync(changes) {
        reloading = true;
        try {
          if (changes.stock) await useStockStore.getState().load();
          if (changes.presets || changes.machines) {
            // Only the shared parts: a full load would also reset the start-up fields.
            const info = await services.api.bootstrap();
            const app = useAppStore.getState();
            if (changes.presets) app.setPresets(info.presets);
            if (changes.machines) {
              app.setMachines(info.machines);
              if (info.machine) app.setMachine(info.machine);
            }
          }
        } finally {
          reloading = false;
        }
      },

      resetAccount() {
        resetting ??= (async () => {
          try {
            write(membershipsKey, null);
            sync.stopSync();
            set({ user: null, memberships: [], members: [], invites: [], companyId: null, sync: null });
            ++accountAsk;
            await services.api.syncForget();
            useAppStore.getState().setAccount(null);
            await get().refreshInfo();
          } finally {
            resetting = null;
          }
        })();
        return resetting;
      },
    };
  });

export const useAccountStore = createAccountStore();

/** The sync badge's state: null while no company sync reports. */
export function syncBadge(s: Pick<AccountState, 'sync' | 'info'>): SyncBadgeState | null {
  if (!s.sync) return null;
  return { phase: s.sync.phase, message: s.sync.message, pending: s.info?.pending ?? 0 };
}

/**
 * Asks for a sync whenever the shared local data changes: the stock
 * inventory, the presets or the machine in use. A reload after a sync
 * changes them too, and asks for none.
 */
export function watchSharedData(): () => void {
  const offs = [
    useStockStore.subscribe((s, before) => {
      if (s.inventory !== before.inventory && !reloading) sync.requestSync();
    }),
    useAppStore.subscribe((s, before) => {
      if ((s.presets !== before.presets || s.machine !== before.machine) && !reloading) sync.requestSync();
    }),
  ];
  return () => offs.forEach((off) => off());
}

/** The registry's entry over this store. */
export function accountEntry(): AccountEntry {
  const s = () => useAccountStore.getState();
  return {
    start: () => {
      void s()
        .init()
        .finally(() => useAccountGate.setState({ gate: s().available ? 'ready' : 'off' }));
    },
    user: () => s().user,
    Button: screens.accountStore.Button,
    refreshInfo: () => s().refreshInfo(),
    refreshPeople: () => s().refreshPeople(),
    leave: () => s().leave(),
    currentMembership: () => currentMembership(s()),
    members: () => s().members,
    info: () => s().info,
    sync: () => s().sync,
    syncNow: () => s().syncNow(),
    subscribe: (listener) => useAccountStore.subscribe(() => listener()),
    useSyncBadge: () => useAccountStore(useShallow(syncBadge)),
  };
}

/** Fills the registry: the account entry, its gate and the sync triggers of local changes. */
export function installAccountStore(): void {
  screens.accountStore = accountEntry();
  useAccountGate.setState({ gate: useAccountStore.getState().available ? 'loading' : 'off' });
  screens.subscriptions.push(watchSharedData);
}

/** Puts the page-wide flags back (tests). */
export function forgetAccountInit(): void {
  stopAuthEvents?.();
  stopAuthEvents = null;
  initialised = null;
  reloading = false;
  resetting = null;
}
