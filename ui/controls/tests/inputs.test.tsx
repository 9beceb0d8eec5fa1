import { afterEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { useState, type ReactElement } from 'react';
import {
  AngleInput,
  LengthInput,
  LinesInput,
  NumberInput,
  OptionalLengthInput,
  OptionalNumberInput,
  SpeedInput,
  Stepper,
  TextInput,
} from '../inputs.tsx';

afterEach(cleanup);

function enter(input: HTMLElement, text: string, key?: string) {
  act(() => input.focus());
  fireEvent.change(input, { target: { value: text } });
  if (key) fireEvent.keyDown(input, { key });
  else act(() => input.blur());
}

/** The control under a parent that keeps the committed value, as a form would. */
function Held<T>({ initial, make }: { initial: T; make: (v: T, set: (v: T) => void) => ReactElement }) {
  const [value, setValue] = useState(initial);
  return make(value, setValue);
}

describe('LengthInput in inches', () => {
  function setup() {
    const onChange = vi.fn();
    const onEnter = vi.fn();
    render(
      <Held
        initial={12.7}
        make={(mm, set) => (
          <LengthInput
            mm={mm}
            units="in"
            ariaLabel="Width"
            onEnter={onEnter}
            onChange={(v) => {
              onChange(v);
              set(v);
            }}
          />
        )}
      />,
    );
    return { input: screen.getByLabelText('Width') as HTMLInputElement, onChange, onEnter };
  }

  it('shows 12.7 mm as 0.5 and commits fractions and mm suffixes in mm', () => {
    const { input, onChange } = setup();
    expect(input.value).toBe('0.5');
    expect(input.parentElement!.querySelector('.unit-input__unit')!.textContent).toBe('in');
    enter(input, '3/8');
    expect(onChange.mock.lastCall![0]).toBeCloseTo(9.525, 9);
    expect(input.value).toBe('0.375');
    enter(input, '10mm');
    expect(onChange).toHaveBeenLastCalledWith(10);
  });

  it('marks a refused entry bad, brings the old value back, and keeps the mark until an accepted commit', () => {
    const { input, onChange, onEnter } = setup();
    const frame = input.parentElement!;
    enter(input, 'abc', 'Enter');
    expect(onChange).not.toHaveBeenCalled();
    expect(onEnter).not.toHaveBeenCalled();
    expect(input.value).toBe('0.5');
    expect(input.getAttribute('aria-invalid')).toBe('true');
    expect(frame.classList.contains('unit-input--bad')).toBe(true);
    // Escape neither commits nor clears the mark.
    enter(input, '2', 'Escape');
    expect(onChange).not.toHaveBeenCalled();
    expect(input.value).toBe('0.5');
    expect(frame.classList.contains('unit-input--bad')).toBe(true);
    enter(input, '1', 'Enter');
    expect(onChange).toHaveBeenLastCalledWith(25.4);
    expect(onEnter).toHaveBeenCalledOnce();
    expect(input.getAttribute('aria-invalid')).toBe('false');
    expect(frame.classList.contains('unit-input--bad')).toBe(false);
  });

  it('keeps typed keys from window listeners', () => {
    const { input } = setup();
    const heard = vi.fn();
    window.addEventListener('keydown', heard);
    act(() => input.focus());
    fireEvent.keyDown(input, { key: 'Delete' });
    fireEvent.keyDown(input, { key: 'Enter' });
    window.removeEventListener('keydown', heard);
    expect(heard).not.toHaveBeenCalled();
  });
});

type Row = [string, ReactElement, string, number | null | 'refused'];
const sink = vi.fn();
const rows: Row[] = [
  ['LengthInput 0', <LengthInput mm={5} units="mm" onChange={sink} />, '0', 'refused'],
  ['LengthInput -1', <LengthInput mm={5} units="mm" onChange={sink} />, '-1', 'refused'],
  ['LengthInput empty', <LengthInput mm={5} units="mm" onChange={sink} />, '', 'refused'],
  ['LengthInput allowZero 0', <LengthInput mm={5} units="mm" allowZero onChange={sink} />, '0', 0],
  ['LengthInput allowZero -1', <LengthInput mm={5} units="mm" allowZero onChange={sink} />, '-1', 'refused'],
  ['LengthInput min 2, 2', <LengthInput mm={5} units="mm" min={2} onChange={sink} />, '2', 'refused'],
  ['OptionalLengthInput empty', <OptionalLengthInput mm={5} units="mm" onChange={sink} />, ' ', null],
  ['OptionalLengthInput 1in', <OptionalLengthInput mm={5} units="mm" onChange={sink} />, '1in', 25.4],
  ['OptionalLengthInput 0', <OptionalLengthInput mm={5} units="mm" onChange={sink} />, '0', 'refused'],
  ['SpeedInput in', <SpeedInput mmMin={2540} units="in" onChange={sink} />, '10 in/min', 254],
  ['SpeedInput 0', <SpeedInput mmMin={2540} units="mm" onChange={sink} />, '0', 'refused'],
  ['SpeedInput empty', <SpeedInput mmMin={2540} units="mm" onChange={sink} />, '', 'refused'],
  ['SpeedInput optional empty', <SpeedInput mmMin={2540} units="mm" optional onChange={sink} />, '', null],
  ['OptionalNumberInput 2.5', <OptionalNumberInput value={1} onChange={sink} />, '2.5', 2.5],
  ['OptionalNumberInput empty', <OptionalNumberInput value={1} onChange={sink} />, '', null],
  ['OptionalNumberInput 0', <OptionalNumberInput value={1} onChange={sink} />, '0', 'refused'],
  ['OptionalNumberInput 0x10', <OptionalNumberInput value={1} onChange={sink} />, '0x10', 'refused'],
  ['NumberInput -3', <NumberInput value={1} onChange={sink} />, '-3', -3],
  ['NumberInput empty', <NumberInput value={1} onChange={sink} />, '', 'refused'],
  ['NumberInput words', <NumberInput value={1} onChange={sink} />, 'ten', 'refused'],
  ['NumberInput at min', <NumberInput value={1} min={0} max={10} onChange={sink} />, '0', 0],
  ['NumberInput at max', <NumberInput value={1} min={0} max={10} onChange={sink} />, '10', 10],
  ['NumberInput over max', <NumberInput value={1} min={0} max={10} onChange={sink} />, '10.01', 'refused'],
  ['NumberInput integer 2.5', <NumberInput value={1} integer onChange={sink} />, '2.5', 'refused'],
  ['NumberInput integer 7', <NumberInput value={1} integer onChange={sink} />, '7', 7],
  ['AngleInput 45°', <AngleInput deg={0} onChange={sink} />, '45°', 45],
  ['AngleInput -3', <AngleInput deg={0} onChange={sink} />, '-3', -3],
  ['AngleInput words', <AngleInput deg={0} onChange={sink} />, 'north', 'refused'],
];

describe('the numeric inputs accept and refuse', () => {
  it.each(rows)('%s', (_, element, text, expected) => {
    sink.mockClear();
    const { container } = render(element);
    const input = container.querySelector('input')!;
    const before = input.value;
    enter(input, text);
    if (expected === 'refused') {
      expect(sink).not.toHaveBeenCalled();
      expect(input.getAttribute('aria-invalid')).toBe('true');
      expect(input.value).toBe(before);
    } else {
      expect(sink).toHaveBeenCalledExactlyOnceWith(expected);
      expect(input.getAttribute('aria-invalid')).toBe('false');
    }
  });
});

describe('AngleInput', () => {
  it('shows "Mixed" for null, ignores an empty entry and clears the bad mark with it', () => {
    const onChange = vi.fn();
    const { container, rerender } = render(<AngleInput deg={null} onChange={onChange} />);
    const input = container.querySelector('input')!;
    expect(input.placeholder).toBe('Mixed');
    enter(input, 'x');
    expect(input.getAttribute('aria-invalid')).toBe('true');
    enter(input, '  ');
    expect(onChange).not.toHaveBeenCalled();
    expect(input.getAttribute('aria-invalid')).toBe('false');
    rerender(<AngleInput deg={null} onChange={onChange} disabled />);
    expect(input.placeholder).toBe('');
  });
});

describe('Stepper with min 1', () => {
  it.each(['0', '1.5', '1000', '5'])('drops %s without a mark and calls nothing (value 5)', (text) => {
    const onChange = vi.fn();
    render(<Stepper value={5} min={1} onChange={onChange} label="Copies" />);
    const input = screen.getByRole('textbox', { name: 'Copies' }) as HTMLInputElement;
    enter(input, text);
    expect(onChange).not.toHaveBeenCalled();
    expect(input.value).toBe('5');
    expect(input.hasAttribute('aria-invalid')).toBe(false);
  });

  it('commits a new whole number, and its buttons step within the bounds', () => {
    const onChange = vi.fn();
    const { rerender } = render(<Stepper value={1} min={1} max={3} onChange={onChange} label="Copies" />);
    enter(screen.getByRole('textbox', { name: 'Copies' }), '3');
    expect(onChange).toHaveBeenLastCalledWith(3);
    const fewer = screen.getByRole('button', { name: 'Fewer Copies' }) as HTMLButtonElement;
    expect(fewer.disabled).toBe(true);
    fireEvent.click(screen.getByRole('button', { name: 'More Copies' }));
    expect(onChange).toHaveBeenLastCalledWith(2);
    rerender(<Stepper value={3} min={1} max={3} onChange={onChange} label="Copies" />);
    expect((screen.getByRole('button', { name: 'More Copies' }) as HTMLButtonElement).disabled).toBe(true);
    expect(fewer.disabled).toBe(false);
  });
});

describe('text inputs', () => {
  it('TextInput with commitOnBlur calls onChange once on leaving; without it on every keystroke', () => {
    const late = vi.fn();
    const live = vi.fn();
    render(
      <>
        <TextInput value="a" onChange={late} commitOnBlur ariaLabel="late" />
        <TextInput value="a" onChange={live} ariaLabel="live" />
      </>,
    );
    const lateInput = screen.getByLabelText('late');
    act(() => lateInput.focus());
    fireEvent.change(lateInput, { target: { value: 'ab' } });
    fireEvent.change(lateInput, { target: { value: 'abc' } });
    expect(late).not.toHaveBeenCalled();
    act(() => lateInput.blur());
    expect(late).toHaveBeenCalledExactlyOnceWith('abc');
    fireEvent.change(screen.getByLabelText('live'), { target: { value: 'ab' } });
    expect(live).toHaveBeenCalledWith('ab');
  });

  it('LinesInput reports trimmed lines while typing and shows the committed lines after leaving', () => {
    render(<Held initial={['G0']} make={(lines, set) => <LinesInput lines={lines} onChange={set} ariaLabel="Header" />} />);
    const area = screen.getByLabelText('Header') as HTMLTextAreaElement;
    act(() => area.focus());
    fireEvent.change(area, { target: { value: 'G0\n\n  G21  \n' } });
    expect(area.value).toBe('G0\n\n  G21  \n');
    act(() => area.blur());
    expect(area.value).toBe('G0\nG21');
  });
});
