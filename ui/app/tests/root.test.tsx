import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { StrictMode } from 'react';
import type { StoreApi } from 'zustand';
import { act, cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';

import { Root, forgetStartUp } from '../root';
import { initialAppState, useAppStore } from '../app_store';
import { resetScreens, screens, useAccountGate } from '../screens';
import { initialStockState, useStockStore } from '../stock_store';
import { recentName, recentTip } from '../start_screen';
import type { FakeApi } from './fake_api';
import { useJobStore } from '../../job/job_store';
import { useResultStore } from '../../job/result_store';
import { useViewStore } from '../../job/view_store';
import { useArrangeStore } from '../../job/arrange_store';
import { useToastStore } from '../../job/toast_store';
import { useDialogQueue } from '../../job/dialog_queue';
import { useConflictsStore } from '../../canvas/conflicts_store';
import { part } from '../../job/tests/fixtures';
import { bootstrap, freshServices } from './boot_fixtures';

/** Puts a store back to the state it was made with. */
const reset = <S,>(store: StoreApi<S>) => store.setState(store.getInitialState(), true);

let fake: FakeApi;
beforeEach(() => {
  fake = freshServices();
  useAppStore.setState(initialAppState());
  useStockStore.setState(initialStockState());
  // A test that opens a job or queues a dialog leaves it for the next one otherwise.
  const stores: StoreApi<unknown>[] = [useJobStore, useViewStore, useResultStore, useArrangeStore, useToastStore, useDialogQueue, useConflictsStore];
  stores.forEach(reset);
  resetScreens();
  forgetStartUp();
});
afterEach(cleanup);

async function mount() {
  render(
    <StrictMode>
      <Root />
    </StrictMode>,
  );
  await act(async () => {});
}

describe('start-up', () => {
  it('shows only the failure card, and "Try again" shows the screens without a second start-up step', async () => {
    fake.fail('bootstrap', { kind: 'io', message: "Can't read the data folder." });
    const takeFiles = vi.fn(async () => {});
    screens.takeHandedOverFiles = takeFiles;
    await mount();
    expect(screen.getByRole('heading', { name: "Torvane couldn't start" })).toBeTruthy();
    expect(screen.getByText("Can't read the data folder.")).toBeTruthy();
    expect(screen.queryByText('New Job')).toBeNull();
    expect(takeFiles).toHaveBeenCalledTimes(1);

    fake.answer('bootstrap', bootstrap());
    fireEvent.click(screen.getByRole('button', { name: 'Try again' }));
    await screen.findByRole('button', { name: /New Job/ });
    expect(takeFiles).toHaveBeenCalledTimes(1);
    expect(fake.callsOf('bootstrap')).toHaveLength(2);
    expect(fake.callsOf('list_stock')).toHaveLength(1);
  });

  it('opens a job given at start on the start screen and clears the paths', async () => {
    fake.answer('bootstrap', bootstrap({ open_path: '/jobs/a.torvane', import_paths: ['/d/x.dxf'] }));
    const open = vi.fn(async () => true);
    const importDrawings = vi.fn(async () => {});
    Object.assign(screens, { openJobFlow: open, importDrawings });
    await mount();
    expect(open).toHaveBeenCalledExactlyOnceWith('/jobs/a.torvane');
    expect(importDrawings).not.toHaveBeenCalled();
    expect([useAppStore.getState().openAtStart, useAppStore.getState().importAtStart]).toEqual([null, []]);
  });

  it('imports drawings given at start', async () => {
    fake.answer('bootstrap', bootstrap({ import_paths: ['/d/x.dxf', '/d/y.svg'] }));
    const importDrawings = vi.fn(async () => {});
    screens.importDrawings = importDrawings;
    await mount();
    expect(importDrawings).toHaveBeenCalledExactlyOnceWith(['/d/x.dxf', '/d/y.svg']);
  });

  it('leaves a job given at start alone on the setup screen', async () => {
    fake.answer('bootstrap', bootstrap({ machine: null, open_path: '/jobs/a.torvane' }));
    const open = vi.fn(async () => true);
    screens.openJobFlow = open;
    await mount();
    expect(open).not.toHaveBeenCalled();
    expect(useAppStore.getState().openAtStart).toBe('/jobs/a.torvane');
    expect(screen.getByLabelText('Machine Setup')).toBeTruthy();
  });

  it('imports the drawings given at start once the setup wizard leaves for the start screen', async () => {
    fake.answer('bootstrap', bootstrap({ machine: null, import_paths: ['/d/x.dxf', '/d/y.svg'] }));
    const importDrawings = vi.fn(async () => {});
    screens.importDrawings = importDrawings;
    await mount();
    expect(importDrawings).not.toHaveBeenCalled();
    await act(async () => useAppStore.getState().go('start'));
    expect(importDrawings).toHaveBeenCalledExactlyOnceWith(['/d/x.dxf', '/d/y.svg']);
    // Taken once: a later visit of the start screen imports nothing more.
    await act(async () => useAppStore.getState().go('setup'));
    await act(async () => useAppStore.getState().go('start'));
    expect(importDrawings).toHaveBeenCalledOnce();
  });

  it('installs the hooks once and removes them when the root goes', async () => {
    fake.answer('bootstrap', bootstrap());
    const removed = vi.fn();
    const installed = vi.fn(() => removed);
    Object.assign(screens, { autosave: installed, shortcuts: installed, shellListeners: installed });
    await mount();
    // Strict mode mounts, unmounts and mounts again: what is left is one of each.
    expect(installed.mock.calls.length - removed.mock.calls.length).toBe(3);
    cleanup();
    expect(installed.mock.calls.length).toBe(removed.mock.calls.length);
  });
});

describe('the screen switch', () => {
  it('follows the account gate set after the first render, and shows the workspace only with an open job', async () => {
    fake.answer('bootstrap', bootstrap());
    screens.workspace = () => <main aria-label="Workspace frame" />;
    await mount();
    expect(screen.getByRole('button', { name: /New Job/ })).toBeTruthy();
    // The account module comes later and holds the screens back while it loads.
    act(() => useAccountGate.setState({ gate: 'loading' }));
    expect(screen.queryByRole('button', { name: /New Job/ })).toBeNull();
    act(() => useAccountGate.setState({ gate: 'ready' }));
    expect(screen.getByRole('button', { name: /New Job/ })).toBeTruthy();

    // The workspace without a job is no screen: the start screen shows, and the screen is start again.
    act(() => useAppStore.getState().go('workspace'));
    expect(screen.getByRole('button', { name: /New Job/ })).toBeTruthy();
    expect(useAppStore.getState().screen).toBe('start');
    act(() => {
      useJobStore.getState().newJob(null, null);
      useAppStore.getState().go('workspace');
    });
    expect(screen.getByRole('main', { name: 'Workspace frame' })).toBeTruthy();
    expect(screen.queryByRole('button', { name: /New Job/ })).toBeNull();
    act(() => useJobStore.getState().close());
    expect(useAppStore.getState().screen).toBe('start');
  });
});

describe('stores kept in step', () => {
  it('keeps the selection of copies that still exist and pauses playback on a tab or screen change', async () => {
    fake.answer('bootstrap', bootstrap());
    await mount();
    const job = useJobStore.getState();
    job.newJob(null, null);
    job.addParts([part('p')]);
    job.setQuantity('p', 2);
    const [a, b] = useJobStore.getState().doc.instances.map((i) => i.id);
    useViewStore.getState().select([a, b]);
    useJobStore.getState().remove([a]);
    expect(useViewStore.getState().selection).toEqual([b]);

    const pause = vi.spyOn(useResultStore.getState(), 'pause');
    useViewStore.getState().setTab('preview');
    useAppStore.getState().go('workspace');
    expect(pause).toHaveBeenCalledTimes(2);
  });
});

describe('start screen', () => {
  it('shows the machine, its bed, and the problem callout', async () => {
    fake.answer('bootstrap', bootstrap({ machine_problem: 'The machine file is damaged.' }));
    await mount();
    expect(screen.getByText('Shop Plasma, bed 48 x 96 in')).toBeTruthy();
    expect(screen.getByRole('alert').textContent).toBe(
      'The machine file is damaged. An admin can set the machine up again in Settings.',
    );
  });

  it('with no recent jobs and no recovery says so and shows no unsaved work', async () => {
    fake.answer('bootstrap', bootstrap());
    await mount();
    expect(screen.getByText('Jobs you save show up here.')).toBeTruthy();
    expect(screen.queryByText(/Unsaved Work/)).toBeNull();
    expect(screen.getByText('Torvane 1.4.0')).toBeTruthy();
  });

  it('marks a recent job whose file is gone and still removes it', async () => {
    const gone = { path: '/jobs/old/gone.torvane', name: 'Gone', opened: '2026-01-01T10:00:00Z', exists: false };
    const here = { path: '/jobs/here.torvane', name: 'Here', opened: '2026-01-02T10:00:00Z', exists: true };
    fake.answer('bootstrap', bootstrap({ recent: [gone, here] })).answer('forget_recent', [here]);
    const open = vi.fn(async () => true);
    screens.openJobFlow = open;
    await mount();
    const rows = screen.getAllByRole('listitem');
    const goneButton = within(rows[0]).getByRole('button', { name: /Gone/ }) as HTMLButtonElement;
    expect(goneButton.disabled).toBe(true);
    expect(within(rows[0]).getByText('Not Found')).toBeTruthy();
    expect(recentTip(gone)).toBe("/jobs/old/gone.torvane isn't there anymore");
    expect(recentTip(here)).toBe('/jobs/here.torvane');
    fireEvent.click(within(rows[1]).getByRole('button', { name: /Here/ }));
    expect(open).toHaveBeenCalledWith('/jobs/here.torvane');

    fireEvent.click(within(rows[0]).getByRole('button', { name: 'Remove from List' }));
    await waitFor(() => expect(screen.queryByText('Gone')).toBeNull());
    expect(fake.callsOf('forget_recent')).toEqual([{ path: '/jobs/old/gone.torvane' }]);
  });

  it('tells two files of one job apart by their file names in the recent list', async () => {
    const entry = (path: string, name: string) => ({ path, name, opened: '2026-01-01T10:00:00Z', exists: true });
    const first = entry('/jobs/Brackets.torvane', 'Brackets');
    const second = entry('/jobs/Brackets rev B.torvane', 'Brackets');
    const moved = entry('/usb/Brackets.torvane', 'Brackets');
    const other = entry('/jobs/Ribs.torvane', 'Ribs');
    const cases: [string, typeof first, (typeof first)[], string][] = [
      ['a name no other row has', other, [first, other], 'Ribs'],
      ['two files of one job', second, [first, second, other], 'Brackets (Brackets rev B.torvane)'],
      ['the same file name in another folder, which the folder tells apart', moved, [first, moved], 'Brackets'],
    ];
    for (const [name, e, all, shown] of cases) expect(recentName(e, all), name).toBe(shown);
    fake.answer('bootstrap', bootstrap({ recent: [first, second] }));
    await mount();
    expect(screen.getAllByRole('listitem').map((r) => r.querySelector('.recent-row__name')?.textContent)).toEqual([
      'Brackets (Brackets.torvane)',
      'Brackets (Brackets rev B.torvane)',
    ]);
  });

  it('discards a recovery row', async () => {
    const entry = { id: 'j1', name: 'Brackets', modified: '2026-01-01T10:00:00Z', path: '/a/j1.json' };
    fake.answer('bootstrap', bootstrap({ recovery: [entry] }));
    const recover = vi.fn(async () => {});
    screens.recoverJobFlow = recover;
    await mount();
    expect(screen.getByText(/Unsaved Work/)).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Recover' }));
    expect(recover).toHaveBeenCalledWith('j1');
    fireEvent.click(screen.getByRole('button', { name: 'Discard' }));
    await waitFor(() => expect(screen.queryByText(/Unsaved Work/)).toBeNull());
    expect(fake.callsOf('discard_autosave')).toEqual([{ id: 'j1' }]);
  });
});
