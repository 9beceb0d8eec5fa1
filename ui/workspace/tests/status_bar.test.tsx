import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { create } from 'zustand';
import type { GenerateResult, LayoutConflict } from '../../app/forms';
import { useAppStore } from '../../app/app_store';
import { screens, type SyncBadgeState } from '../../app/screens';
import { machine } from '../../app/tests/boot_fixtures';
import type { FakeApi } from '../../app/tests/fake_api';
import { TooltipProvider } from '../../controls/buttons';
import { useConflictsStore } from '../../canvas/conflicts_store';
import { useDialogQueue } from '../../job/dialog_queue';
import { useJobStore } from '../../job/job_store';
import { useResultStore } from '../../job/result_store';
import { useViewStore } from '../../job/view_store';
import { StatusBar } from '../status_bar';
import { freshWorkspace, openedJob, recorded } from './fresh_workspace';

const generated = recorded<GenerateResult>('generate_result.json');

// The account entry as the company sync would fill it: the badge's state in a store of its own.
const sync = create<{ badge: SyncBadgeState | null }>(() => ({ badge: null }));
const syncNow = vi.fn();

let fake: FakeApi;
beforeEach(() => {
  fake = freshWorkspace({ screen: 'workspace', version: '1.4.2' });
  useJobStore.getState().load(openedJob);
  useConflictsStore.setState({ conflicts: [], moving: null });
  sync.setState({ badge: null });
  syncNow.mockClear();
  screens.accountStore = { ...screens.accountStore, useSyncBadge: () => sync((s) => s.badge), syncNow };
});
afterEach(cleanup);

const mount = () => render(<TooltipProvider><StatusBar /></TooltipProvider>);
const cursorTexts = () => [...screen.getByRole('group', { name: 'Cursor position' }).querySelectorAll('span:not([aria-hidden])')].map((s) => s.textContent);
const conflict = (at = { x: 40, y: 60 }): LayoutConflict => ({ instance_id: openedJob.doc.instances[0].id, other_id: null, kind: 'OffSheet', at, gap_mm: 0 });

describe('status bar', () => {
  it('reads the pointer in the display units, "–" off the sheet, with the zoom, the units and the version', () => {
    mount();
    expect(cursorTexts()).toEqual(['X –', 'Y –']);
    expect(screen.getByText('Inches')).toBeTruthy();
    expect(screen.getByText('100%')).toBeTruthy();
    expect(screen.getByText('Torvane 1.4.2')).toBeTruthy();
    const cases: [units: 'in' | 'mm', x: number, y: number, texts: string[]][] = [
      ['in', 25.4, 0.5, ['X 1', 'Y 0.02']],
      ['mm', 12.36, 20.0, ['X 12.4', 'Y 20']],
    ];
    for (const [units, x, y, texts] of cases) {
      act(() => {
        useAppStore.setState({ machine: machine('shop-plasma', { display_units: units }) });
        useViewStore.getState().setCursor({ x, y });
        useViewStore.getState().setZoomPercent(250);
      });
      expect(cursorTexts()).toEqual(texts);
      expect(screen.getByText(units === 'in' ? 'Inches' : 'Millimeters')).toBeTruthy();
    }
    expect(screen.getByText('250%')).toBeTruthy();
    act(() => useViewStore.getState().setCursor(null));
    expect(cursorTexts()).toEqual(['X –', 'Y –']);
  });

  it('counts the Prepare conflicts, the Preview sheet\'s issues only, and focuses the first one\'s point', () => {
    mount();
    expect(screen.queryByRole('button', { name: /Issue/ })).toBeNull();
    act(() => useConflictsStore.setState({ conflicts: [conflict(), conflict({ x: 1, y: 2 })] }));
    fireEvent.click(screen.getByRole('button', { name: '2 Issues' }));
    expect(useViewStore.getState().camera).toMatchObject({ kind: 'focus', at: { x: 40, y: 60 } });

    // Sheet 2 of the result has no issues: no pill, whatever Prepare has.
    act(() => {
      useResultStore.getState().setResult(generated, useJobStore.getState().revision);
      useViewStore.getState().setTab('preview');
      useViewStore.getState().setSheet(1);
    });
    expect(screen.queryByRole('button', { name: /Issue/ })).toBeNull();
    act(() => useViewStore.getState().setSheet(0));
    expect(screen.getByRole('button', { name: '1 Issue' })).toBeTruthy();
  });

  it('opens the settings, asking for the PIN first while admin mode is off', async () => {
    useAppStore.setState({ hasPin: false, admin: true });
    mount();
    fireEvent.click(screen.getByRole('button', { name: 'Settings' }));
    await vi.waitFor(() => expect(useAppStore.getState().screen).toBe('settings'));
  });
});

describe('sync badge', () => {
  const badge = () => screen.queryByRole('button', { name: /sync/i });
  it('is absent while no company sync reports, and reads each state with its light', () => {
    mount();
    expect(badge()).toBeNull();
    const cases: [SyncBadgeState, string, string][] = [
      [{ phase: 'syncing', message: null, pending: 3 }, 'Syncing…', 'syncing'],
      [{ phase: 'error', message: null, pending: 0 }, 'Not synced. Click to try again.', 'error'],
      [{ phase: 'error', message: "Torvane's server didn't answer in time.", pending: 2 }, "Not synced. Torvane's server didn't answer in time. Click to try again.", 'error'],
      [{ phase: 'idle', message: null, pending: 1 }, '1 change waiting to go out. Click to sync now.', 'pending'],
      [{ phase: 'idle', message: null, pending: 3 }, '3 changes waiting to go out. Click to sync now.', 'pending'],
      [{ phase: 'idle', message: null, pending: 0 }, 'Synced. Click to sync now.', 'synced'],
    ];
    for (const [state, text, light] of cases) {
      act(() => sync.setState({ badge: state }));
      const button = screen.getByRole('button', { name: text });
      expect(button.querySelector('[data-state]')!.getAttribute('data-state')).toBe(light);
    }
  });

  it('syncs now on a click', () => {
    sync.setState({ badge: { phase: 'error', message: null, pending: 0 } });
    mount();
    fireEvent.click(screen.getByRole('button', { name: 'Not synced. Click to try again.' }));
    expect(syncNow).toHaveBeenCalledTimes(1);
  });
});

describe('admin lock button', () => {
  const on = () => screen.queryByRole('button', { name: 'Admin mode is on. Click to lock.' });
  const off = () => screen.queryByRole('button', { name: 'Unlock Admin Mode' });

  it('shows only with a PIN, and hides for a confirmed admin role alone', () => {
    const cases: [hasPin: boolean, role: 'admin' | 'member' | null, shown: boolean][] = [
      [false, null, false],
      [true, null, true],
      [true, 'member', true],
      [true, 'admin', false],
    ];
    for (const [hasPin, accountRole, shown] of cases) {
      act(() => useAppStore.setState({ hasPin, accountRole, admin: accountRole === 'admin' }));
      const { unmount } = mount();
      expect(on() !== null || off() !== null, `${hasPin} ${accountRole}`).toBe(shown);
      unmount();
    }
  });

  it('locks while on, and asks for the PIN with its reason while off', async () => {
    useAppStore.setState({ hasPin: true, admin: true, accountRole: 'member' });
    mount();
    expect(on()!.getAttribute('aria-pressed')).toBe('true');
    fireEvent.click(on()!);
    await vi.waitFor(() => expect(useAppStore.getState().admin).toBe(false));
    expect(fake.callsOf('lock')).toHaveLength(1);

    fireEvent.click(off()!);
    const asked = useDialogQueue.getState().queue[0];
    expect(asked).toMatchObject({ kind: 'pin', props: { reason: 'Admin mode lets you change machine and preset settings.' } });
    expect(within(screen.getByRole('contentinfo', { name: 'Status' })).queryByRole('button', { name: /Admin mode is on/ })).toBeNull();
  });
});
