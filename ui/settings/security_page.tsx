// The admin PIN: turned on, changed or turned off here, with Lock Now and the
// data folder. The native side checks and stores the PIN; the page only
// tests the form of what is typed before it calls.
import { useId, useState } from 'react';
import { ClipboardCopy, Lock } from 'lucide-react';
import { errorMessage } from '../app/bridge';
import { services } from '../app/services';
import { useAppStore } from '../app/app_store';
import { Button, Tooltip } from '../controls/buttons';
import { Field } from '../controls/field';
import { pinDigits, pinLength } from '../dialogs/pin_dialog';
import { lockAdmin } from '../job/admin_actions';
import { dialogs } from '../job/dialog_queue';
import { toast } from '../job/toast_store';
import { copyDiagnostics } from '../job/update_check';
import { cx } from '../styles/classes';

const pinForm = /^\d{4,8}$/;

interface PinInputProps {
  label: string;
  value: string;
  onChange: (digits: string) => void;
  error?: string | null;
  /** Enter in the field submits its form. */
  onEnter: () => void;
}

function PinInput({ label, value, onChange, error, onEnter }: PinInputProps) {
  const id = useId();
  return (
    <Field label={label} htmlFor={id} error={error ?? undefined}>
      <input
        id={id}
        className={cx('input', 'pin-input')}
        type="password"
        inputMode="numeric"
        autoComplete="off"
        maxLength={pinLength.max}
        value={value}
        // The page's shortcuts never see what is typed into a PIN.
        onKeyDown={(e) => {
          e.stopPropagation();
          if (e.key === 'Enter') {
            e.preventDefault();
            onEnter();
          }
        }}
        onChange={(e) => onChange(pinDigits(e.target.value))}
      />
    </Field>
  );
}

export function TurnOnPinForm() {
  const [pin, setPin] = useState('');
  const [again, setAgain] = useState('');
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const typed = (set: (v: string) => void) => (v: string) => {
    set(v);
    setError(null);
  };

  const submit = async () => {
    if (busy || !pin || !again) return;
    if (!pinForm.test(pin)) return setError('Use 4 to 8 digits for the PIN.');
    if (pin !== again) return setError("The two PINs don't match.");
    setBusy(true);
    try {
      await services.api.setPin(pin);
      useAppStore.getState().setPin(true);
      toast.success('PIN Turned On', 'Settings now ask for it once per session.');
    } catch (e) {
      setError(errorMessage(e));
      setBusy(false);
    }
  };

  return (
    <form className={cx('form-group')} onSubmit={(e) => e.preventDefault()}>
      <div className={cx('form-group__body')}>
        <h2>Admin PIN</h2>
        <p className={cx('muted')}>Off. Anyone at this computer can change the machine, the post and the presets. Turn it on so only admins can.</p>
        <div className={cx('form-row')}>
          <PinInput label="New PIN (4 to 8 Digits)" value={pin} onChange={typed(setPin)} error={error} onEnter={() => void submit()} />
          <PinInput label="New PIN Again" value={again} onChange={typed(setAgain)} onEnter={() => void submit()} />
        </div>
        <div className={cx('button-row')}>
          <Button variant="primary" disabled={!pin || !again} busy={busy} onClick={() => void submit()}>
            Turn On PIN
          </Button>
        </div>
      </div>
    </form>
  );
}

export function ChangePinForm() {
  const [current, setCurrent] = useState('');
  const [next, setNext] = useState('');
  const [again, setAgain] = useState('');
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const typed = (set: (v: string) => void) => (v: string) => {
    set(v);
    setError(null);
  };

  const change = async () => {
    if (busy || !current || !next) return;
    if (!pinForm.test(next)) return setError('Use 4 to 8 digits for the new PIN.');
    if (next !== again) return setError("The new PINs don't match.");
    setBusy(true);
    try {
      await services.api.changePin(current, next);
      setCurrent('');
      setNext('');
      setAgain('');
      toast.success('PIN Changed');
    } catch (e) {
      setError(errorMessage(e));
    } finally {
      setBusy(false);
    }
  };

  const turnOff = async () => {
    if (busy || !current) return;
    setBusy(true);
    try {
      const sure = await dialogs.confirm({
        title: 'Turn off the admin PIN?',
        message: 'Anyone at this computer will be able to change the machine, the post and the presets.',
        confirm: 'Turn Off PIN',
        cancel: 'Cancel',
        danger: true,
      });
      if (!sure) return setBusy(false);
      await services.api.removePin(current);
      setCurrent('');
      useAppStore.getState().setPin(false);
      toast.success('PIN Turned Off', 'Settings open without a PIN now.');
    } catch (e) {
      setError(errorMessage(e));
      setBusy(false);
    }
  };

  const offButton = (
    <Button variant="danger" disabled={!current || busy} onClick={() => void turnOff()}>
      Turn Off PIN
    </Button>
  );
  return (
    <form className={cx('form-group')} onSubmit={(e) => e.preventDefault()}>
      <div className={cx('form-group__body')}>
        <h2>Admin PIN</h2>
        <p className={cx('muted')}>On. Settings ask for it once per session, and stay unlocked until Torvane closes or you lock them.</p>
        <PinInput label="Current PIN" value={current} onChange={typed(setCurrent)} error={error} onEnter={() => void change()} />
        <div className={cx('form-row')}>
          <PinInput label="New PIN (4 to 8 Digits)" value={next} onChange={typed(setNext)} onEnter={() => void change()} />
          <PinInput label="New PIN Again" value={again} onChange={typed(setAgain)} onEnter={() => void change()} />
        </div>
        <div className={cx('button-row')}>
          <Button variant="primary" disabled={!current || !next} busy={busy} onClick={() => void change()}>
            Change PIN
          </Button>
          {current ? (
            offButton
          ) : (
            <Tooltip label="Enter the current PIN first">
              <span tabIndex={0}>{offButton}</span>
            </Tooltip>
          )}
        </div>
      </div>
    </form>
  );
}

export function SecurityPage() {
  const hasPin = useAppStore((s) => s.hasPin);
  const dataDir = useAppStore((s) => s.dataDir);
  return (
    <section className={cx('settings-page')} aria-label="Security">
      <header className={cx('settings-page__head')}>
        <div>
          <h1>Security</h1>
          <p className={cx('muted')}>
            {hasPin ? 'Settings need the admin PIN. Engineers make and send jobs without it.' : 'There is no admin PIN, so Settings open for everyone.'}
          </p>
        </div>
        <span className={cx('spacer')} />
        {hasPin && (
          <Button icon={Lock} onClick={() => void lockAdmin()}>
            Lock Now
          </Button>
        )}
      </header>
      {hasPin ? <ChangePinForm /> : <TurnOnPinForm />}
      <section className={cx('form-group')}>
        <div className={cx('form-group__body')}>
          <h2>Data and Backups</h2>
          <p className={cx('muted')}>
            Shop presets, the machine profile, the admin PIN hash, autosaves and the recent list live in this folder. Back it up with the job files.
          </p>
          <div className={cx('path-box')}>{dataDir}</div>
          <div className={cx('button-row')}>
            <Button icon={ClipboardCopy} onClick={() => void copyDiagnostics()}>
              Copy Diagnostics
            </Button>
          </div>
        </div>
      </section>
      {hasPin && (
        <p className={cx('muted')}>
          Forgot the PIN? Close Torvane, move admin.json from the folder above to the Trash, then open Torvane and turn the PIN on again here.
        </p>
      )}
    </section>
  );
}
