// The small pieces the account cards share: the labelled text field, the
// submit button of a form, a card heading with its icon, and the one way an
// action of this screen reports its failure.
import { useId, useState, type FormEvent, type KeyboardEvent, type ReactNode } from 'react';
import { Eye, EyeOff, type LucideIcon } from 'lucide-react';
import { errorMessage } from '../../app/bridge';
import { IconButton, iconStroke } from '../../controls/buttons';
import { Field } from '../../controls/field';
import { toast } from '../../job/toast_store';
import { cx } from '../../styles/classes';

/**
 * Runs the action; a failure shows the error toast with the title and the
 * failure's message. Answers whether the action went through.
 */
export async function runWithErrorToast(title: string, action: () => Promise<unknown>): Promise<boolean> {
  try {
    await action();
    return true;
  } catch (e) {
    toast.error(title, errorMessage(e));
    return false;
  }
}

// Typing in a field is never a shortcut of the workspace underneath.
const stopKey = (event: KeyboardEvent) => event.stopPropagation();

export interface AccountFieldProps {
  label: string;
  value: string;
  onChange: (text: string) => void;
  type?: 'text' | 'email' | 'password';
  autoComplete?: string;
}

export function AccountField({ label, value, onChange, type = 'text', autoComplete }: AccountFieldProps) {
  const id = useId();
  const [shown, setShown] = useState(false);
  const secret = type === 'password';
  const input = (
    <input
      id={id}
      className={cx('input')}
      type={secret && shown ? 'text' : type}
      value={value}
      autoComplete={autoComplete}
      spellCheck={type === 'text' ? undefined : false}
      onChange={(e) => onChange(e.currentTarget.value)}
      onKeyDown={stopKey}
      onKeyUp={stopKey}
    />
  );
  return (
    <Field label={label} htmlFor={id}>
      {secret ? (
        <div className={cx('secret-input')}>
          {input}
          <IconButton
            icon={shown ? EyeOff : Eye}
            label={shown ? 'Hide Password' : 'Show Password'}
            className={cx('secret-input__eye')}
            onClick={() => setShown(!shown)}
          />
        </div>
      ) : (
        input
      )}
    </Field>
  );
}

/** A form that submits by Enter or its submit button, never by reloading the page. */
export function AccountForm({ onSubmit, children }: { onSubmit: () => void; children: ReactNode }) {
  const submit = (event: FormEvent) => {
    event.preventDefault();
    onSubmit();
  };
  return (
    <form className={cx('account-form')} onSubmit={submit} noValidate>
      {children}
    </form>
  );
}

/** The primary button that submits its form; while busy it shows the spinner. */
export function SubmitButton({ disabled, busy = false, children }: { disabled: boolean; busy?: boolean; children: ReactNode }) {
  return (
    <button
      type="submit"
      className={cx('btn', 'btn--primary', busy && 'btn--busy')}
      disabled={disabled || busy}
      aria-busy={busy || undefined}
    >
      {busy && <span className={cx('spinner')} aria-hidden />}
      {children}
    </button>
  );
}

export function CardHeading({ icon: Icon, id, children }: { icon: LucideIcon; id?: string; children: ReactNode }) {
  return (
    <h2 id={id}>
      <Icon size={18} strokeWidth={iconStroke} aria-hidden />
      {children}
    </h2>
  );
}
