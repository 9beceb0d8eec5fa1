// A lead-in or lead-out: its shape and, for that shape, its length or radius.
// The lead being edited may lack either dimension while it is typed in; a
// length typed for a line survives a switch to an arc and back.
import { useId } from 'react';
import type { Lead } from '../app/forms';
import { SegmentedControl } from '../controls/choice';
import { Field } from '../controls/field';
import { LengthInput } from '../controls/inputs';
import { cx } from '../styles/classes';
import type { Units } from '../lib/units';

/** A lead as it is typed: either dimension may not be set yet. */
export interface LeadDraft {
  kind: Lead['kind'];
  length_mm: number | null;
  radius_mm: number | null;
}

export interface LeadEditorProps {
  label: string;
  lead: LeadDraft | null;
  /** Offered when a shape is chosen while there is no lead; giving one adds the shape "None". */
  fallback?: LeadDraft;
  units: Units;
  onChange: (lead: LeadDraft | null) => void;
}

const none = 'None';

/** The lead after a shape is chosen: none, or the lead at hand with the new kind. */
export function leadWithShape(shape: string, lead: LeadDraft | null, fallback: LeadDraft | undefined): LeadDraft | null {
  if (shape === none) return null;
  const base = lead ?? fallback ?? { kind: 'Line', length_mm: null, radius_mm: null };
  return { ...base, kind: shape as Lead['kind'] };
}

export function LeadEditor({ label, lead, fallback, units, onChange }: LeadEditorProps) {
  const id = useId();
  const shapes = [...(fallback ? [none] : []), 'Line', 'Arc'].map((s) => ({ value: s, label: s }));
  const line = lead?.kind === 'Line';
  const dimension = line ? 'Length' : 'Radius';
  return (
    <div className={cx('form-row')}>
      <Field label={label}>
        <SegmentedControl
          ariaLabel={`${label} shape`}
          value={lead?.kind ?? none}
          options={shapes}
          onChange={(shape) => onChange(leadWithShape(shape, lead, fallback))}
        />
      </Field>
      {lead && (
        <Field label={`${label} ${dimension}`} htmlFor={id}>
          <LengthInput
            id={id}
            ariaLabel={`${label.toLowerCase()} ${dimension.toLowerCase()}`}
            mm={line ? lead.length_mm : lead.radius_mm}
            units={units}
            onChange={(mm) => onChange(line ? { ...lead, length_mm: mm } : { ...lead, radius_mm: mm })}
          />
        </Field>
      )}
    </div>
  );
}
