// Choice controls: the drop-down select, segmented choices and the switch.
import { useId, type CSSProperties, type ReactNode } from 'react';
import * as RadixSelect from '@radix-ui/react-select';
import * as ToggleGroup from '@radix-ui/react-toggle-group';
import * as RadixSwitch from '@radix-ui/react-switch';
import { Check, ChevronsUpDown } from 'lucide-react';
import { iconStroke } from './buttons.tsx';
import { joinClasses } from './text.ts';

export interface SelectOption {
  value: string;
  label: ReactNode;
  display?: ReactNode;
  badge?: ReactNode;
  hint?: ReactNode;
  disabled?: boolean;
  group?: string;
}

/** Runs of consecutive options with the same group; a group met twice apart makes two runs. */
export function optionRuns(options: SelectOption[]): { group?: string; options: SelectOption[] }[] {
  const runs: { group?: string; options: SelectOption[] }[] = [];
  for (const option of options) {
    const last = runs.at(-1);
    if (last && last.group === option.group) last.options.push(option);
    else runs.push({ group: option.group, options: [option] });
  }
  return runs;
}

export interface SelectProps {
  value: string | null;
  options: SelectOption[];
  onChange: (value: string) => void;
  placeholder?: ReactNode;
  disabled?: boolean;
  ariaLabel?: string;
  className?: string;
  /** Called as the menu closes; returning true keeps the focus off the select. */
  onClosed?: () => boolean | void;
  id?: string;
}

const menuStyle = {
  '--select-width': 'var(--radix-select-trigger-width)',
  maxHeight: 'min(400px, var(--radix-select-content-available-height))',
} as CSSProperties;

function SelectItem({ option }: { option: SelectOption }) {
  return (
    <RadixSelect.Item
      className="select-menu__item"
      value={option.value}
      disabled={option.disabled}
      textValue={typeof option.label === 'string' ? option.label : undefined}
    >
      <span className="select-menu__check">
        <RadixSelect.ItemIndicator>
          <Check size={14} strokeWidth={iconStroke} aria-hidden />
        </RadixSelect.ItemIndicator>
      </span>
      <span className="select-menu__text">
        <RadixSelect.ItemText>{option.label}</RadixSelect.ItemText>
        {option.hint != null && <span className="select-menu__hint">{option.hint}</span>}
      </span>
      {option.badge}
    </RadixSelect.Item>
  );
}

export function Select({ value, options, onChange, placeholder, disabled, ariaLabel, className, onClosed, id }: SelectProps) {
  const chosen = options.find((o) => o.value === value);
  return (
    <RadixSelect.Root value={chosen ? chosen.value : ''} onValueChange={onChange} disabled={disabled}>
      <RadixSelect.Trigger className={joinClasses('select', className)} aria-label={ariaLabel} id={id}>
        <span className="select__value">
          <RadixSelect.Value placeholder={<span className="select__label">{placeholder}</span>}>
            {chosen && (chosen.display ?? chosen.label)}
          </RadixSelect.Value>
          {chosen?.badge}
        </span>
        <RadixSelect.Icon className="select__icon">
          <ChevronsUpDown size={13} strokeWidth={iconStroke} aria-hidden />
        </RadixSelect.Icon>
      </RadixSelect.Trigger>
      <RadixSelect.Portal>
        <RadixSelect.Content
          className="select-menu"
          position="popper"
          sideOffset={4}
          style={menuStyle}
          onCloseAutoFocus={(event) => {
            if (onClosed?.() === true) event.preventDefault();
          }}
        >
          <RadixSelect.Viewport className="select-menu__viewport">
            {optionRuns(options).map((run, i) =>
              run.group === undefined ? (
                run.options.map((o) => <SelectItem key={o.value} option={o} />)
              ) : (
                <RadixSelect.Group key={`${i}-${run.group}`}>
                  <RadixSelect.Label className="select-menu__group">{run.group}</RadixSelect.Label>
                  {run.options.map((o) => (
                    <SelectItem key={o.value} option={o} />
                  ))}
                </RadixSelect.Group>
              ),
            )}
          </RadixSelect.Viewport>
        </RadixSelect.Content>
      </RadixSelect.Portal>
    </RadixSelect.Root>
  );
}

export interface SegmentedOption {
  value: string;
  label: ReactNode;
  title?: string;
}

export interface SegmentedControlProps {
  value: string;
  options: SegmentedOption[];
  onChange: (value: string) => void;
  ariaLabel?: string;
  size?: 'md' | 'sm';
}

export function SegmentedControl({ value, options, onChange, ariaLabel, size = 'md' }: SegmentedControlProps) {
  return (
    <ToggleGroup.Root
      type="single"
      className={joinClasses('segmented', size === 'sm' && 'segmented--sm')}
      aria-label={ariaLabel}
      value={value}
      // Pressing the chosen item again would empty the choice: one item always stays chosen.
      onValueChange={(next) => {
        if (next && next !== value) onChange(next);
      }}
    >
      {options.map((o) => (
        <ToggleGroup.Item key={o.value} className="segmented__item" value={o.value} title={o.title}>
          {o.label}
        </ToggleGroup.Item>
      ))}
    </ToggleGroup.Root>
  );
}

export interface SwitchProps {
  checked: boolean;
  onChange: (checked: boolean) => void;
  label: ReactNode;
  disabled?: boolean;
}

export function Switch({ checked, onChange, label, disabled }: SwitchProps) {
  const id = useId();
  return (
    <div className="switch-row">
      <RadixSwitch.Root className="switch" id={id} checked={checked} onCheckedChange={onChange} disabled={disabled}>
        <RadixSwitch.Thumb className="switch__thumb" />
      </RadixSwitch.Root>
      <label htmlFor={id}>{label}</label>
    </div>
  );
}
