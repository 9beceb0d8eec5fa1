// Pieces the stock screen and its dialogs share: the width and length row,
// the error callout, and the head of a wide table.
import { useId, type ReactNode } from 'react';
import { Field } from '../controls/field';
import { LengthInput } from '../controls/inputs';
import type { Units } from '../lib/units';
import { cx } from '../styles/classes';

export function SizeFields({
  w,
  l,
  units,
  onChange,
}: {
  w: number;
  l: number;
  units: Units;
  onChange: (change: { w_mm?: number; l_mm?: number }) => void;
}) {
  const ids = { w: useId(), l: useId() };
  return (
    <div className={cx('form-row')}>
      <Field label="Width (X)" htmlFor={ids.w}>
        <LengthInput id={ids.w} ariaLabel="Width" mm={w} units={units} onChange={(w_mm) => onChange({ w_mm })} />
      </Field>
      <Field label="Length (Y)" htmlFor={ids.l}>
        <LengthInput id={ids.l} ariaLabel="Length" mm={l} units={units} onChange={(l_mm) => onChange({ l_mm })} />
      </Field>
    </div>
  );
}

export function ErrorNote({ error }: { error: string | null }) {
  if (!error) return null;
  return (
    <div className={cx('callout', 'callout--error')} role="alert">
      {error}
    </div>
  );
}

/** A wide table with the named columns and a last, unnamed one for the row's actions. */
export function WideTable({ columns, children }: { columns: string[]; children: ReactNode }) {
  return (
    <table className={cx('data-table', 'data-table--wide')}>
      <thead>
        <tr>
          {columns.map((c) => (
            <th key={c}>{c}</th>
          ))}
          <th>
            <span className={cx('sr-only')}>Actions</span>
          </th>
        </tr>
      </thead>
      <tbody>{children}</tbody>
    </table>
  );
}
