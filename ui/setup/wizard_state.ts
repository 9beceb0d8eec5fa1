// What the setup wizard holds while it runs, and how each choice changes it:
// the step shown, what the machine cuts, the built-in profile picked and the
// working copy that every step edits. Plain functions of their arguments, so
// the rules of going back and forth hold without a screen.
import type { MachineProfile, Process } from '../app/forms';
import { machineProcess } from '../app/forms';
import { postHeights } from '../settings/post_form/post_patch';
import { copyWithoutId, matchingTemplate } from '../settings/machine/shared';

export type SetupStep = 'type' | 'controller' | 'machine' | 'tools' | 'post' | 'pin';

export const setupSteps: readonly { key: SetupStep; label: string }[] = [
  { key: 'type', label: 'Type' },
  { key: 'controller', label: 'Controller' },
  { key: 'machine', label: 'Machine' },
  { key: 'tools', label: 'Tools' },
  { key: 'post', label: 'Post' },
  { key: 'pin', label: 'PIN' },
];

/** A step's label; presets are materials to every process but plasma. */
export function stepLabel(step: SetupStep, process: Process | null): string {
  if (step === 'tools' && process !== null && process !== 'Plasma') return 'Materials';
  return setupSteps.find((s) => s.key === step)!.label;
}

export interface WizardState {
  step: SetupStep;
  process: Process | null;
  /** The id of the built-in profile picked on the controller step. */
  chosen: string | null;
  /** The machine being set up. */
  working: MachineProfile | null;
  /** The working copy is a machine the user's company shares. */
  fromCompany: boolean;
}

/** The id of the built-in profile the machine was made from, or the machine's own id. */
export function templateIdFor(machine: MachineProfile, templates: readonly MachineProfile[]): string {
  return matchingTemplate(machine, templates)?.id ?? machine.id;
}

/**
 * Where the wizard opens: with a machine already saved (the wizard shown
 * again after the account screen) on the tools step with that machine;
 * otherwise at the start with nothing chosen.
 */
export function initialWizard(machine: MachineProfile | null, templates: readonly MachineProfile[]): WizardState {
  if (!machine) return { step: 'type', process: null, chosen: null, working: null, fromCompany: false };
  return {
    step: 'tools',
    process: machineProcess(machine),
    chosen: templateIdFor(machine, templates),
    working: machine,
    fromCompany: false,
  };
}

/** Choosing what the machine cuts; another process than before forgets the profile and the working copy. */
export function chooseProcess(state: WizardState, process: Process): WizardState {
  if (process === state.process) return state;
  return { ...state, process, chosen: null, working: null };
}

/** The built-in profiles of a process, in the order of the bootstrap answer. */
export function profilesFor(process: Process, templates: readonly MachineProfile[]): MachineProfile[] {
  return templates.filter((t) => machineProcess(t) === process);
}

/**
 * Picking a built-in profile: another profile than the chosen one, or no
 * working copy yet, starts a fresh copy of it; picking the chosen one again
 * keeps the working copy with its edits.
 */
export function pickProfile(state: WizardState, id: string, templates: readonly MachineProfile[]): WizardState {
  if (id === state.chosen && state.working) return state;
  const template = templates.find((t) => t.id === id);
  if (!template) return state;
  return { ...state, chosen: id, working: copyWithoutId(template) };
}

/** A machine the wizard took as a whole (an AI reply or a company's machine) as the working copy. */
export function takeMachine(machine: MachineProfile, templates: readonly MachineProfile[], fromCompany: boolean): WizardState {
  return {
    step: 'machine',
    process: machineProcess(machine),
    chosen: templateIdFor(machine, templates),
    working: machine,
    fromCompany,
  };
}

/** The base the AI assistant starts from: the working copy, else the process's generic built-in profile. */
export function aiBase(state: WizardState, genericId: string, templates: readonly MachineProfile[]): MachineProfile | null {
  if (state.working) return state.working;
  const generic = templates.find((t) => t.id === genericId);
  return generic ? copyWithoutId(generic) : null;
}

/** The file moves Z itself, so the probe settings are Torvane's to write. */
export const postMovesZ = (machine: MachineProfile) => postHeights(machine.post) === 'Program';

/** Whether the machine step shows the probe fields: plasma and waterjet posts that move Z. */
export function showsProbe(machine: MachineProfile): boolean {
  const process = machineProcess(machine);
  return (process === 'Plasma' || process === 'Waterjet') && postMovesZ(machine);
}

/** The machine step's own check before anything is saved; null when it may be saved. */
export function machineStepProblem(machine: MachineProfile): string | null {
  if (!(machine.bed_mm.x > 0) || !(machine.bed_mm.y > 0)) return "Enter the bed's X and Y travel.";
  if (machineProcess(machine) === 'Mill' && !((machine.post.safe_height_mm ?? 0) > 0)) return 'Enter the clearance height.';
  return null;
}
