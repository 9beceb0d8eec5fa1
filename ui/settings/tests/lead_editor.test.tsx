import { afterEach, describe, expect, it } from 'vitest';
import { useState } from 'react';
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { LeadEditor, type LeadDraft } from '../lead_editor';

afterEach(cleanup);

function Held({ start, fallback }: { start: LeadDraft | null; fallback?: LeadDraft }) {
  const [lead, setLead] = useState(start);
  return (
    <>
      <LeadEditor label="Lead-Out" lead={lead} fallback={fallback} units="mm" onChange={setLead} />
      <output>{JSON.stringify(lead)}</output>
    </>
  );
}

const shown = () => JSON.parse(screen.getByRole('status').textContent!);

describe('lead editor', () => {
  it('keeps a line length across a switch to an arc and back', () => {
    render(<Held start={{ kind: 'Line', length_mm: null, radius_mm: null }} />);
    expect(screen.queryByRole('radio', { name: 'None' })).toBeNull();
    const length = screen.getByRole('textbox', { name: 'lead-out length' });
    act(() => length.focus());
    fireEvent.change(length, { target: { value: '4' } });
    act(() => length.blur());
    fireEvent.click(screen.getByRole('radio', { name: 'Arc' }));
    expect(screen.getByText('Lead-Out Radius')).toBeTruthy();
    expect(shown()).toEqual({ kind: 'Arc', length_mm: 4, radius_mm: null });
    fireEvent.click(screen.getByRole('radio', { name: 'Line' }));
    expect((screen.getByRole('textbox', { name: 'lead-out length' }) as HTMLInputElement).value).toBe('4');
  });

  it('offers None only with a fallback, which a chosen shape starts from', () => {
    const fallback: LeadDraft = { kind: 'Line', length_mm: 3, radius_mm: 1.5 };
    render(<Held start={null} fallback={fallback} />);
    expect(screen.getByRole('radio', { name: 'None' }).getAttribute('aria-checked')).toBe('true');
    expect(screen.queryByRole('textbox')).toBeNull();
    fireEvent.click(screen.getByRole('radio', { name: 'Arc' }));
    expect(shown()).toEqual({ kind: 'Arc', length_mm: 3, radius_mm: 1.5 });
    fireEvent.click(screen.getByRole('radio', { name: 'None' }));
    expect(shown()).toBeNull();
  });
});
