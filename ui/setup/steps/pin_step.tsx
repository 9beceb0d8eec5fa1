// The last step: an optional admin PIN, typed twice. The boxes keep only
// digits, at most eight.
import { useId, useState, type KeyboardEvent } from 'react';
import { Button } from '../../controls/buttons';
import { Field } from '../../controls/field';
import { pinDigits, pinLength } from '../../dialogs/pin_dialog';
import { cx } from '../../styles/classes';
import { StepForm } from './step_form';

export interface PinStepProps {
  /** Sets the PIN; answers the message to show under the first box, or null once it is set. */
  onSetPin: (pin: string, again: string) => Promise<string | null>;
  onSkip: () => void;
}

export function PinStep({ onSetPin, onSkip }: PinStepProps) {
  const [pin, setPin] = useState('');
  const [again, setAgain] = useState('');
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const pinId = useId();
  const againId = useId();
  const empty = pin === '' || again === '';

  const submit = async () => {
    if (busy || empty) return;
    setBusy(true);
    const problem = await onSetPin(pin, again);
    // Once the PIN is set the wizard is left and this step is gone.
    if (problem !== null) {
      setError(problem);
      setBusy(false);
    }
  };
  const keys = (event: KeyboardEvent) => {
    // Keys typed here are the form's own, never the page's shortcuts.
    event.stopPropagation();
    if (event.key === 'Enter') {
      event.preventDefault();
      void submit();
    }
  };
  const box = (id: string, value: string, set: (v: string) => void, first: boolean) => (
    <input
      id={id}
      className={cx('input', 'pin-input')}
      type="password"
      inputMode="numeric"
      autoComplete="new-password"
      maxLength={pinLength.max}
      autoFocus={first}
      value={value}
      onKeyDown={keys}
      onKeyUp={(e) => e.stopPropagation()}
      onChange={(e) => {
        set(pinDigits(e.target.value));
        setError(null);
      }}
    />
  );

  return (
    <StepForm
      title="Protect Settings"
      intro="Optional. With a PIN, only admins can change the machine, the post and the presets. Engineers make and send jobs without it. You can turn it on or off later in Settings > Security."
      onSubmit={() => void submit()}
      actions={
        <>
          <Button variant="ghost" disabled={busy} onClick={onSkip}>
            Skip
          </Button>
          <Button variant="primary" disabled={empty} busy={busy} onClick={() => void submit()}>
            Set PIN and Finish
          </Button>
        </>
      }
    >
      <div className={cx('form-row')}>
        <Field label="PIN (4 to 8 Digits)" htmlFor={pinId} error={error ?? undefined}>
          {box(pinId, pin, setPin, true)}
        </Field>
        <Field label="Type It Again" htmlFor={againId}>
          {box(againId, again, setAgain, false)}
        </Field>
      </div>
    </StepForm>
  );
}
