// The frame every step body shares: a form named by its heading, the step's
// fields, and the row of buttons at its foot.
import { useId, type FormEvent, type ReactNode } from 'react';
import { cx } from '../../styles/classes';

export interface StepFormProps {
  title: string;
  /** The text under the heading. */
  intro?: ReactNode;
  /** The buttons of the foot row, right-aligned; none leaves the row out. */
  actions?: ReactNode;
  onSubmit?: () => void;
  children?: ReactNode;
}

export function StepForm({ title, intro, actions, onSubmit, children }: StepFormProps) {
  const headingId = useId();
  const submit = (event: FormEvent) => {
    event.preventDefault();
    onSubmit?.();
  };
  return (
    <form className={cx('setup__form')} aria-labelledby={headingId} onSubmit={submit} noValidate>
      <h2 id={headingId}>{title}</h2>
      {intro != null && <p className={cx('muted')}>{intro}</p>}
      {children}
      {actions != null && <div className={cx('setup__actions')}>{actions}</div>}
    </form>
  );
}
