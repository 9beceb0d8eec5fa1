import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import type { ArrangeProgress, ArrangeRequest } from '../../app/forms';
import { services } from '../../app/services';
import type { FakeApi } from '../../app/tests/fake_api';
import { TooltipProvider } from '../../controls/buttons';
import { arrangeKey, useArrangeStore } from '../../job/arrange_store';
import { useJobStore } from '../../job/job_store';
import { useToastStore } from '../../job/toast_store';
import { pickSheetAndProcess } from '../../job/job_actions';
import { part, preset, sheet } from '../../job/tests/fixtures';
import { ArrangeSection } from '../prepare/arrange_section';
import { freshWorkspace } from './fresh_workspace';

let fake: FakeApi;
beforeEach(() => {
  fake = freshWorkspace({ screen: 'workspace' });
  vi.stubGlobal(
    'ResizeObserver',
    class {
      observe() {}
      unobserve() {}
      disconnect() {}
    },
  );
});
afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
});

const mount = () =>
  render(
    <TooltipProvider>
      <ArrangeSection />
    </TooltipProvider>,
  );
const button = (name: string) => screen.getByRole('button', { name }) as HTMLButtonElement;
const stored = () => JSON.parse(services.storage.getItem(arrangeKey) ?? '{}') as Record<string, unknown>;

function openSettings() {
  fireEvent.click(button('Arrange Settings'));
  return within(screen.getByRole('dialog', { name: 'Arrange Settings' }));
}

/** A job of one part in two copies, with the given preset. */
function jobOfTwo(p = preset()) {
  useJobStore.getState().newJob(p, sheet);
  useJobStore.getState().addParts([part('a')]);
  useJobStore.getState().setQuantity('a', 2);
}

/** An arrange that sends the given progress and then waits until released. */
function holdArrange(progress: ArrangeProgress[]) {
  let release: () => void = () => {};
  fake.answerWith('arrange', async (_args, send) => {
    for (const p of progress) send?.(p);
    await new Promise<void>((r) => (release = r));
    return { placements: [], utilization: 0, unplaced: 0, stopped_early: true, warning: null };
  });
  return () => act(async () => release());
}

describe('the arrange button', () => {
  it('is enabled with copies but no preset, and the run asks for a sheet and a process', () => {
    useJobStore.getState().newJob(null, null);
    mount();
    expect(button('Arrange').disabled).toBe(true);
    act(() => useJobStore.getState().addParts([part('a')]));
    fireEvent.click(button('Arrange'));
    expect(useToastStore.getState().toasts.map((t) => t.title)).toEqual([pickSheetAndProcess]);
    expect(fake.callsOf('arrange')).toHaveLength(0);
  });

  it.each([
    { name: 'before the first record', progress: [], share: 0, text: 'Starting…' },
    { name: 'halfway', progress: [{ placed: 1, total: 2, utilization: 0.4213, elapsed_s: 2.5 }], share: 50, text: 'Placed 1 of 2, 42% used' },
    { name: 'at the search time', progress: [{ placed: 2, total: 2, utilization: 0.5, elapsed_s: 5 }], share: 100, text: 'Placed 2 of 2, 50% used' },
    { name: 'past the search time', progress: [{ placed: 2, total: 2, utilization: 0.5, elapsed_s: 9 }], share: 100, text: 'Placed 2 of 2, 50% used' },
  ])('shows the progress $name', async ({ progress, share, text }) => {
    jobOfTwo();
    const release = holdArrange(progress);
    mount();
    fireEvent.click(button('Arrange'));
    await screen.findByText(text);
    expect(screen.getByRole('progressbar', { name: 'Arrange progress' }).getAttribute('aria-valuenow')).toBe(String(share));
    await release();
    expect(screen.queryByRole('progressbar')).toBeNull();
    expect(button('Arrange').disabled).toBe(false);
  });

  it('stops on "Stop and Keep Best", reading "Stopping…" until the answer comes', async () => {
    jobOfTwo();
    const release = holdArrange([]);
    fake.answer('cancel_arrange', null);
    mount();
    fireEvent.click(button('Arrange'));
    fireEvent.click(await screen.findByRole('button', { name: 'Stop and Keep Best' }));
    expect(button('Stopping…').disabled).toBe(true);
    expect(fake.callsOf('cancel_arrange')).toHaveLength(1);
    await release();
    expect(screen.queryByRole('button', { name: 'Stopping…' })).toBeNull();
  });
});

describe('the arrange settings', () => {
  it('stores every change at once: "2 min" is 120 seconds, and the tiles and switches likewise', () => {
    jobOfTwo();
    mount();
    const menu = openSettings();
    expect(button('Arrange Settings').getAttribute('aria-pressed')).toBe('true');
    fireEvent.click(menu.getByRole('radio', { name: '2 min' }));
    expect(stored()).toMatchObject({ seconds: 120 });
    expect(menu.getByRole('radio', { name: '2 min' }).getAttribute('aria-checked')).toBe('true');
    const gather = menu.getByRole('radiogroup', { name: 'Where parts gather' });
    fireEvent.click(within(gather).getByRole('radio', { name: 'Along the Bottom' }));
    expect(menu.getByText('Uses the least sheet length, so the leftover piece is one clean rectangle.')).toBeTruthy();
    fireEvent.keyDown(within(gather).getByRole('radio', { name: 'Along the Bottom' }), { key: 'ArrowRight' });
    expect(document.activeElement?.textContent).toBe('Along the Left');
    fireEvent.click(menu.getByRole('radio', { name: 'One Sheet' }));
    fireEvent.click(menu.getByRole('switch', { name: 'Fill Holes' }));
    expect(stored()).toEqual({ gather: 'left', turns: '90', seconds: 120, sheets: 'one', fill_holes: false, share_cuts: false });
    expect(menu.getByText("What doesn't fit goes back to the tray.")).toBeTruthy();
  });

  it('has no Share Cuts switch for a router job, and a stored share_cuts still goes with the request', async () => {
    useArrangeStore.getState().setOptions({ share_cuts: true });
    const router = preset('birch-19', 3, { process: 'Mill', material: 'Birch ply' });
    jobOfTwo(router);
    fake.answerWith('arrange', () => ({ placements: [], utilization: 0, unplaced: 2, stopped_early: false, warning: null }));
    mount();
    let menu = openSettings();
    expect(menu.queryByRole('switch', { name: 'Share Cuts' })).toBeNull();
    fireEvent.click(menu.getByRole('button', { name: 'Arrange' }));
    expect(screen.queryByRole('dialog', { name: 'Arrange Settings' })).toBeNull();
    await vi.waitFor(() => expect(fake.callsOf('arrange')).toHaveLength(1));
    expect((fake.callsOf('arrange')[0].req as ArrangeRequest).options.share_cuts).toBe(true);
    await vi.waitFor(() => expect(useArrangeStore.getState().running).toBe(false));
    act(() => useJobStore.getState().setPreset(preset()));
    menu = openSettings();
    expect(menu.getByRole('switch', { name: 'Share Cuts' }).getAttribute('aria-checked')).toBe('true');
  });
});
