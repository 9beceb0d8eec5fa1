import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { StrictMode } from 'react';
import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { initialAppState, useAppStore } from '../../app/app_store';
import { freshServices } from '../../app/tests/boot_fixtures';
import type { FakeApi } from '../../app/tests/fake_api';
import { TooltipProvider } from '../../controls/buttons';
import { useDialogQueue } from '../../job/dialog_queue';
import { useToastStore } from '../../job/toast_store';
import { answerNext } from '../../job/tests/fixtures';
import { resetSettingsPages } from '../pages';
import { SettingsScreen } from '../settings_screen';
import { plasmaMachine } from './helpers';

let fake: FakeApi;
beforeEach(() => {
  fake = freshServices();
  useAppStore.setState({ ...initialAppState(), status: 'ready', admin: true, machine: plasmaMachine(), dataDir: '/home/shop/.torvane' });
  useAppStore.getState().openSettings('security');
  useDialogQueue.setState({ queue: [] });
  useToastStore.setState({ toasts: [] });
  Element.prototype.scrollIntoView = vi.fn();
});
afterEach(() => {
  cleanup();
  resetSettingsPages();
});

async function mount(hasPin = false) {
  useAppStore.setState({ hasPin });
  render(
    <StrictMode>
      <TooltipProvider>
        <SettingsScreen />
      </TooltipProvider>
    </StrictMode>,
  );
  await screen.findByRole('heading', { name: 'Security' });
}

const field = (label: string) => screen.getByLabelText(label) as HTMLInputElement;
const type = (label: string, text: string) => fireEvent.change(field(label), { target: { value: text } });
const button = (name: string) => screen.getByRole('button', { name }) as HTMLButtonElement;
const formError = () => document.querySelector('.field__error')?.textContent ?? null;
const toasts = () => useToastStore.getState().toasts.map((t) => t.title);

describe('turning the PIN on', () => {
  it('keeps only digits, at most eight, in password inputs', async () => {
    await mount();
    const pin = field('New PIN (4 to 8 Digits)');
    expect([pin.type, pin.maxLength, pin.className]).toEqual(['password', 8, 'input pin-input']);
    type('New PIN (4 to 8 Digits)', '12ab34');
    expect(pin.value).toBe('1234');
    type('New PIN (4 to 8 Digits)', '123456789');
    expect(pin.value).toBe('12345678');
  });

  it.each([
    ['123', '123', 'Use 4 to 8 digits for the PIN.'],
    ['1234', '12345', "The two PINs don't match."],
  ])('refuses %s and %s without a call', async (pin, again, message) => {
    await mount();
    expect(button('Turn On PIN').disabled).toBe(true);
    type('New PIN (4 to 8 Digits)', pin);
    type('New PIN Again', again);
    fireEvent.click(button('Turn On PIN'));
    expect(formError()).toBe(message);
    expect(fake.callsOf('set_pin')).toEqual([]);
    // Typing again clears the error.
    type('New PIN Again', '9');
    expect(formError()).toBeNull();
  });

  it('turns the PIN on; the change form, Admin Mode and Lock show', async () => {
    await mount();
    type('New PIN (4 to 8 Digits)', '2468');
    type('New PIN Again', '2468');
    fireEvent.keyDown(field('New PIN Again'), { key: 'Enter' });
    await screen.findByLabelText('Current PIN');
    expect(fake.callsOf('set_pin')).toEqual([{ pin: '2468' }]);
    expect([useAppStore.getState().hasPin, useAppStore.getState().admin]).toEqual([true, true]);
    expect(screen.getByText('Admin Mode')).toBeTruthy();
    expect(button('Lock')).toBeTruthy();
    expect(button('Lock Now')).toBeTruthy();
    expect(toasts()).toEqual(['PIN Turned On']);
    expect(screen.getByText(/Forgot the PIN\?/)).toBeTruthy();
  });

  it('shows the native refusal as the form error', async () => {
    fake.fail('set_pin', { kind: 'invalid', message: 'An admin PIN is already set. Change it in Settings > Security.' });
    await mount();
    type('New PIN (4 to 8 Digits)', '2468');
    type('New PIN Again', '2468');
    fireEvent.click(button('Turn On PIN'));
    await waitFor(() => expect(formError()).toBe('An admin PIN is already set. Change it in Settings > Security.'));
    expect(useAppStore.getState().hasPin).toBe(false);
  });
});

describe('changing and turning off the PIN', () => {
  it('checks the new PIN before calling, and keeps every field when the current PIN is wrong', async () => {
    await mount(true);
    type('Current PIN', '1111');
    type('New PIN (4 to 8 Digits)', '22');
    fireEvent.click(button('Change PIN'));
    expect(formError()).toBe('Use 4 to 8 digits for the new PIN.');
    type('New PIN (4 to 8 Digits)', '2222');
    type('New PIN Again', '3333');
    fireEvent.click(button('Change PIN'));
    expect(formError()).toBe("The new PINs don't match.");
    expect(fake.callsOf('change_pin')).toEqual([]);

    fake.fail('change_pin', { kind: 'invalid', message: 'The current PIN is wrong.' });
    type('New PIN Again', '2222');
    fireEvent.click(button('Change PIN'));
    await waitFor(() => expect(formError()).toBe('The current PIN is wrong.'));
    expect(fake.callsOf('change_pin')).toEqual([{ current: '1111', new: '2222' }]);
    expect(['Current PIN', 'New PIN (4 to 8 Digits)', 'New PIN Again'].map((l) => field(l).value)).toEqual(['1111', '2222', '2222']);

    fake.answer('change_pin', null);
    fireEvent.click(button('Change PIN'));
    await waitFor(() => expect(field('Current PIN').value).toBe(''));
    expect([field('New PIN (4 to 8 Digits)').value, field('New PIN Again').value]).toEqual(['', '']);
    expect(toasts()).toEqual(['PIN Changed']);
  });

  it('turns off only after the current PIN and a confirm; Cancel changes nothing', async () => {
    await mount(true);
    expect(button('Turn Off PIN').disabled).toBe(true);
    type('Current PIN', '1111');
    expect(button('Turn Off PIN').disabled).toBe(false);

    fireEvent.click(button('Turn Off PIN'));
    const asked = await answerNext('confirm', false);
    expect(asked).toMatchObject({ title: 'Turn off the admin PIN?', confirm: 'Turn Off PIN', cancel: 'Cancel', danger: true });
    await waitFor(() => expect(button('Turn Off PIN').disabled).toBe(false));
    expect(fake.callsOf('remove_pin')).toEqual([]);
    expect(field('Current PIN').value).toBe('1111');

    fake.fail('remove_pin', { kind: 'invalid', message: 'The current PIN is wrong.' });
    fireEvent.click(button('Turn Off PIN'));
    await answerNext('confirm', true);
    await waitFor(() => expect(formError()).toBe('The current PIN is wrong.'));
    expect(useAppStore.getState().hasPin).toBe(true);

    fake.answer('remove_pin', null);
    fireEvent.click(button('Turn Off PIN'));
    await answerNext('confirm', true);
    await screen.findByRole('button', { name: 'Turn On PIN' });
    expect(fake.callsOf('remove_pin')).toEqual([{ current: '1111' }, { current: '1111' }]);
    expect([useAppStore.getState().hasPin, useAppStore.getState().admin]).toEqual([false, true]);
    expect(field('New PIN (4 to 8 Digits)').value).toBe('');
    expect(toasts()).toEqual(['PIN Turned Off']);
  });

  it('Lock Now locks at once and closes the settings', async () => {
    await mount(true);
    fireEvent.click(button('Lock Now'));
    await waitFor(() => expect(useAppStore.getState().screen).not.toBe('settings'));
    expect(fake.callsOf('lock')).toHaveLength(1);
    expect(useAppStore.getState().admin).toBe(false);
  });
});

describe('the data folder', () => {
  it('shows the folder and copies the diagnostics', async () => {
    fake.answer('diagnostics', 'Torvane 1.0\nlog lines');
    const writeText = vi.fn(async () => {});
    Object.defineProperty(navigator, 'clipboard', { value: { writeText }, configurable: true });
    await mount();
    expect(document.querySelector('.path-box')!.textContent).toBe('/home/shop/.torvane');
    fireEvent.click(button('Copy Diagnostics'));
    await waitFor(() => expect(toasts()).toEqual(['Diagnostics Copied']));
    expect(writeText).toHaveBeenCalledWith('Torvane 1.0\nlog lines');
  });
});

describe('the general page', () => {
  it('stores the stock warning at once as 0 or 1', async () => {
    useAppStore.getState().openSettings('general');
    await act(async () => {});
    render(<SettingsScreen />);
    const toggle = await screen.findByRole('switch', { name: 'Warn When Not Cut From Stock' });
    expect(toggle.getAttribute('aria-checked')).toBe('true');
    fireEvent.click(toggle);
    expect(useAppStore.getState().stockWarning).toBe(false);
    expect(toggle.getAttribute('aria-checked')).toBe('false');
  });
});

describe('leaving the costs page', () => {
  it('drops an edited rate without asking and fetches the rates again on return', async () => {
    const rates = { schema: 1, currency: 'USD', machine_per_hour: 120, setup_fee: 25, markup_percent: 15, materials: [] };
    fake.answer('get_costs', { rates, problem: null });
    useAppStore.getState().openSettings('costs');
    render(<SettingsScreen />);
    const markup = (await screen.findByRole('textbox', { name: 'Markup' })) as HTMLInputElement;
    act(() => markup.focus());
    fireEvent.change(markup, { target: { value: '40' } });
    act(() => markup.blur());
    fireEvent.click(screen.getByRole('button', { name: 'General' }));
    await screen.findByRole('switch', { name: 'Warn When Not Cut From Stock' });
    expect(useDialogQueue.getState().queue).toEqual([]);
    fireEvent.click(screen.getByRole('button', { name: 'Costs' }));
    expect(((await screen.findByRole('textbox', { name: 'Markup' })) as HTMLInputElement).value).toBe('15');
    expect(fake.callsOf('get_costs')).toHaveLength(2);
  });
});
