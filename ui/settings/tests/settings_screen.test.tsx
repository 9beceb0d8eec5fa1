import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { StrictMode } from 'react';
import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { initialAppState, useAppStore } from '../../app/app_store';
import { freshServices } from '../../app/tests/boot_fixtures';
import type { FakeApi } from '../../app/tests/fake_api';
import { TooltipProvider } from '../../controls/buttons';
import { useDialogQueue } from '../../job/dialog_queue';
import { installFakeClock, type FakeClock } from '../../job/tests/fake_clock';
import { answerNext } from '../../job/tests/fixtures';
import { resetSettingsPages, settingsPages } from '../pages';
import { lockedNotice, SettingsScreen } from '../settings_screen';
import { pageSave, plasmaMachine, StandInMachinePage, typeInto } from './helpers';

let fake: FakeApi;
let fc: FakeClock;
beforeEach(() => {
  fake = freshServices();
  useAppStore.setState({ ...initialAppState(), status: 'ready', admin: true, machine: plasmaMachine() });
  useAppStore.getState().openSettings('machine');
  useDialogQueue.setState({ queue: [] });
  settingsPages.machine = StandInMachinePage;
  Object.assign(pageSave, { ok: true, calls: 0 });
  fc = installFakeClock();
  Element.prototype.scrollIntoView = vi.fn();
});
afterEach(() => {
  cleanup();
  fc.restore();
  resetSettingsPages();
});

function mount() {
  render(
    <StrictMode>
      <TooltipProvider>
        <SettingsScreen />
      </TooltipProvider>
    </StrictMode>,
  );
}

const app = () => useAppStore.getState();
const nav = () => within(screen.getByRole('navigation', { name: 'Settings sections' }));
const button = (name: string) => screen.queryByRole('button', { name });
const search = (text: string) => fireEvent.change(screen.getByRole('textbox', { name: 'Search settings' }), { target: { value: text } });
const results = () => [...document.querySelectorAll('.settings__found')].map((b) => b.textContent);
const found = () => [...document.querySelectorAll('.setting--found')];

/** Lets the leave guard's answer run to its end. */
const settle = () => act(async () => {
  for (let i = 0; i < 10; i++) await Promise.resolve();
});

/** Lets the navigation reach its wait for frames, then draws two. */
async function drawTwoFrames() {
  for (let frame = 1; frame <= 2; frame++) {
    for (let i = 0; i < 50 && fc.pendingFrames() === 0; i++) await act(async () => {});
    act(() => fc.frame(frame * 16));
  }
  await act(async () => {});
}

describe('settings frame', () => {
  it('lists the five tabs, marks the open one and switches; Advanced only on machine and presets', async () => {
    // The costs page opens on the saved rates.
    fake.answer('get_costs', { rates: { schema: 1, currency: 'USD', machine_per_hour: 0, setup_fee: 0, markup_percent: 0, materials: [] }, problem: null });
    mount();
    expect(nav().getAllByRole('button').map((b) => b.textContent)).toEqual(['Machine', 'Presets', 'Costs', 'General', 'Security']);
    expect(nav().getByRole('button', { name: 'Machine' }).getAttribute('aria-current')).toBe('page');
    expect(screen.getByRole('switch', { name: 'Advanced' })).toBeTruthy();
    for (const [tab, advanced] of [
      ['Presets', true],
      ['Costs', false],
      ['General', false],
      ['Security', false],
    ] as const) {
      await act(async () => fireEvent.click(nav().getByRole('button', { name: tab })));
      expect(nav().getByRole('button', { name: tab }).classList.contains('settings__tab--active')).toBe(true);
      // The pages come in chunks of their own; the presets page has no heading of its own without a preset.
      if (tab === 'Presets') expect(await screen.findByText('No presets yet.')).toBeTruthy();
      else expect(await screen.findByRole('heading', { level: 1, name: tab })).toBeTruthy();
      expect(screen.queryByRole('switch', { name: 'Advanced' }) !== null).toBe(advanced);
    }
  });

  it('shows Lock and Admin Mode only with a PIN; Lock locks and closes; locked, the page area shows the notice', async () => {
    mount();
    expect(button('Lock')).toBeNull();
    expect(screen.queryByText('Admin Mode')).toBeNull();
    act(() => useAppStore.setState({ hasPin: true }));
    expect(screen.getByText('Admin Mode')).toBeTruthy();
    await act(async () => fireEvent.click(button('Lock')!));
    expect(fake.callsOf('lock')).toEqual([{}]);
    expect([app().admin, app().screen]).toEqual([false, 'start']);

    cleanup();
    app().openSettings();
    mount();
    expect(screen.getByRole('status').textContent).toBe(lockedNotice);
    expect(screen.queryByRole('heading', { name: 'Machine', level: 1 })).toBeNull();
  });

  it('Done returns to the screen settings came from', async () => {
    useAppStore.setState({ screen: 'workspace' });
    app().openSettings();
    mount();
    await act(async () => fireEvent.click(button('Done')!));
    expect(app().screen).toBe('workspace');
  });
});

describe('settings search', () => {
  it('lists results with their tab and group; spaces show the tabs; nothing found says so', () => {
    mount();
    search('feed');
    expect(results()).toEqual([
      'Corner FeedMachine, Corner Slowdown',
      'Mark FeedMachine, Post Processor',
      'Feed RatePresets, Preset',
      'Slow Down at CornersMachine, Corner Slowdown',
    ]);
    search('   ');
    expect(nav().getAllByRole('button')).toHaveLength(5);
    expect(screen.queryByText('No settings match.')).toBeNull();
    search('nothing like it');
    expect(screen.getByText('No settings match.').classList.contains('settings__none')).toBe(true);
  });

  it('offers the plasma rows with no machine', () => {
    useAppStore.setState({ machine: null, settingsTab: 'costs' });
    mount();
    search('amps');
    expect(results()).toEqual(['AmpsPresets, Preset']);
  });

  it('picking Decimals with Advanced off turns it on, stays on the machine tab and highlights the field', async () => {
    mount();
    search('decimals');
    fireEvent.click(screen.getByRole('button', { name: /Decimals/ }));
    expect(results()).toEqual([]);
    await drawTwoFrames();
    expect([app().settingsTab, app().advanced]).toEqual(['machine', true]);
    const marked = found();
    expect(marked).toHaveLength(1);
    expect(marked[0].classList.contains('field')).toBe(true);
    expect(marked[0].querySelector('label')!.textContent).toBe('Decimals');
    act(() => fc.advance(1600));
    expect(found()).toEqual([]);
  });
});

describe('leave guard', () => {
  /** Opens the post form and changes Decimals, so the machine page has unsaved edits. */
  function editMachine() {
    act(() => useAppStore.getState().setAdvanced(true));
    typeInto('Decimals', '5');
  }

  it('asks before Done; Cancel keeps the tab, a failed save stays, Discard leaves', async () => {
    mount();
    editMachine();
    fireEvent.click(button('Done')!);
    expect(await answerNext('save-changes', 'cancel')).toEqual({ name: 'Plasma A' });
    await settle();
    expect([app().screen, app().settingsTab]).toEqual(['settings', 'machine']);

    pageSave.ok = false;
    fireEvent.click(button('Done')!);
    await answerNext('save-changes', 'save');
    await settle();
    expect([pageSave.calls, app().screen]).toEqual([1, 'settings']);

    fireEvent.click(button('Done')!);
    await answerNext('save-changes', 'discard');
    await settle();
    expect(app().screen).toBe('start');
  });

  it('a result on another tab answered Cancel empties the search, keeps the tab and marks nothing', async () => {
    mount();
    editMachine();
    search('material');
    fireEvent.click(screen.getByRole('button', { name: /Material/ }));
    await answerNext('save-changes', 'cancel');
    await settle();
    expect(results()).toEqual([]);
    expect(app().settingsTab).toBe('machine');
    expect(fc.pendingFrames()).toBe(0);
    expect(found()).toEqual([]);
  });

  it('never asks for the tab already open, and is removed with the page', async () => {
    mount();
    editMachine();
    await act(async () => fireEvent.click(nav().getByRole('button', { name: 'Machine' })));
    expect(useDialogQueue.getState().queue).toEqual([]);
    expect(app().settingsLeave).not.toBeNull();
    cleanup();
    expect(app().settingsLeave).toBeNull();
  });
});
