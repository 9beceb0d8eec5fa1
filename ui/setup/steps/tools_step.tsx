// The fourth step: the presets of the machine just saved, imported from a
// SheetCAM tool table or another Torvane, or written by the AI assistant.
// Presets are optional: the step always goes on.
import { Sparkles, Upload } from 'lucide-react';
import type { MachineProfile, ProcessPreset } from '../../app/forms';
import { machineProcess } from '../../app/forms';
import { presetsOfMachine, useAppStore } from '../../app/app_store';
import { Button } from '../../controls/buttons';
import { importPresetFile, runAiSetup } from '../../job/admin_actions';
import { processInfo } from '../../lib/preset_catalogue';
import { formatLength, type Units } from '../../lib/units';
import { presetSummary } from '../../settings/preset_shared';
import { cx } from '../../styles/classes';
import { postMovesZ } from '../wizard_state';
import { StepForm } from './step_form';

/** What one preset holds, per process other than plasma. */
const presetHolds = {
  Mill: 'the tool, the speeds and the depths',
  Waterjet: 'the quality, the kerf and the speed',
  Laser: 'the power, the speed and the passes',
} as const;

/** A preset's line: its summary and, where the file moves Z, its pierce height. */
export function presetLine(preset: ProcessPreset, units: Units, heights: boolean): string {
  const summary = presetSummary(preset, units);
  if (!heights) return summary;
  const pierce = preset.pierce_height_mm;
  return pierce == null ? `${summary}, no heights yet` : `${summary}, pierce ${formatLength(pierce, units)}`;
}

export interface ToolsStepProps {
  machine: MachineProfile;
  onBack: () => void;
  onContinue: () => void;
}

export function ToolsStep({ machine, onBack, onContinue }: ToolsStepProps) {
  const stored = useAppStore((s) => s.presets);
  const process = machineProcess(machine);
  const plasma = process === 'Plasma';
  const heights = plasma && postMovesZ(machine);
  const units = machine.display_units;
  const presets = presetsOfMachine(stored, machine.id);
  const intro =
    process === 'Plasma'
      ? `Import your SheetCAM tool table (.tools) or tool export (.csv), or presets from another Torvane. Torvane keeps the kerf, feed, pierce delay, lead-ins${heights ? ', and the pierce and cut heights' : ''}. Or make them later in Settings > Presets.`
      : `A preset holds what one material needs: ${presetHolds[process]}. Let your AI assistant write them from ${processInfo[process].charts}, import them from another Torvane, or make them in Settings > Presets once setup is done.`;
  return (
    <StepForm
      title={plasma ? 'Bring Your Tools' : 'Add Your Materials'}
      intro={intro}
      onSubmit={onContinue}
      actions={
        <>
          <Button variant="ghost" onClick={onBack}>
            Back
          </Button>
          <Button variant="primary" onClick={onContinue}>
            Continue
          </Button>
        </>
      }
    >
      <div className={cx('setup__row')}>
        <Button icon={Upload} onClick={() => void importPresetFile()}>
          {plasma ? 'Import Tools…' : 'Import Presets…'}
        </Button>
        <Button icon={Sparkles} onClick={() => void runAiSetup('presets', null)}>
          Ask AI…
        </Button>
      </div>
      {presets.length > 0 && (
        <ul className={cx('preset-review')} aria-label="Presets">
          {presets.map(({ preset }) => (
            <li key={preset.id}>
              {preset.name} <span className={cx('muted', 'num')}>{presetLine(preset, units, heights)}</span>
            </li>
          ))}
        </ul>
      )}
    </StepForm>
  );
}
