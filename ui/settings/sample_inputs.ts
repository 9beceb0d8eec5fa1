// What the sample file section writes its sample for: the presets it offers,
// the one chosen, and the key of the inputs, which only the machine's post
// and the preset make up (a bed or name edit writes no new sample).
import type { MachineProfile, ProcessPreset } from '../app/forms';
import { presetsOfMachine } from '../app/app_store';
import { formatLength, type Units } from '../lib/units';

/**
 * The presets given (the AI review's), else those of the machine in use,
 * even while another machine is edited; none without a machine in use.
 */
export function offeredPresets(
  given: readonly ProcessPreset[] | undefined,
  stored: readonly { preset: ProcessPreset }[],
  inUse: MachineProfile | null,
): readonly ProcessPreset[] {
  if (given) return given;
  return inUse ? presetsOfMachine(stored, inUse.id).map((e) => e.preset) : [];
}

export function chosenPreset(offered: readonly ProcessPreset[], id: string | null): ProcessPreset | null {
  return offered.find((p) => p.id === id) ?? offered[0] ?? null;
}

export function sampleKey(machine: MachineProfile, preset: ProcessPreset): string {
  return JSON.stringify([machine.post, preset]);
}

/** The header's muted line, the sample's size in the machine's units. */
export function sampleIntro(units: Units): string {
  return `What this post writes for a ${formatLength(50.8, units)} square with a hole, using a preset's values. It updates as you edit and isn't saved anywhere.`;
}
