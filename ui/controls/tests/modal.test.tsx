import { afterEach, describe, expect, it } from 'vitest';
import { useState } from 'react';
import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { Button, IconButton, TooltipProvider } from '../buttons';
import { Modal } from '../modal';
import { Settings } from 'lucide-react';

afterEach(cleanup);

function Opener() {
  const [open, setOpen] = useState(false);
  return (
    <TooltipProvider>
      <IconButton icon={Settings} label="Settings" onClick={() => setOpen(true)} />
      <Modal open={open} onClose={() => setOpen(false)} title="Settings" footer={<Button onClick={() => setOpen(false)}>Done</Button>} />
    </TooltipProvider>
  );
}

describe('the dialog frame', () => {
  it("gives the focus back to its opener as it closes, without leaving the opener's tip shown", async () => {
    render(<Opener />);
    const opener = screen.getByRole('button', { name: 'Settings' });
    // A click as a mouse makes it: the press focuses the button.
    const press = async () => {
      fireEvent.pointerDown(opener);
      act(() => opener.focus());
      fireEvent.pointerUp(document);
      fireEvent.click(opener);
      await screen.findByRole('dialog', { name: 'Settings' });
    };
    const closes: [string, () => void][] = [
      ['Done', () => fireEvent.click(screen.getByRole('button', { name: 'Done' }))],
      ['Escape', () => fireEvent.keyDown(document.activeElement!, { key: 'Escape' })],
    ];
    for (const [name, close] of closes) {
      await press();
      await act(async () => close());
      expect(screen.queryByRole('dialog'), name).toBeNull();
      // The frame gives the focus back once it has gone.
      await waitFor(() => expect(document.activeElement, name).toBe(opener));
      expect(screen.queryByRole('tooltip'), name).toBeNull();
    }
    // A focus the user moves there still shows the tip.
    act(() => opener.blur());
    act(() => opener.focus());
    expect(await screen.findByRole('tooltip')).toBeTruthy();
  });
});
