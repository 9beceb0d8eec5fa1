// The setup wizard's calls to the native side: saving the machine, taking a
// machine the company shares, taking a SheetCAM post, setting the PIN, and
// the finish that shares the new machine with the company and opens the
// start screen.
import type { MachineProfile } from '../app/forms';
import { nativeMachine } from '../app/forms';
import { errorMessage } from '../app/bridge';
import { services } from '../app/services';
import { useAppStore } from '../app/app_store';
import { screens } from '../app/screens';
import { pickPostToImport } from '../lib/file_dialogs';
import { dialogs } from '../job/dialog_queue';
import { toast } from '../job/toast_store';
import { fitStockSizesToBed } from '../settings/machine/shared';
import { machineStepProblem } from './wizard_state';

export type SaveOutcome = { machine: MachineProfile } | { error: string };

/**
 * The machine step's save: its own checks first (nothing is sent while they
 * fail), then `save_machine` with the stock sizes fitted to the bed (a
 * company's machine is saved as the company has it). The saved profile is
 * the machine in use from then on.
 */
export async function saveSetupMachine(working: MachineProfile, fromCompany: boolean): Promise<SaveOutcome> {
  const problem = machineStepProblem(working);
  if (problem) return { error: problem };
  const machine = fromCompany ? working : { ...working, stock_sizes: fitStockSizesToBed(working) };
  try {
    const saved = await services.api.saveMachine(nativeMachine(machine));
    useAppStore.getState().setMachine(saved);
    return { machine: saved };
  } catch (e) {
    return { error: errorMessage(e) };
  }
}

/** Takes one of the company's machines as the machine in use; null (with a toast) when that fails. */
export async function adoptCompanyMachine(id: string): Promise<MachineProfile | null> {
  try {
    const machine = await services.api.useCompanyMachine(id);
    useAppStore.getState().setMachine(machine);
    return machine;
  } catch (e) {
    toast.error("Couldn't Use That Machine", errorMessage(e));
    return null;
  }
}

/**
 * Reads a SheetCAM or Torvane post, shows it beside the working copy's post
 * and, when the user takes it, saves the working copy with it. Answers the
 * saved machine, or null when nothing changed.
 */
export async function importSetupPost(working: MachineProfile): Promise<MachineProfile | null> {
  try {
    const path = await pickPostToImport();
    if (!path) return null;
    const found = await services.api.readPostFile(path);
    if (!(await dialogs.postImport(found, working.post))) return null;
    const saved = await services.api.saveMachine(nativeMachine({ ...working, post: found.config }));
    useAppStore.getState().setMachine(saved);
    toast.success('Post Imported', found.name);
    return saved;
  } catch (e) {
    toast.error("Couldn't Use the Post", errorMessage(e));
    return null;
  }
}

export const pinFormatMessage = 'Use 4 to 8 digits.';
export const pinMismatchMessage = "The two PINs don't match.";

/** Checks the two PIN boxes, then sets the PIN; answers the message to show, or null once it is set. */
export async function setSetupPin(pin: string, again: string): Promise<string | null> {
  if (!/^\d{4,8}$/.test(pin)) return pinFormatMessage;
  if (pin !== again) return pinMismatchMessage;
  try {
    await services.api.setPin(pin);
  } catch (e) {
    return errorMessage(e);
  }
  useAppStore.getState().setPin(true);
  return null;
}

/**
 * Leaves the wizard for the start screen. A machine set up here (not taken
 * from the company) is shared with the company the user works in while a
 * sync session runs; that goes on in the background and its failure is not
 * shown.
 */
export function finishSetup(fromCompany: boolean): void {
  const account = screens.accountStore;
  if (!fromCompany && account.sync() !== null && account.currentMembership() !== null) {
    services.api
      .shareMachine(true)
      .then(() => account.syncNow())
      .catch(() => {});
  }
  useAppStore.getState().go('start');
}
