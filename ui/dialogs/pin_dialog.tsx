// The admin PIN: 4 to 8 digits, checked before `unlock` is called. Only an
// unlock answering yes turns admin mode on.
import { useId, useState, type FormEvent } from 'react';
import { Button } from '../controls/buttons';
import { Field } from '../controls/field';
import { Modal } from '../controls/modal';
import { cx } from '../styles/classes';
import { errorMessage } from '../app/bridge';
import { services } from '../app/services';
import { useAppStore } from '../app/app_store';
import type { DialogComponentProps } from '../job/dialog_queue';

export const pinLength = { min: 4, max: 8 };

/** The digits of what was typed, at most eight. */
export function pinDigits(text: string): string {
  return text.replace(/\D/g, '').slice(0, pinLength.max);
}

export const pinFormMessage = 'The PIN is 4 to 8 digits.';
export const wrongPinMessage = 'That PIN is wrong. Try again.';

export function PinDialog({ request, answer }: DialogComponentProps<'pin'>) {
  const [pin, setPin] = useState('');
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const inputId = useId();

  const submit = async (event?: FormEvent) => {
    event?.preventDefault();
    if (busy) return;
    if (!/^\d{4,8}$/.test(pin)) {
      setError(pinFormMessage);
      return;
    }
    setBusy(true);
    try {
      if (await services.api.unlock(pin)) {
        useAppStore.getState().setAdmin(true);
        answer(true);
        return;
      }
      setPin('');
      setError(wrongPinMessage);
    } catch (e) {
      setError(errorMessage(e));
    } finally {
      setBusy(false);
    }
  };

  return (
    <Modal
      open
      size="sm"
      title="Admin PIN"
      description={request.props.reason}
      onClose={() => answer(false)}
      footer={
        <>
          <Button onClick={() => answer(false)}>Cancel</Button>
          <Button variant="primary" busy={busy} onClick={() => void submit()}>
            Unlock
          </Button>
        </>
      }
    >
      <form onSubmit={(e) => void submit(e)}>
        <Field label="Admin PIN" htmlFor={inputId} error={error ?? undefined}>
          <input
            className={cx('input', 'pin-input')}
            type="password"
            inputMode="numeric"
            autoComplete="off"
            maxLength={pinLength.max}
            id={inputId}
            autoFocus
            value={pin}
            onKeyDown={(e) => e.stopPropagation()}
            onChange={(e) => {
              setPin(pinDigits(e.target.value));
              setError(null);
            }}
          />
        </Field>
      </form>
    </Modal>
  );
}
