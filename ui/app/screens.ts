// The screens, root hooks and job flows that the root and the start screen
// call but that other modules provide. Each module fills its own entry when
// it loads; until then a screen is a labelled placeholder, a hook does
// nothing, a flow does nothing, and the account gate reads "switched off".
import type { ComponentType } from 'react';
import { create } from 'zustand';
import type { SyncInfo, WebsitePage } from './forms';
import { useAppStore, type AccountRole, type SettingsTab } from './app_store';
import { services } from './services';

/** The account store's gate of the screens: still loading, ready, or switched off (no hosted service). */
export type AccountGate = 'loading' | 'ready' | 'off';

export interface AccountUser {
  /** The hosted service's id of the user; compared with the members' ids. */
  id?: string;
  name: string | null;
  email: string | null;
}

/** One company of the signed-in user, with the user's role in it. */
export interface AccountMembership {
  companyId: string;
  companyName: string;
  role: AccountRole;
}

/** The phase of the running company sync session. */
export type AccountSyncPhase = 'syncing' | 'idle' | 'error';

/** One member of the chosen company. */
export interface AccountMember {
  userId: string;
  role: AccountRole;
  name: string;
  email: string;
}

/**
 * The account gate as one store of its own that the account module keeps
 * current, so the root subscribes to it once, whichever module fills the
 * registry and whenever.
 */
export const useAccountGate = create<{ gate: AccountGate }>(() => ({ gate: 'off' }));

/** What the status bar's sync badge shows: the company sync's last status and the local changes waiting. */
export interface SyncBadgeState {
  phase: 'syncing' | 'idle' | 'error';
  /** The failure sentence in the error phase, else null. */
  message: string | null;
  /** Local changes waiting to be sent. */
  pending: number;
}

export interface AccountEntry {
  /** Starts the account store once start-up has settled. */
  start(): void;
  /** The signed-in user, or null. */
  user(): AccountUser | null;
  /** The footer's account button; null while the hosted service is not there. */
  Button: ComponentType | null;
  /** Asks the native side for a fresh sync summary; never fails. */
  refreshInfo(): Promise<void>;
  /** Reloads the chosen company's members. */
  refreshPeople(): Promise<void>;
  /** Leaves the chosen company. */
  leave(): Promise<void>;
  /** The membership of the chosen company, or null without one. */
  currentMembership(): AccountMembership | null;
  /** The chosen company's members as last loaded. */
  members(): AccountMember[];
  /** The native side's sync summary as last read; null until read, or when reading it failed. */
  info(): SyncInfo | null;
  /** The running sync session's status; null while none runs. */
  sync(): { phase: AccountSyncPhase } | null;
  /** Runs a sync cycle at once; never fails. */
  syncNow(): Promise<void>;
  /** Calls the listener after every change of what the entry answers; answers the function that stops it. */
  subscribe(listener: () => void): () => void;
  /** A hook: the sync badge's state, null while no company sync reports. */
  useSyncBadge(): SyncBadgeState | null;
}

export interface ScreenRegistry {
  workspace: ComponentType | null;
  setup: ComponentType | null;
  settings: ComponentType | null;
  stock: ComponentType | null;
  account: ComponentType | null;
  printArea: ComponentType | null;
  /** Asks for the printed setup sheet; null until the print area provides it. */
  printSetupSheet: (() => void) | null;
  dialogHost: ComponentType | null;
  toasts: ComponentType | null;
  /** Each install answers the function that removes what it installed. */
  autosave: () => () => void;
  shortcuts: () => () => void;
  shellListeners: () => () => void;
  /** Store subscriptions the root keeps while it is mounted. */
  subscriptions: (() => () => void)[];
  accountStore: AccountEntry;
  /** Each answers whether it went on. */
  newJobFlow: () => Promise<boolean>;
  openJobFlow: (path?: string) => Promise<boolean>;
  recoverJobFlow: (id: string) => Promise<void>;
  discardRecovery: (id: string) => Promise<void>;
  importDrawings: (paths: string[]) => Promise<void>;
  /** Files handed over by later starts of the program. */
  takeHandedOverFiles: () => Promise<void>;
  updateCheck: () => Promise<void>;
  openSettingsGuarded: (tab?: SettingsTab) => void;
  openStockScreen: () => void;
  openAccountScreen: () => void;
  openLicences: () => void;
  openWebsitePage: (page: WebsitePage) => void;
}

const nothing = () => () => {};
const nothingAsync = async () => {};

function defaults(): ScreenRegistry {
  return {
    workspace: null,
    setup: null,
    settings: null,
    stock: null,
    account: null,
    printArea: null,
    printSetupSheet: null,
    dialogHost: null,
    toasts: null,
    autosave: nothing,
    shortcuts: nothing,
    shellListeners: nothing,
    subscriptions: [],
    // No hosted service: no user and no company.
    accountStore: {
      start: () => {},
      user: () => null,
      Button: null,
      refreshInfo: nothingAsync,
      refreshPeople: nothingAsync,
      leave: nothingAsync,
      currentMembership: () => null,
      members: () => [],
      info: () => null,
      sync: () => null,
      syncNow: nothingAsync,
      subscribe: nothing,
      useSyncBadge: () => null,
    },
    newJobFlow: async () => false,
    openJobFlow: async () => false,
    recoverJobFlow: nothingAsync,
    // Dropping the entry needs nothing of the job files: its failure is ignored.
    discardRecovery: async (id) => {
      await services.api.discardAutosave(id).catch(() => null);
      useAppStore.getState().dropRecovery(id);
    },
    importDrawings: nothingAsync,
    takeHandedOverFiles: nothingAsync,
    updateCheck: nothingAsync,
    openSettingsGuarded: (tab) => useAppStore.getState().openSettings(tab),
    openStockScreen: () => useAppStore.getState().openStock(),
    openAccountScreen: () => useAppStore.getState().openAccount(),
    openLicences: () => {},
    openWebsitePage: (page) => {
      services.api.openWebsite(page).catch(() => {});
    },
  };
}

const placeholders = defaults();

/** The one registry; modules assign their entries to it. */
export const screens: ScreenRegistry = { ...placeholders, subscriptions: [] };

/** Puts every entry back to its placeholder (tests). */
export function resetScreens(): void {
  Object.assign(screens, placeholders, { subscriptions: [] });
  useAccountGate.setState({ gate: 'off' });
}

/**
 * Fills an entry that no module has filled yet. A module providing a plain
 * form of an entry installs it this way, so that a fuller form installed
 * before it (in whatever order the modules load) is kept.
 */
export function fillScreen<K extends keyof ScreenRegistry>(entry: K, value: ScreenRegistry[K]): void {
  if (screens[entry] === placeholders[entry]) screens[entry] = value;
}

export const screenLabels: Record<'workspace' | 'setup' | 'settings' | 'stock' | 'account', string> = {
  workspace: 'Workspace',
  setup: 'Machine Setup',
  settings: 'Settings',
  stock: 'Stock',
  account: 'Account',
};
