// The labelled inputs of the post settings. Each hands on only an entry that
// changes what is shown: leaving an input untouched sends no patch, so an
// untouched form gives back the post it was given.
import { useId, type ReactNode } from 'react';
import type { WorkUnits } from '../../app/forms';
import { Field } from '../../controls/field';
import { LengthInput, LinesInput, NumberInput, SpeedInput, lengthText } from '../../controls/inputs';
import { SegmentedControl, type SegmentedOption } from '../../controls/choice';
import { formatSpeedNumber } from '../../lib/units';

interface Labelled {
  label: string;
  hint?: ReactNode;
  /** The input's own accessible name, where it differs from the label. */
  ariaLabel?: string;
}

export function PostLength(
  props: Labelled & { mm: number; units: WorkUnits; onChange: (mm: number) => void; min?: number; allowZero?: boolean },
) {
  const id = useId();
  const { mm, units, onChange } = props;
  return (
    <Field label={props.label} hint={props.hint} htmlFor={id}>
      <LengthInput
        id={id}
        ariaLabel={props.ariaLabel}
        mm={mm}
        units={units}
        min={props.min}
        allowZero={props.allowZero}
        onChange={(v) => {
          if (lengthText(v, units) !== lengthText(mm, units)) onChange(v);
        }}
      />
    </Field>
  );
}

/** A speed; an optional one shows 0 or less as empty and stores an empty entry as 0. */
export function PostSpeed(
  props: Labelled & { mmMin: number; units: WorkUnits; onChange: (mmMin: number) => void; optional?: boolean },
) {
  const id = useId();
  const { mmMin, units, onChange, optional = false } = props;
  const shown = optional && mmMin <= 0 ? null : mmMin;
  const text = (v: number | null) => (v === null ? '' : formatSpeedNumber(v, units));
  return (
    <Field label={props.label} hint={props.hint} htmlFor={id}>
      <SpeedInput
        id={id}
        ariaLabel={props.ariaLabel}
        mmMin={shown}
        units={units}
        optional={optional}
        onChange={(v) => {
          if (text(v) !== text(shown)) onChange(v ?? 0);
        }}
      />
    </Field>
  );
}

export function PostNumber(
  props: Labelled & { value: number; onChange: (value: number) => void; min?: number; max?: number; integer?: boolean; unit?: string },
) {
  const id = useId();
  const { value, onChange } = props;
  return (
    <Field label={props.label} hint={props.hint} htmlFor={id}>
      <NumberInput
        id={id}
        ariaLabel={props.ariaLabel}
        value={value}
        min={props.min}
        max={props.max}
        integer={props.integer}
        unit={props.unit}
        onChange={(v) => {
          if (v !== value) onChange(v);
        }}
      />
    </Field>
  );
}

export function PostChoice<T extends string>(
  props: Labelled & { value: T; options: (SegmentedOption & { value: T })[]; onChange: (value: T) => void },
) {
  return (
    <Field label={props.label} hint={props.hint}>
      <SegmentedControl
        value={props.value}
        options={props.options}
        ariaLabel={props.ariaLabel ?? props.label}
        onChange={(v) => props.onChange(v as T)}
      />
    </Field>
  );
}

export function PostLines(props: Labelled & { lines: string[]; onChange: (lines: string[]) => void; placeholder?: string }) {
  return (
    <Field label={props.label} hint={props.hint}>
      <LinesInput lines={props.lines} onChange={props.onChange} ariaLabel={props.ariaLabel ?? props.label} placeholder={props.placeholder} />
    </Field>
  );
}
