import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { createElement } from 'react';
import type { GenerateResult, ToolpathOp } from '../../app/forms';
import { useAppStore } from '../../app/app_store';
import { screens } from '../../app/screens';
import type { FakeApi } from '../../app/tests/fake_api';
import { TooltipProvider } from '../../controls/buttons';
import { Select } from '../../controls/choice';
import { dialogs, useDialogQueue } from '../../job/dialog_queue';
import { useJobStore } from '../../job/job_store';
import { useResultStore } from '../../job/result_store';
import { useViewStore } from '../../job/view_store';
import { at, sheetResult } from '../../job/tests/fixtures';
import { CanvasToolbar } from '../canvas_toolbar';
import { JobNameField } from '../job_name_field';
import { handleWorkspaceKey, installKeyboardShortcuts, keyTargetOf, type KeyOutcome, type KeyPage, type KeyRecord } from '../shortcuts';
import { freshWorkspace, openedJob } from './fresh_workspace';

interface Case {
  name: string;
  key: Partial<KeyRecord> & { target?: Partial<KeyRecord['target']> };
  page?: Partial<KeyPage>;
  prevent: boolean;
  actions: KeyOutcome['actions'];
}
const table = JSON.parse(readFileSync(join(import.meta.dirname, 'data/shortcuts.json'), 'utf8')) as {
  key: KeyRecord;
  page: KeyPage;
  cases: Case[];
};

describe('the shortcut table', () => {
  it.each(table.cases.map((c) => [c.name, c] as const))('%s', (_, c) => {
    const key = { ...table.key, ...c.key, target: { ...table.key.target, ...c.key.target } };
    expect(handleWorkspaceKey(key, { ...table.page, ...c.page })).toEqual({ prevent: c.prevent, actions: c.actions });
  });
});

// ---- On the page: the listener over the real stores ----

const [lockedCopy, trayCopy] = openedJob.doc.instances.map((i) => i.id);
let fake: FakeApi;
let remove: () => void;

beforeEach(() => {
  fake = freshWorkspace({ screen: 'workspace' });
  useJobStore.getState().load(openedJob);
  // The tray copy placed beside the locked one, both selected.
  useJobStore.getState().setPlacements([{ id: trayCopy, placed: at(300, 200) }]);
  useViewStore.getState().select([lockedCopy, trayCopy]);
  remove = installKeyboardShortcuts();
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
  remove();
  cleanup();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

const press = (init: KeyboardEventInit, target: Element = document.body) => fireEvent.keyDown(target, { bubbles: true, ...init });
const placedOf = (id: string) => useJobStore.getState().doc.instances.find((i) => i.id === id)!.placed!;
const settle = async () => {
  for (let i = 0; i < 10; i++) await new Promise((r) => setTimeout(r, 0));
};

describe('keys on the page', () => {
  it('with inch units Shift+Up moves the selection 6.35 mm up, and the locked copy stays', () => {
    const before = placedOf(lockedCopy);
    press({ key: 'ArrowUp', shiftKey: true });
    expect(placedOf(trayCopy)).toMatchObject({ x_mm: 300, y_mm: 206.35 });
    expect(placedOf(lockedCopy)).toEqual(before);
    press({ key: 'ArrowLeft' });
    expect(placedOf(trayCopy).x_mm).toBeCloseTo(300 - 0.79375, 9);
    // Each press is one undo step.
    expect(useJobStore.getState().past).toHaveLength(3);
  });

  it('turns once for a held R and on every repeat of a held ]', () => {
    press({ key: 'r' });
    press({ key: 'r', repeat: true });
    press({ key: 'r', repeat: true });
    expect(placedOf(trayCopy).rotation_deg).toBe(90);
    press({ key: ']', code: 'BracketRight' });
    press({ key: ']', code: 'BracketRight', repeat: true });
    expect(placedOf(trayCopy).rotation_deg).toBe(60);
    expect(placedOf(lockedCopy).rotation_deg).toBe(openedJob.doc.instances[0].placed!.rotation_deg);
  });

  it('does nothing while a dialog is open', async () => {
    void dialogs.confirm({ title: 'Delete?', message: 'Sure?', confirm: 'Delete' });
    expect(useDialogQueue.getState().queue).toHaveLength(1);
    press({ key: 'r' });
    press({ key: 'Delete' });
    press({ key: 'n', ctrlKey: true });
    await settle();
    expect(useJobStore.getState().doc.instances.map((i) => i.id)).toEqual([lockedCopy, trayCopy]);
    expect(placedOf(trayCopy).rotation_deg).toBe(0);
    expect(useDialogQueue.getState().queue).toHaveLength(1);
  });

  it('steps through the cuts while → is held on Preview', () => {
    const pierce = (n: number): ToolpathOp => ({ Pierce: { at: { x: n, y: 0 }, source: { instance_id: trayCopy, contour_id: 1 } } });
    const ops: ToolpathOp[] = [pierce(1), 'TorchOff', pierce(2), 'TorchOff', pierce(3), 'TorchOff'];
    const result: GenerateResult = {
      sheets: [sheetResult({ toolpath: { ops, stats: { pierces: 3, cut_len_mm: 0, rapid_len_mm: 0, est_time_s: 6 } }, op_seconds: [1, 1, 1, 1, 1, 1] })],
      file_name: 'job.nc',
      hot_folder: null,
      cost: null,
    };
    useResultStore.getState().setResult(result, useJobStore.getState().revision);
    useViewStore.getState().setTab('preview');
    useResultStore.getState().setTime(0);
    press({ key: 'ArrowRight' });
    expect(useResultStore.getState().time).toBe(2);
    press({ key: 'ArrowRight', repeat: true });
    press({ key: 'ArrowRight', repeat: true });
    expect(useResultStore.getState().time).toBe(6);
    press({ key: 'Home' });
    expect(useResultStore.getState().time).toBe(0);
    press({ key: 'End' });
    expect(useResultStore.getState().time).toBe(6);
  });

  it('leaves "a" to a focused Process select, and to its open list', async () => {
    render(
      createElement(Select, {
        ariaLabel: 'Process',
        value: null,
        options: [
          { value: 'al', label: 'Aluminium 3 mm' },
          { value: 'st', label: 'Steel 6 mm' },
        ],
        onChange: () => {},
      }),
    );
    const select = screen.getByRole('combobox', { name: 'Process' });
    select.focus();
    press({ key: 'a' }, select);
    const list = document.createElement('div');
    list.setAttribute('role', 'listbox');
    const option = list.appendChild(document.createElement('div'));
    option.setAttribute('role', 'option');
    document.body.append(list);
    press({ key: 'a' }, option);
    await settle();
    expect(fake.callsOf('arrange')).toEqual([]);
    // Outside the drop-down the same key arranges.
    press({ key: 'a' });
    await settle();
    expect(fake.callsOf('arrange')).toHaveLength(1);
  });

  it('keeps Ctrl+S from saving in the job name field and on the settings screen', async () => {
    render(createElement(JobNameField));
    fireEvent.click(screen.getByTitle('Rename the job'));
    press({ key: 's', ctrlKey: true }, screen.getByRole('textbox', { name: 'Job name' }));
    act(() => useAppStore.getState().openSettings());
    press({ key: 's', ctrlKey: true });
    await settle();
    expect(fake.callsOf('save_job')).toEqual([]);
    expect(useDialogQueue.getState().queue).toEqual([]);
  });

  it('counts a button, a link and the option roles as pressable, and the range slider as no text field', () => {
    document.body.innerHTML = `
      <button id="b"><span id="in-b"></span></button><a id="a" href="#">x</a><div role="option" id="o"></div>
      <input id="range" type="range"><input id="num" type="number"><textarea id="t"></textarea><div id="e" contenteditable="true"></div>`;
    const of = (id: string) => keyTargetOf(document.getElementById(id));
    expect(['in-b', 'a', 'o'].map((id) => of(id).pressable)).toEqual([true, true, true]);
    expect(['range', 'num', 't', 'b'].map((id) => of(id).typing)).toEqual([false, true, true, false]);
  });
});

describe('the modifier on a Mac', () => {
  it('reads "⌘Z" in the Undo tooltip, and Control+Z does nothing', async () => {
    vi.spyOn(navigator, 'platform', 'get').mockReturnValue('');
    vi.spyOn(navigator, 'userAgent', 'get').mockReturnValue('Mozilla/5.0 (Macintosh; Intel Mac OS X 14_5) AppleWebKit/605.1.15');
    press({ key: 'r' });
    render(createElement(TooltipProvider, null, createElement(CanvasToolbar)));
    const undo = screen.getByRole('button', { name: 'Undo' });
    act(() => undo.focus());
    expect((await screen.findByRole('tooltip')).textContent).toContain('⌘Z');
    press({ key: 'z', ctrlKey: true });
    expect(placedOf(trayCopy).rotation_deg).toBe(90);
    press({ key: 'z', metaKey: true });
    expect(placedOf(trayCopy).rotation_deg).toBe(0);
  });
});

describe('Ctrl+N and Ctrl+O away from the workspace', () => {
  it('on settings a refusing guard keeps the page and starts no job; a yes leaves for the new job', async () => {
    const open = vi.spyOn(screens, 'openJobFlow');
    useJobStore.getState().close();
    useAppStore.getState().openSettings('machine');
    let answer = false;
    const guard = vi.fn(() => answer);
    useAppStore.getState().setSettingsLeave(guard);
    press({ key: 'n', ctrlKey: true });
    press({ key: 'o', ctrlKey: true });
    await settle();
    expect(guard).toHaveBeenCalledTimes(2);
    expect(useAppStore.getState().screen).toBe('settings');
    expect(useJobStore.getState().open).toBe(false);
    expect(open).not.toHaveBeenCalled();

    answer = true;
    press({ key: 'n', ctrlKey: true });
    await settle();
    expect(useAppStore.getState().screen).toBe('workspace');
    expect(useJobStore.getState().open).toBe(true);
  });

  it('on the setup screen call nothing', async () => {
    const flows = [vi.spyOn(screens, 'newJobFlow'), vi.spyOn(screens, 'openJobFlow')];
    useJobStore.getState().close();
    useAppStore.getState().go('setup');
    press({ key: 'n', ctrlKey: true });
    press({ key: 'o', ctrlKey: true });
    await settle();
    for (const flow of flows) expect(flow).not.toHaveBeenCalled();
    expect(useAppStore.getState().screen).toBe('setup');
    expect(fake.calls).toEqual([]);
  });
});
