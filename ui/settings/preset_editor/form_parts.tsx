// The pieces every section of the preset editor is built of: the section
// frame with its heading and intro, a labelled field tied to its control, and
// what each section is handed.
import { useId, type ReactNode } from 'react';
import { Field } from '../../controls/field';
import type { Units } from '../../lib/units';
import { cx } from '../../styles/classes';
import type { DraftMill, PresetDraft } from '../preset_shared';

export interface SectionProps {
  preset: PresetDraft;
  units: Units;
  advanced: boolean;
  /** One field change, through the automatic naming. */
  change: (change: Partial<PresetDraft>) => void;
}

export function Group({ title, intro, children }: { title: string; intro?: ReactNode; children: ReactNode }) {
  return (
    <section className={cx('form-group')} aria-label={title}>
      <div className={cx('form-group__body')}>
        <h2>{title}</h2>
        {intro != null && <p className={cx('muted')}>{intro}</p>}
        {children}
      </div>
    </section>
  );
}

/** A field whose control takes the id its label points at. */
export function Labelled({ label, hint, children }: { label: string; hint?: ReactNode; children: (id: string) => ReactNode }) {
  const id = useId();
  return (
    <Field label={label} hint={hint} htmlFor={id}>
      {children(id)}
    </Field>
  );
}

export const Row = ({ children }: { children: ReactNode }) => <div className={cx('form-row')}>{children}</div>;

/** The mill record with the patch applied; keys patched to undefined are left out. */
export function patchMill(mill: DraftMill, patch: Partial<DraftMill>): DraftMill {
  const out: Record<string, unknown> = { ...mill, ...patch };
  for (const [k, v] of Object.entries(patch)) if (v === undefined) delete out[k];
  return out as unknown as DraftMill;
}
