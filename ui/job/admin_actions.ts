// Admin mode and the ways into and around the settings screen, and the
// settings actions that reach the native side: switching the machine in
// use, copying a preset to another machine, importing presets and saving
// what the AI setup assistant wrote, and leaving the company.
//
// Admin mode is the native side's word (the PIN, or a company admin role it
// confirmed with the hosted service); the page never lifts the lock for a
// role it only knows of itself. Every command failure is a "Couldn't ..."
// error toast with the native message; the stores keep what they had.
import type { ImportFill, MachineProfile, MachineSummary, Process, PresetsSaved, Scope } from '../app/forms';
import { errorMessage } from '../app/bridge';
import { services } from '../app/services';
import { useAppStore, type SettingsTab } from '../app/app_store';
import { useStockStore } from '../app/stock_store';
import { screens } from '../app/screens';
import { countNoun } from '../lib/units';
import { pickPresetsToImport } from '../lib/file_dialogs';
import { processOf } from '../lib/preset_catalogue';
import type { ClassName } from '../styles/classes';
import { clock } from './clock';
import { dialogs, type AiOffer, type AiSetupAnswer } from './dialog_queue';
import { useResultStore } from './result_store';
import { toast } from './toast_store';

// ---- Admin mode ----

export const settingsReason = 'Settings change the machine and presets for everyone, so they need the admin PIN.';

/** Whether admin mode is on, asking for the PIN when it is set and admin mode is off. */
export async function requireAdmin(reason: string): Promise<boolean> {
  const { admin, hasPin } = useAppStore.getState();
  if (admin || !hasPin) return true;
  // The PIN dialog unlocks on the native side and turns admin mode on itself.
  return dialogs.pin(reason);
}

/** Locks admin mode; a failing `lock` is ignored, the page locks anyway. */
export async function lockAdmin(): Promise<void> {
  await services.api.lock().catch(() => null);
  const app = useAppStore.getState();
  // With no PIN, or with a confirmed company admin role, admin mode stays on.
  app.setAdmin(false);
  if (useAppStore.getState().screen === 'settings') app.closeSettings();
}

// ---- Settings navigation ----

export async function openSettingsGuarded(tab?: SettingsTab): Promise<void> {
  if (await requireAdmin(settingsReason)) useAppStore.getState().openSettings(tab);
}

/** The open settings page's leave guard; a guard that fails keeps the page, so its edits are not lost. */
export async function settingsMayLeave(): Promise<boolean> {
  const guard = useAppStore.getState().settingsLeave;
  if (!guard) return true;
  try {
    return await guard();
  } catch {
    return false;
  }
}

export async function leaveSettings(): Promise<void> {
  if (await settingsMayLeave()) useAppStore.getState().closeSettings();
}

export async function switchSettingsTab(tab: SettingsTab): Promise<void> {
  if (tab === useAppStore.getState().settingsTab) return;
  if (await settingsMayLeave()) useAppStore.getState().openSettings(tab);
}

export async function lockFromSettings(): Promise<void> {
  if (await settingsMayLeave()) await lockAdmin();
}

/** One row of the settings search. */
export interface SettingRow {
  tab: SettingsTab;
  label: string;
  advanced: boolean;
}

export const foundMs = 1600;

const selectorOf = (...names: ClassName[]) => names.map((n) => `.${n}`).join(', ');
const settingLabels = 'label, h1, h2, h3, th, button';

const twoFrames = () => new Promise<void>((done) => clock.frame(() => clock.frame(() => done())));

/** Shows the settings page of the row and points at the row's setting on it. */
export async function goToSetting(row: SettingRow): Promise<void> {
  if (row.tab !== useAppStore.getState().settingsTab) {
    await switchSettingsTab(row.tab);
    if (row.tab !== useAppStore.getState().settingsTab) return;
  }
  const app = useAppStore.getState();
  if (row.advanced && !app.advanced) app.setAdvanced(true);
  await twoFrames();
  const area = document.querySelector(selectorOf('settings__main'));
  if (!area) return;
  const wanted = row.label.trim().toLowerCase();
  const match = [...area.querySelectorAll<HTMLElement>(settingLabels)].find(
    (el) => (el.textContent ?? '').trim().toLowerCase() === wanted,
  );
  if (!match) return;
  const target = match.closest<HTMLElement>(selectorOf('field', 'switch-row', 'form-group')) ?? match;
  target.scrollIntoView({ behavior: 'smooth', block: 'center' });
  const found: ClassName = 'setting--found';
  target.classList.add(found);
  clock.timer(() => target.classList.remove(found), foundMs);
}

// ---- Other screens ----

export function openAccountScreen(): void {
  void screens.accountStore.refreshInfo().catch(() => {});
  useAppStore.getState().openAccount();
}

export function openStockScreen(): void {
  void useStockStore.getState().load();
  useAppStore.getState().openStock();
}

// ---- Machines and presets ----

/** Up to three names; with more, the first three and how many more. */
export function shortNames(names: readonly string[]): string {
  const shown = names.slice(0, 3).join(', ');
  return names.length > 3 ? `${shown} and ${names.length - 3} more` : shown;
}

export async function switchMachineAction(id: string): Promise<boolean> {
  try {
    const answer = await services.api.switchMachine(id);
    const app = useAppStore.getState();
    app.setMachine(answer.machine);
    app.setMachines(answer.machines);
    // The G-code was made for the machine before.
    useResultStore.getState().clear();
    return true;
  } catch (e) {
    toast.error("Couldn't Switch Machines", errorMessage(e));
    return false;
  }
}

export async function copyPresetToMachine(presetId: string, machine: MachineSummary): Promise<void> {
  try {
    const answer = await services.api.copyPreset(presetId, machine.id);
    useAppStore.getState().setPresets(answer.presets);
    toast.success(`Copied to ${machine.name}`, answer.replaced ? `It took the place of ${answer.replaced} there.` : null);
  } catch (e) {
    toast.error("Couldn't Copy the Preset", errorMessage(e));
  }
}

/** Takes the saved presets into the app store and tells what was added and what was left out. */
function showSaved(saved: PresetsSaved, verb: 'Imported' | 'Saved'): void {
  useAppStore.getState().setPresets(saved.presets);
  if (saved.added.length > 0) toast.success(`${verb} ${countNoun(saved.added.length, 'Preset')}`, shortNames(saved.added));
  for (const problem of saved.problems) toast.error('Preset Skipped', problem);
}

export type AiSetupOutcome = null | { choose: Process } | { machine: MachineProfile; asNew: boolean };

/**
 * Runs the AI setup dialog and saves the presets it answers; the machine is
 * handed back for the caller to save. `confirmNew` is asked before a new
 * machine is added.
 */
export async function runAiSetup(
  scope: Scope,
  base: MachineProfile | null,
  other: AiOffer = null,
  confirmNew?: () => boolean | Promise<boolean>,
): Promise<AiSetupOutcome> {
  let answer: AiSetupAnswer;
  try {
    answer = await dialogs.aiSetup(scope, base, other);
  } catch (e) {
    toast.error("Couldn't Set Up With AI", errorMessage(e));
    return null;
  }
  if (answer === null) return null;
  if ('choose' in answer) return answer;
  if (answer.asNew && confirmNew && !(await confirmNew())) return null;
  if (answer.presets.length > 0) {
    try {
      showSaved(await services.api.savePresets(answer.presets), 'Saved');
    } catch (e) {
      toast.error("Couldn't Save the Presets", errorMessage(e));
    }
  }
  return answer.machine ? { machine: answer.machine, asNew: answer.asNew } : null;
}

/** A tool table read with nothing filled in: the tool import dialog asks for what it lacks. */
export const noFill: ImportFill = { lead_in: null, pierce_delay_s: null, part_spacing_mm: null, edge_margin_mm: null };

/** Imports a preset file or a SheetCAM tool table; answers whether presets were added. */
export async function importPresetFile(): Promise<boolean> {
  const api = services.api;
  try {
    const path = await pickPresetsToImport(processOf(useAppStore.getState().machine) === 'Plasma');
    if (!path) return false;
    let saved: PresetsSaved;
    if (path.toLowerCase().endsWith('.json')) {
      saved = await api.importPresets(path);
    } else {
      const library = await api.readToolLibrary(path, noFill);
      const chosen = await dialogs.toolImport(library, (fill) => api.readToolLibrary(path, fill as unknown as ImportFill));
      if (!chosen) return false;
      saved = await api.savePresets(chosen);
    }
    showSaved(saved, 'Imported');
    return saved.added.length > 0;
  } catch (e) {
    toast.error("Couldn't Import Presets", errorMessage(e));
    return false;
  }
}

// ---- Company ----

export async function leaveCompany(): Promise<void> {
  const account = screens.accountStore;
  const membership = account.currentMembership();
  if (!membership) return;
  const name = membership.companyName;
  try {
    await account.refreshPeople();
    const me = account.user()?.id;
    const alone = account.members().every((m) => m.userId === me);
    const leave = await dialogs.confirm({
      title: `Leave ${name}?`,
      message: alone
        ? `No one else is in ${name}, so leaving deletes it and everything it syncs. This computer keeps its own machines, presets and stock.`
        : 'Joining again takes a new invite. This computer keeps its own machines, presets and stock.',
      confirm: alone ? 'Leave and Delete' : 'Leave',
      cancel: 'Cancel',
      danger: true,
    });
    if (!leave) return;
    await account.leave();
    toast.success(alone ? `${name} Deleted` : `Left ${name}`);
  } catch (e) {
    toast.error("Couldn't Leave the Company", errorMessage(e));
  }
}

// ---- Registry ----

/** Puts the guarded ways into settings, stock and account in the root's registry. */
export function installAdminActions(): void {
  screens.openSettingsGuarded = (tab) => void openSettingsGuarded(tab);
  screens.openStockScreen = openStockScreen;
  screens.openAccountScreen = openAccountScreen;
}
