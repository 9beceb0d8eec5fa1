// The fifth step: what the post writes for a sample part, and for plasma a
// way to take the codes of a SheetCAM post the shop already cuts with.
import { Upload } from 'lucide-react';
import type { MachineProfile } from '../../app/forms';
import { machineProcess } from '../../app/forms';
import { Button } from '../../controls/buttons';
import { SampleFileSection } from '../../settings/sample_file';
import { cx } from '../../styles/classes';
import { StepForm } from './step_form';

export interface PostStepProps {
  machine: MachineProfile;
  onImport: () => void;
  onBack: () => void;
  onContinue: () => void;
}

/** Whom the post writes for: the controller, or the machine by name. */
function writesFor(machine: MachineProfile): string {
  const controller = (machine.controller ?? '').trim();
  return controller === '' ? `the ${machine.name}` : controller;
}

export function PostStep({ machine, onImport, onBack, onContinue }: PostStepProps) {
  const plasma = machineProcess(machine) === 'Plasma';
  const intro = `This is what Torvane writes for ${writesFor(machine)}.${
    plasma ? ' If you already cut with SheetCAM, import its post to keep the same codes. Torvane reads it without running it.' : ''
  }`;
  return (
    <StepForm
      title="Check the Post"
      intro={intro}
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
      {plasma && (
        <div className={cx('setup__row')}>
          <Button icon={Upload} onClick={onImport}>
            Import SheetCAM Post…
          </Button>
        </div>
      )}
      <SampleFileSection machine={machine} />
    </StepForm>
  );
}
