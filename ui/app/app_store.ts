// The page's record of the application as a whole: how start-up went, what
// the native side said about itself, the screen shown and where closing it
// returns, and admin mode. Two switches are remembered in the page store.
import { create } from 'zustand';
import type {
  AccountSet,
  AutosaveEntry,
  BootstrapInfo,
  MachineProfile,
  MachineSummary,
  PresetList,
  ProcessPreset,
  RecentEntry,
  StockSize,
} from './forms';
import { machineProcess } from './forms';
import { errorMessage } from './bridge';
import { services } from './services';

export type Screen = 'start' | 'setup' | 'workspace' | 'settings' | 'stock' | 'account';
export type SettingsTab = 'machine' | 'presets' | 'costs' | 'general' | 'security';
export type AccountRole = 'admin' | 'member';
/** Asked before leaving the open settings page: answers whether it may be left. */
export type SettingsLeave = () => boolean | Promise<boolean>;

export const advancedKey = 'torvane.settings.advanced';
export const stockWarningKey = 'torvane.warn-not-from-stock';

export interface AppState {
  status: 'loading' | 'ready' | 'failed';
  error: string | null;
  version: string;
  computerName: string;
  dataDir: string;
  hasPin: boolean;
  admin: boolean;
  /** Only ever a role the native side confirmed with the hosted service. */
  accountRole: AccountRole | null;
  machine: MachineProfile | null;
  machineProblem: string | null;
  machines: MachineSummary[];
  templates: MachineProfile[];
  presets: { preset: ProcessPreset }[];
  presetProblems: string[];
  recent: RecentEntry[];
  recovery: AutosaveEntry[];
  openAtStart: string | null;
  importAtStart: string[];
  screen: Screen;
  settingsTab: SettingsTab;
  back: Screen;
  advanced: boolean;
  stockWarning: boolean;
  settingsLeave: SettingsLeave | null;
}

export interface AppActions {
  setStockWarning(on: boolean): void;
  setAdvanced(on: boolean): void;
  load(): Promise<void>;
  go(screen: Screen): void;
  setSettingsLeave(guard: SettingsLeave | null): void;
  openSettings(tab?: SettingsTab): void;
  closeSettings(): void;
  closeStock(): void;
  closeAccount(): void;
  openStock(): void;
  openAccount(): void;
  setAccount(answer: AccountSet | null): void;
  setAdmin(on: boolean): void;
  setPin(has: boolean): void;
  setMachine(machine: MachineProfile): void;
  setMachines(list: MachineSummary[]): void;
  setRecent(list: RecentEntry[]): void;
  setPresets(list: PresetList): void;
  dropRecovery(id: string): void;
  /** Clears the start-up paths once the root has used them. */
  clearStartPaths(which: 'open' | 'import'): void;
}

export type AppStore = AppState & AppActions;

function readSwitch(key: string): string | null {
  try {
    return services.storage.getItem(key);
  } catch {
    return null;
  }
}

function writeSwitch(key: string, on: boolean): void {
  try {
    services.storage.setItem(key, on ? '1' : '0');
  } catch {
    // A store that cannot be written keeps the switch for this run only.
  }
}

/** The fields before start-up; the two switches read from the page store now. */
export function initialAppState(): AppState {
  return {
    status: 'loading',
    error: null,
    version: '',
    computerName: '',
    dataDir: '',
    hasPin: false,
    admin: false,
    accountRole: null,
    machine: null,
    machineProblem: null,
    machines: [],
    templates: [],
    presets: [],
    presetProblems: [],
    recent: [],
    recovery: [],
    openAtStart: null,
    importAtStart: [],
    screen: 'start',
    settingsTab: 'machine',
    back: 'start',
    advanced: readSwitch(advancedKey) === '1',
    stockWarning: readSwitch(stockWarningKey) !== '0',
    settingsLeave: null,
  };
}

const returnScreens: readonly Screen[] = ['settings', 'stock', 'account'];

export const createAppStore = () =>
  create<AppStore>()((set, get) => {
    /** Going from one of the side screens to another keeps the first one's way back. */
    const backFrom = (): Screen => {
      const s = get();
      return returnScreens.includes(s.screen) ? s.back : s.screen;
    };
    return {
      ...initialAppState(),
      setStockWarning(on) {
        writeSwitch(stockWarningKey, on);
        set({ stockWarning: on });
      },
      setAdvanced(on) {
        writeSwitch(advancedKey, on);
        set({ advanced: on });
      },
      async load() {
        let info: BootstrapInfo;
        try {
          info = await services.api.bootstrap();
        } catch (e) {
          set({ status: 'failed', error: errorMessage(e) });
          return;
        }
        set({
          status: 'ready',
          error: null,
          // The store is made before the page storage has loaded: read the switches again now.
          advanced: readSwitch(advancedKey) === '1',
          stockWarning: readSwitch(stockWarningKey) !== '0',
          version: info.app_version,
          computerName: info.computer_name,
          dataDir: info.data_dir,
          hasPin: info.has_pin,
          // The native side's own word: it alone knows the PIN and the confirmed role.
          admin: info.admin,
          machine: info.machine,
          machineProblem: info.machine_problem,
          machines: info.machines,
          templates: info.templates,
          presets: info.presets.presets,
          presetProblems: info.presets.problems,
          recent: info.recent,
          recovery: info.recovery,
          openAtStart: info.open_path,
          importAtStart: info.import_paths,
          screen: info.machine ? get().screen : 'setup',
        });
      },
      go(screen) {
        set({ screen });
      },
      setSettingsLeave(guard) {
        set({ settingsLeave: guard });
      },
      openSettings(tab) {
        set({ screen: 'settings', settingsTab: tab ?? get().settingsTab, back: backFrom() });
      },
      closeSettings() {
        set({ screen: get().back });
      },
      closeStock() {
        set({ screen: get().back });
      },
      closeAccount() {
        set({ screen: get().back });
      },
      openStock() {
        set({ screen: 'stock', back: backFrom() });
      },
      openAccount() {
        set({ screen: 'account', back: backFrom() });
      },
      setAccount(answer) {
        if (answer === null) {
          set({ accountRole: null, admin: !get().hasPin });
          return;
        }
        set({ accountRole: answer.role, admin: answer.admin });
      },
      setAdmin(on) {
        // Only a company admin's confirmed role holds admin mode open; a
        // member, like no one, is under the PIN.
        if (get().accountRole === 'admin') return;
        set({ admin: on || !get().hasPin });
      },
      setPin(has) {
        set({ hasPin: has, admin: true });
      },
      setMachine(machine) {
        const summary: MachineSummary = {
          id: machine.id,
          name: machine.name,
          controller: machine.controller ?? '',
          process: machineProcess(machine),
        };
        const list = get().machines;
        const at = list.findIndex((m) => m.id === machine.id);
        const machines = at < 0 ? [...list, summary] : list.map((m, i) => (i === at ? summary : m));
        set({ machine, machineProblem: null, machines });
      },
      setMachines(list) {
        set({ machines: list });
      },
      setRecent(list) {
        set({ recent: list });
      },
      setPresets(list) {
        set({ presets: list.presets, presetProblems: list.problems });
      },
      dropRecovery(id) {
        set({ recovery: get().recovery.filter((r) => r.id !== id) });
      },
      clearStartPaths(which) {
        if (which === 'open') set({ openAtStart: null, importAtStart: [] });
        else set({ importAtStart: [] });
      },
    };
  });

export const useAppStore = createAppStore();

const noStockSizes: readonly StockSize[] = Object.freeze([]) as readonly StockSize[];

/** The machine's stock sizes; one shared empty list without a machine, so readers do not re-render. */
export function stockSizesOf(machine: MachineProfile | null): readonly StockSize[] {
  return machine ? machine.stock_sizes : noStockSizes;
}

/** The preset entries of one machine, in stored order. */
export function presetsOfMachine(
  presets: readonly { preset: ProcessPreset }[],
  machineId: string,
): { preset: ProcessPreset }[] {
  return presets.filter((e) => e.preset.machine_id === machineId);
}

/** The machine's preset with that id, or null. */
export function presetOfMachine(
  presets: readonly { preset: ProcessPreset }[],
  machineId: string,
  id: string,
): { preset: ProcessPreset } | null {
  return presetsOfMachine(presets, machineId).find((e) => e.preset.id === id) ?? null;
}
