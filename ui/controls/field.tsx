// The labelled frame around a form control, with its hint or its error.
import type { ReactNode } from 'react';
import { joinClasses } from './text.ts';

export interface FieldProps {
  label: ReactNode;
  hint?: ReactNode;
  error?: ReactNode;
  htmlFor?: string;
  children: ReactNode;
}

export function Field({ label, hint, error, htmlFor, children }: FieldProps) {
  const failed = error != null && error !== false && error !== '';
  return (
    <div className={joinClasses('field', failed && 'field--error')}>
      <label className="field__label" htmlFor={htmlFor}>
        {label}
      </label>
      {children}
      {failed ? <div className="field__error">{error}</div> : hint != null && <div className="field__hint">{hint}</div>}
    </div>
  );
}
