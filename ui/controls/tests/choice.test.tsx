import { afterEach, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { SegmentedControl, Switch, optionRuns } from '../choice.tsx';
import { Button, ProgressBar } from '../buttons.tsx';
import { Field } from '../field.tsx';
import { joinClasses, splitLines } from '../text.ts';
import { Save } from 'lucide-react';

afterEach(cleanup);

describe('choices', () => {
  it('cuts options into runs of one group, a group met again apart making a second run', () => {
    const runs = optionRuns([
      { value: 'a', label: 'A', group: 'Steel' },
      { value: 'b', label: 'B', group: 'Steel' },
      { value: 'c', label: 'C' },
      { value: 'd', label: 'D', group: 'Steel' },
    ]);
    expect(runs.map((r) => [r.group, r.options.map((o) => o.value).join('')])).toEqual([
      ['Steel', 'ab'],
      [undefined, 'c'],
      ['Steel', 'd'],
    ]);
  });

  it('SegmentedControl reports a new choice and nothing when the chosen item is pressed again', () => {
    const onChange = vi.fn();
    const options = [
      { value: 'in', label: 'in' },
      { value: 'mm', label: 'mm' },
    ];
    render(<SegmentedControl value="mm" options={options} onChange={onChange} ariaLabel="Units" />);
    fireEvent.click(screen.getByRole('radio', { name: 'mm' }));
    expect(onChange).not.toHaveBeenCalled();
    fireEvent.click(screen.getByRole('radio', { name: 'in' }));
    expect(onChange).toHaveBeenCalledExactlyOnceWith('in');
  });

  it('Switch toggles from a click on its label', () => {
    const onChange = vi.fn();
    render(<Switch checked={false} onChange={onChange} label="Advanced" />);
    fireEvent.click(screen.getByText('Advanced'));
    expect(onChange).toHaveBeenCalledExactlyOnceWith(true);
    expect(screen.getByRole('switch', { name: 'Advanced' })).toBeTruthy();
  });
});

describe('buttons and frames', () => {
  it('a busy Button is disabled and draws a spinner in place of its icon, keeping its label', () => {
    const onClick = vi.fn();
    const { container, rerender } = render(<Button icon={Save} onClick={onClick}>Save</Button>);
    expect(container.querySelector('svg')).not.toBeNull();
    rerender(<Button icon={Save} onClick={onClick} busy>Save</Button>);
    const button = screen.getByRole('button', { name: 'Save' }) as HTMLButtonElement;
    fireEvent.click(button);
    expect(onClick).not.toHaveBeenCalled();
    expect(button.disabled).toBe(true);
    expect(button.type).toBe('button');
    expect(button.className).toBe('btn btn--secondary btn--md btn--busy');
    expect(container.querySelector('svg')).toBeNull();
    expect(container.querySelector('.spinner')).not.toBeNull();
  });

  it.each([
    [0.426, '43', '42.6%'],
    [1.7, '170', '100%'],
    [-0.2, '-20', '0%'],
  ])('ProgressBar of %d reads %s and draws %s', (value, now, width) => {
    render(<ProgressBar value={value} />);
    const bar = screen.getByRole('progressbar');
    expect(bar.getAttribute('aria-valuenow')).toBe(now);
    expect((bar.firstChild as HTMLElement).style.width).toBe(width);
  });

  it('Field hides its hint while an error shows', () => {
    const { container, rerender } = render(<Field label="Name" hint="Shown on the sheet"><input /></Field>);
    expect(container.querySelector('.field__hint')?.textContent).toBe('Shown on the sheet');
    rerender(<Field label="Name" hint="Shown on the sheet" error="Needed"><input /></Field>);
    expect(container.querySelector('.field__hint')).toBeNull();
    expect(container.querySelector('.field--error .field__error')?.textContent).toBe('Needed');
  });

  it('splitLines and joinClasses', () => {
    expect(splitLines(' a \r\n\r\nb\n  \n')).toEqual(['a', 'b']);
    expect(joinClasses('a', undefined, false, '', 'b')).toBe('a b');
  });
});
