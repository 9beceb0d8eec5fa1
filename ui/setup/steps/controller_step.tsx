// The second step: the built-in profile of the controller that runs the
// machine, or a setup written by the user's AI assistant.
import { Sparkles } from 'lucide-react';
import type { MachineProfile, Process } from '../../app/forms';
import { Button } from '../../controls/buttons';
import { processInfo } from '../../lib/preset_catalogue';
import { cx } from '../../styles/classes';
import { StepForm } from './step_form';

export const missingProfilesMessage = "Torvane's built-in machine profiles are missing. Reinstall Torvane.";

export interface ControllerStepProps {
  process: Process;
  profiles: readonly MachineProfile[];
  chosen: string | null;
  onPick: (id: string) => void;
  onAi: () => void;
  onBack: () => void;
  onContinue: () => void;
}

export function ControllerStep({ process, profiles, chosen, onPick, onAi, onBack, onContinue }: ControllerStepProps) {
  if (profiles.length === 0) {
    return (
      <div className={cx('setup__form')}>
        <div className={cx('callout', 'callout--error')} role="alert">
          {missingProfilesMessage}
        </div>
      </div>
    );
  }
  const table = process === 'Plasma' ? 'table' : 'machine';
  return (
    <StepForm
      title="Choose Your Controller"
      intro={`Pick the software that runs your ${table}. Torvane writes G-code the way its manual says, and you can change every line later in Settings.`}
      onSubmit={() => chosen && onContinue()}
      actions={
        <>
          <Button variant="ghost" onClick={onBack}>
            Back
          </Button>
          <Button variant="primary" disabled={chosen === null} onClick={onContinue}>
            Continue
          </Button>
        </>
      }
    >
      <div className={cx('setup__company')}>
        <p>
          Or let your AI assistant look up your {table} and {processInfo[process].charts} and write the setup.
        </p>
        <Button size="sm" icon={Sparkles} onClick={onAi}>
          Set Up With AI…
        </Button>
      </div>
      <div className={cx('profile-grid')} role="radiogroup" aria-label="Controller">
        {profiles.map((p) => {
          const on = p.id === chosen;
          return (
            <button
              key={p.id}
              type="button"
              role="radio"
              aria-checked={on}
              className={cx('profile-card', on && 'profile-card--on')}
              onClick={() => onPick(p.id)}
            >
              <span className={cx('profile-card__name')}>{p.name}</span>
              <span className={cx('profile-card__controller')}>{p.controller ?? ''}</span>
              <span className={cx('profile-card__about')}>{p.about ?? ''}</span>
            </button>
          );
        })}
      </div>
    </StepForm>
  );
}
