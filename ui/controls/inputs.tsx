// The page's text inputs. Lengths are held in mm and speeds in mm/min and
// shown in the machine's display units; each input keeps a draft while it
// has focus and commits on leaving or Enter (draft_commit.ts). The checked
// inputs mark themselves bad after a refused entry until one is accepted.
import { useReducer, useRef, useState, type ReactNode } from 'react';
import { Minus, Plus } from 'lucide-react';
import {
  formatLengthNumber,
  formatNumber,
  formatSpeedNumber,
  parseLength,
  parseSpeed,
  type Units,
} from '../lib/units.ts';
import { DraftState, draftCommit, type Commit } from './draft_commit.ts';
import { joinClasses, splitLines } from './text.ts';

/** One draft state per input, and a redraw whenever it moves. */
function useDraft(shown: string, commit: Commit, onEnter?: () => void) {
  const state = useRef<DraftState>(null);
  state.current ??= new DraftState();
  const [, redraw] = useReducer((n: number) => n + 1, 0);
  return draftCommit(state.current, shown, commit, onEnter, redraw);
}

/** A plain decimal number (no hex, no words, no empty text); null otherwise. */
export function parseNumber(text: string): number | null {
  const t = text.trim();
  if (!/^[+-]?(\d+\.?\d*|\.\d+)(e[+-]?\d+)?$/i.test(t)) return null;
  const value = Number(t);
  return Number.isFinite(value) ? value : null;
}

interface CheckedProps {
  shown: string;
  /** Reads the text: a value to commit, `refuse` to mark it bad, `ignore` to drop it quietly. */
  read: (text: string) => { value: number | null } | 'refuse' | 'ignore';
  onChange: (value: number | null) => void;
  onEnter?: () => void;
  unit?: ReactNode;
  wide?: boolean;
  placeholder?: string;
  integer?: boolean;
  ariaLabel?: string;
  id?: string;
  autoFocus?: boolean;
  disabled?: boolean;
  className?: string;
}

/** The frame every numeric input shares: the bad mark, the unit, the draft. */
function CheckedInput(props: CheckedProps) {
  const [bad, setBad] = useState(false);
  const commit = (text: string) => {
    const read = props.read(text);
    if (read === 'refuse') {
      setBad(true);
      return false;
    }
    setBad(false);
    if (read !== 'ignore') props.onChange(read.value);
    return true;
  };
  const bind = useDraft(props.shown, commit, props.onEnter);
  return (
    <span className={joinClasses('unit-input', props.wide && 'unit-input--wide', bad && 'unit-input--bad', props.className)}>
      <input
        className="input num"
        type="text"
        id={props.id}
        aria-label={props.ariaLabel}
        aria-invalid={bad}
        autoFocus={props.autoFocus}
        disabled={props.disabled}
        placeholder={props.placeholder}
        inputMode={props.integer ? 'numeric' : 'decimal'}
        spellCheck={false}
        autoComplete="off"
        {...bind}
      />
      {props.unit != null && <span className="unit-input__unit">{props.unit}</span>}
    </span>
  );
}

const blank = (text: string) => text.trim() === '';

export interface LengthInputProps {
  mm: number | null;
  units: Units;
  onChange: (mm: number) => void;
  onEnter?: () => void;
  min?: number;
  allowZero?: boolean;
  ariaLabel?: string;
  id?: string;
  autoFocus?: boolean;
  className?: string;
}

export const lengthText = (mm: number | null, units: Units) =>
  mm == null ? '' : formatLengthNumber(mm, units, units === 'in' ? 4 : 2);

export function LengthInput({ mm, units, onChange, onEnter, min = 0, allowZero = false, ...rest }: LengthInputProps) {
  const read = (text: string) => {
    const v = parseLength(text, units);
    if (v === null) return 'refuse' as const;
    return v > min || (allowZero && min <= 0 && v === 0) ? { value: v } : ('refuse' as const);
  };
  return (
    <CheckedInput
      {...rest}
      shown={lengthText(mm, units)}
      read={read}
      onChange={(v) => onChange(v as number)}
      onEnter={onEnter}
      unit={units}
    />
  );
}

export interface OptionalLengthInputProps {
  mm: number | null;
  units: Units;
  onChange: (mm: number | null) => void;
  ariaLabel?: string;
  id?: string;
  placeholder?: string;
}

export function OptionalLengthInput({ mm, units, onChange, placeholder = 'Not Set', ...rest }: OptionalLengthInputProps) {
  const read = (text: string) => {
    if (blank(text)) return { value: null };
    const v = parseLength(text, units);
    return v !== null && v > 0 ? { value: v } : ('refuse' as const);
  };
  return (
    <CheckedInput {...rest} shown={lengthText(mm, units)} read={read} onChange={onChange} unit={units} placeholder={placeholder} />
  );
}

export interface SpeedInputProps {
  mmMin: number | null;
  units: Units;
  onChange: (mmMin: number | null) => void;
  optional?: boolean;
  ariaLabel?: string;
  id?: string;
}

export function SpeedInput({ mmMin, units, onChange, optional = false, ...rest }: SpeedInputProps) {
  const read = (text: string) => {
    if (blank(text)) return optional ? { value: null } : ('refuse' as const);
    const v = parseSpeed(text, units);
    return v !== null && v > 0 ? { value: v } : ('refuse' as const);
  };
  return (
    <CheckedInput
      {...rest}
      shown={mmMin == null ? '' : formatSpeedNumber(mmMin, units)}
      read={read}
      onChange={onChange}
      unit={`${units}/min`}
      wide
      placeholder={optional ? 'Not Set' : undefined}
    />
  );
}

export interface OptionalNumberInputProps {
  value: number | null;
  onChange: (value: number | null) => void;
  unit?: string;
  decimals?: number;
  ariaLabel?: string;
  id?: string;
}

export function OptionalNumberInput({ value, onChange, unit, decimals = 2, ...rest }: OptionalNumberInputProps) {
  const read = (text: string) => {
    if (blank(text)) return { value: null };
    const v = parseNumber(text);
    return v !== null && v > 0 ? { value: v } : ('refuse' as const);
  };
  return (
    <CheckedInput
      {...rest}
      shown={value == null ? '' : formatNumber(value, decimals)}
      read={read}
      onChange={onChange}
      unit={unit}
      placeholder="Not Set"
    />
  );
}

export interface NumberInputProps {
  value: number | null;
  onChange: (value: number) => void;
  unit?: string;
  min?: number;
  max?: number;
  integer?: boolean;
  decimals?: number;
  ariaLabel?: string;
  id?: string;
}

export function NumberInput({ value, onChange, unit, min, max, integer = false, decimals = 3, ...rest }: NumberInputProps) {
  const read = (text: string) => {
    const v = parseNumber(text);
    if (v === null || (integer && !Number.isInteger(v))) return 'refuse' as const;
    if ((min !== undefined && v < min) || (max !== undefined && v > max)) return 'refuse' as const;
    return { value: v };
  };
  return (
    <CheckedInput
      {...rest}
      shown={value == null ? '' : formatNumber(value, integer ? 0 : decimals)}
      read={read}
      onChange={(v) => onChange(v as number)}
      unit={unit}
      integer={integer}
    />
  );
}

export interface AngleInputProps {
  deg: number | null;
  onChange: (deg: number) => void;
  disabled?: boolean;
  ariaLabel?: string;
}

export function AngleInput({ deg, onChange, disabled, ariaLabel }: AngleInputProps) {
  const read = (text: string) => {
    const t = text.trim().replace(/°$/, '');
    if (blank(t)) return 'ignore' as const;
    const v = parseNumber(t);
    return v === null ? ('refuse' as const) : { value: v };
  };
  return (
    <CheckedInput
      shown={deg == null ? '' : formatNumber(deg, 3)}
      read={read}
      onChange={(v) => onChange(v as number)}
      unit="°"
      disabled={disabled}
      ariaLabel={ariaLabel}
      placeholder={deg == null && !disabled ? 'Mixed' : undefined}
    />
  );
}

export interface TextInputProps {
  value: string;
  onChange: (text: string) => void;
  id?: string;
  ariaLabel?: string;
  placeholder?: string;
  commitOnBlur?: boolean;
  className?: string;
  mono?: boolean;
  autoFocus?: boolean;
}

const stopKey = (event: { stopPropagation(): void }) => event.stopPropagation();

export function TextInput({ value, onChange, commitOnBlur = false, className, mono, ariaLabel, ...rest }: TextInputProps) {
  const classes = joinClasses('input', mono && 'input--mono', className);
  const bind = useDraft(value, (text) => {
    onChange(text);
    return true;
  });
  if (commitOnBlur) return <input type="text" className={classes} aria-label={ariaLabel} {...rest} {...bind} />;
  return (
    <input
      type="text"
      className={classes}
      aria-label={ariaLabel}
      {...rest}
      value={value}
      onChange={(e) => onChange(e.currentTarget.value)}
      onKeyDown={stopKey}
      onKeyUp={stopKey}
    />
  );
}

export interface LinesInputProps {
  lines: string[];
  onChange: (lines: string[]) => void;
  ariaLabel?: string;
  rows?: number;
  mono?: boolean;
  placeholder?: string;
}

export function LinesInput({ lines, onChange, ariaLabel, rows = 3, mono = true, placeholder }: LinesInputProps) {
  // While focused the text is the user's own; on leaving it shows the committed lines again.
  const [text, setText] = useState<string | null>(null);
  return (
    <textarea
      className={joinClasses('input', 'textarea', mono && 'input--mono')}
      aria-label={ariaLabel}
      rows={rows}
      placeholder={placeholder}
      spellCheck={false}
      wrap={mono ? 'off' : 'soft'}
      value={text ?? lines.join('\n')}
      onFocus={() => setText(lines.join('\n'))}
      onChange={(e) => {
        setText(e.currentTarget.value);
        onChange(splitLines(e.currentTarget.value));
      }}
      onBlur={() => setText(null)}
      onKeyDown={stopKey}
      onKeyUp={stopKey}
    />
  );
}

export interface StepperProps {
  value: number;
  onChange: (value: number) => void;
  min?: number;
  max?: number;
  label: string;
}

export function Stepper({ value, onChange, min = 0, max = 999, label }: StepperProps) {
  const bind = useDraft(String(value), (text) => {
    const t = text.trim();
    if (t !== '' && !/^[+-]?\d+$/.test(t)) return false;
    const n = t === '' ? 0 : Number(t);
    if (n < min || n > max) return false;
    if (n !== value) onChange(n);
    return true;
  });
  return (
    <div className="stepper" role="group" aria-label={label}>
      <button
        type="button"
        className="stepper__btn"
        aria-label={`Fewer ${label}`}
        disabled={value <= min}
        onClick={() => onChange(value - 1)}
      >
        <Minus size={12} strokeWidth={1.75} aria-hidden />
      </button>
      <input className="stepper__input num" type="text" inputMode="numeric" aria-label={label} autoComplete="off" {...bind} />
      <button
        type="button"
        className="stepper__btn"
        aria-label={`More ${label}`}
        disabled={value >= max}
        onClick={() => onChange(value + 1)}
      >
        <Plus size={12} strokeWidth={1.75} aria-hidden />
      </button>
    </div>
  );
}
