import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';

import type { ImportOutcome, Issue } from '../../app/forms';
import { useAppStore } from '../../app/app_store';
import type { FakeApi } from '../../app/tests/fake_api';
import { dialogs } from '../../job/dialog_queue';
import { useToastStore } from '../../job/toast_store';
import { useViewStore, initialViewState } from '../../job/view_store';
import { installFakeClock, type FakeClock } from '../../job/tests/fake_clock';
import { TooltipProvider } from '../../controls/buttons';
import { freshDialogState, host } from './host';
import { IssueList, orderIssues } from '../issue_list';
import { dialogActions, resetDialogActions } from '../dialog_actions';
import { othersSwitchLabel, partsNote } from '../import_choice_dialog';
import { sendAgainText } from '../send_again_dialog';

let fake: FakeApi;
beforeEach(() => {
  fake = freshDialogState();
  useViewStore.setState(initialViewState());
  resetDialogActions();
});
afterEach(cleanup);

const dialogTitle = () => screen.getByRole('dialog').querySelector('.modal__title')!.textContent;

describe('dialog host', () => {
  it('shows two confirms one after the other; Escape answers no', async () => {
    host();
    let second: boolean | undefined;
    const one = dialogs.confirm({ title: 'First', message: 'm', confirm: 'Go', cancel: 'Stay' });
    void dialogs.confirm({ title: 'Second', message: 'm', confirm: 'OK' }).then((a) => (second = a));
    await screen.findByRole('dialog');
    expect(dialogTitle()).toBe('First');
    // The confirm button takes the focus once the dialog's handlers are in place.
    await waitFor(() => expect(document.activeElement?.textContent).toBe('Go'));
    fireEvent.keyDown(document.activeElement!, { key: 'Escape' });
    expect(await one).toBe(false);
    await waitFor(() => expect(dialogTitle()).toBe('Second'));
    expect(second).toBeUndefined();
    // A single button when no cancel is given.
    await waitFor(() => expect(screen.getAllByRole('button').map((b) => b.textContent)).toEqual(['', 'OK']));
    fireEvent.click(screen.getByRole('button', { name: 'OK' }));
    await waitFor(() => expect(second).toBe(true));
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it('keeps a dialog open on a click outside it', async () => {
    host();
    let answered = false;
    void dialogs.saveChanges('Brackets').then(() => (answered = true));
    await screen.findByRole('dialog');
    fireEvent.pointerDown(document.querySelector('.modal-overlay')!);
    fireEvent.click(document.querySelector('.modal-overlay')!);
    await act(async () => {});
    expect(answered).toBe(false);
    expect(dialogTitle()).toBe('Save changes to Brackets?');
  });

  const closeAnswers: [string, () => Promise<unknown>, unknown][] = [
    ['save-changes', () => dialogs.saveChanges('A'), 'cancel'],
    ['pin', () => dialogs.pin('Unlock to change settings.'), false],
    ['send-again', () => dialogs.sendAgain('yesterday', 'S-1'), 'add'],
  ];
  it.each(closeAnswers)('closing %s answers its close answer', async (_, open, expected) => {
    host();
    const answer = open();
    fireEvent.click(await screen.findByRole('button', { name: 'Close' }));
    expect(await answer).toEqual(expected);
  });
});

describe('PIN dialog', () => {
  async function open() {
    host();
    const answer = dialogs.pin('Settings changes need the admin PIN.');
    const input = (await screen.findByLabelText('Admin PIN', { selector: 'input' })) as HTMLInputElement;
    return { answer, input };
  }

  it('keeps digits only and checks the form before calling unlock', async () => {
    const { input } = await open();
    fireEvent.change(input, { target: { value: '12a34' } });
    expect(input.value).toBe('1234');
    fireEvent.change(input, { target: { value: '123' } });
    fireEvent.click(screen.getByRole('button', { name: 'Unlock' }));
    expect(await screen.findByText('The PIN is 4 to 8 digits.')).toBeTruthy();
    expect(fake.callsOf('unlock')).toEqual([]);
    fireEvent.change(input, { target: { value: '123456789' } });
    expect(input.value).toBe('12345678');
  });

  it('empties the field on a wrong PIN and stays', async () => {
    fake.answer('unlock', false);
    const { input } = await open();
    fireEvent.change(input, { target: { value: '4321' } });
    fireEvent.submit(input.closest('form')!);
    expect(await screen.findByText('That PIN is wrong. Try again.')).toBeTruthy();
    expect(input.value).toBe('');
    expect(screen.getByRole('dialog')).toBeTruthy();
    expect(fake.callsOf('unlock')).toEqual([{ pin: '4321' }]);
  });

  it('turns admin mode on only on a yes', async () => {
    useAppStore.setState({ hasPin: true, admin: false });
    fake.answer('unlock', true);
    const { answer, input } = await open();
    fireEvent.change(input, { target: { value: '4321' } });
    fireEvent.click(screen.getByRole('button', { name: 'Unlock' }));
    expect(await answer).toBe(true);
    expect(useAppStore.getState().admin).toBe(true);
  });

  it('shows a failure of the call', async () => {
    const damaged =
      "The saved admin PIN is damaged (expected a JSON object). Delete admin.json in Torvane's data folder to set a new one.";
    fake.fail('unlock', { kind: 'invalid', message: damaged });
    const { input } = await open();
    fireEvent.change(input, { target: { value: '1234' } });
    fireEvent.click(screen.getByRole('button', { name: 'Unlock' }));
    expect(await screen.findByText(damaged)).toBeTruthy();
    expect(useAppStore.getState().admin).toBe(false);
  });
});

describe('import choice', () => {
  const choice = (fileName: string, count: number, missing: boolean): Extract<ImportOutcome, { kind: 'needs_choice' }> => ({
    kind: 'needs_choice',
    pending_id: 'p1',
    file_name: fileName,
    units_missing: missing,
    part_count: count,
    as_inches: [254, 127],
    as_mm: [10, 5],
  });

  it('names the parts after the file', () => {
    expect(partsNote('Plate.DXF', 3, true)).toBe('It has 3 separate parts. They come in as Plate-1, -2, and so on.');
    expect(partsNote('plate.svg', 2, false)).toBe('They come in as plate.svg-1, -2, and so on, each with its own quantity.');
    expect(partsNote('plate.dxf', 1, true)).toBeNull();
    expect([othersSwitchLabel(1), othersSwitchLabel(2)]).toEqual(['Use for the Next File', 'Use for the Other 2 Files']);
  });

  it('answers all only when there are other files and the switch is on', async () => {
    host();
    const first = dialogs.importChoice(choice('Plate.DXF', 1, true), 'in', 2);
    await screen.findByText('Overall size: 10 x 5 in');
    fireEvent.click(screen.getByRole('radio', { name: 'Millimeters' }));
    expect(screen.getByText(/Overall size: 0.394 x 0.197 in/).textContent).toBe('Overall size: 0.394 x 0.197 in (10 x 5 mm)');
    fireEvent.click(screen.getByRole('switch'));
    expect(screen.getByText('Use for the Other 2 Files')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Import' }));
    expect(await first).toEqual({ accept: true, units: 'mm', all: true });

    const second = dialogs.importChoice(choice('Plate.DXF', 3, false), 'mm', 1);
    await screen.findByText('Import as 3 parts?');
    fireEvent.click(screen.getByRole('switch', { name: 'Use for the Next File' }));
    fireEvent.click(screen.getByRole('button', { name: 'Import 3 Parts' }));
    expect(await second).toEqual({ accept: true, units: null, all: true });

    const third = dialogs.importChoice(choice('a.dxf', 1, true), 'in', 0);
    await screen.findByText('Which units?');
    expect(screen.queryByRole('switch')).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'Cancel' }));
    expect(await third).toEqual({ accept: false, units: null, all: false });
  });
});

describe('written dialog', () => {
  it('cannot close while ejecting, offers another try after a failure, and closes on success', async () => {
    let finish!: (ok: boolean) => void;
    const eject = vi.fn(
      () => new Promise<string | null>((res) => (finish = (ok) => res(ok ? null : "That drive isn't connected anymore."))),
    );
    dialogActions.ejectOutputDrive = eject;
    host();
    const answer = dialogs.written('Export Successful', 'brackets.nc', { root: '/media/USB', label: 'USB DISK' });
    await screen.findByText(/is on USB DISK\./);
    fireEvent.click(screen.getByRole('button', { name: 'Eject Drive' }));
    await waitFor(() => expect((screen.getByRole('button', { name: 'Done' }) as HTMLButtonElement).disabled).toBe(true));
    expect(screen.queryByRole('button', { name: 'Close' })).toBeNull();
    fireEvent.keyDown(screen.getByRole('dialog'), { key: 'Escape' });
    await act(async () => finish(false));
    expect(await screen.findByText("That drive isn't connected anymore.")).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Try Again' }));
    await act(async () => finish(true));
    await answer;
    expect(eject).toHaveBeenCalledTimes(2);
    expect(eject).toHaveBeenCalledWith({ root: '/media/USB', label: 'USB DISK' });
  });
});

describe('update dialog', () => {
  it('installs once under strict mode, shows progress without a footer, then the result', async () => {
    let progress!: (f: number) => void;
    let finish!: (ok: boolean) => void;
    const install = vi.fn(
      (_url: string, onProgress: (f: number) => void) =>
        new Promise<void>((res, rej) => {
          progress = onProgress;
          finish = (ok) => (ok ? res() : rej({ kind: 'io', message: 'This computer already has the latest Torvane.' }));
        }),
    );
    dialogActions.installUpdate = install;
    host();
    const answer = dialogs.update('1.5.0', 'https://example.test/manifest.json');
    await screen.findByRole('progressbar');
    expect(dialogTitle()).toBe('Updating to 1.5.0');
    expect(install).toHaveBeenCalledTimes(1);
    expect(document.querySelector('.modal__foot')).toBeNull();
    await act(async () => progress(0.42));
    expect(screen.getByRole('progressbar').getAttribute('aria-valuenow')).toBe('42');
    await act(async () => finish(true));
    expect(screen.getByText('Torvane 1.5.0 is installed. Close Torvane and open it again to use it.')).toBeTruthy();
    fireEvent.click(screen.getAllByRole('button', { name: 'Close' }).at(-1)!);
    await answer;
    expect(install).toHaveBeenCalledTimes(1);
  });

  it('offers the download page after a failure', async () => {
    dialogActions.installUpdate = () => Promise.reject({ kind: 'internal', message: 'Updates install only in the Torvane app.' });
    const open = vi.fn(async () => {});
    dialogActions.openWebsitePage = open;
    host();
    const answer = dialogs.update('1.5.0', 'u');
    expect(await screen.findByText('Updates install only in the Torvane app.')).toBeTruthy();
    expect(screen.getAllByRole('button', { name: 'Close' }).length).toBeGreaterThan(0);
    fireEvent.click(screen.getByRole('button', { name: 'Download' }));
    await answer;
    expect(open).toHaveBeenCalledWith('download');
  });
});

describe('send again', () => {
  it('leaves out the pieces when the earlier send had no stock labels', () => {
    expect(sendAgainText('yesterday', 'S-1 and S-2')).toBe(
      'This job was sent before (yesterday) and cut from S-1 and S-2. If this send fixes that one, it takes its place. If it is another batch, both count.',
    );
    expect(sendAgainText('yesterday', '')).toBe(
      'This job was sent before (yesterday). If this send fixes that one, it takes its place. If it is another batch, both count.',
    );
  });
});

describe('toasts view', () => {
  let clock: FakeClock;
  beforeEach(() => (clock = installFakeClock()));
  afterEach(() => clock.restore());

  const stacked = () => [
    document.querySelector('.toasts__more')?.textContent ?? null,
    ...screen.queryAllByRole('status').map((e) => e.querySelector('.toast__title')!.textContent),
  ];

  it('stacks the newest two, counts the others, pushes out the oldest with a fifth, and an action runs and closes its toast', async () => {
    host();
    const run = vi.fn();
    act(() => {
      for (const t of ['A', 'B', 'C', 'D']) useToastStore.getState().show({ kind: 'info', title: t });
      useToastStore.getState().show({ kind: 'success', title: 'Recorded as Cut', action: { label: 'Undo', run } });
    });
    expect(stacked()).toEqual(['2 more messages', 'D', 'Recorded as Cut']);
    fireEvent.click(screen.getByRole('button', { name: 'Undo' }));
    expect(run).toHaveBeenCalledTimes(1);
    expect(stacked()).toEqual(['1 more message', 'C', 'D']);
    act(() => useToastStore.getState().dismiss(useToastStore.getState().toasts[2].id));
    expect(stacked()).toEqual([null, 'B', 'C']);
  });

  it('runs the lifetime of a counted toast too', () => {
    host();
    act(() => {
      useToastStore.getState().show({ kind: 'info', title: 'Old' });
      for (const t of ['E1', 'E2']) useToastStore.getState().show({ kind: 'error', title: t });
    });
    expect(stacked()).toEqual(['1 more message']);
    act(() => clock.advance(4000));
    expect(useToastStore.getState().toasts.map((t) => t.title)).toEqual(['E1', 'E2']);
    expect(document.querySelector('.toasts__more')).toBeNull();
  });

  it('dismisses each toast after its time', () => {
    host();
    act(() => {
      useToastStore.getState().show({ kind: 'error', title: 'Broke' });
      useToastStore.getState().show({ kind: 'info', title: 'Note', action: { label: 'Go', run: () => {} } });
    });
    act(() => clock.advance(9999));
    expect(screen.getByText('Broke')).toBeTruthy();
    act(() => clock.advance(1));
    expect(screen.queryByText('Broke')).toBeNull();
    act(() => clock.advance(1999));
    expect(screen.getByText('Note')).toBeTruthy();
    act(() => clock.advance(1));
    expect(screen.queryByText('Note')).toBeNull();
  });
});

describe('issue list', () => {
  const issue = (severity: Issue['severity'], message: string, at: Issue['at'] = null, instance_id: string | null = null): Issue => ({
    severity,
    code: 'Overlap',
    message,
    part_id: null,
    instance_id,
    at,
  });

  it('lists errors first, each severity in the given order', () => {
    const list = [issue('Warning', 'w1'), issue('Error', 'e1'), issue('Warning', 'w2'), issue('Error', 'e2')];
    expect(orderIssues(list).map((i) => i.message)).toEqual(['e1', 'e2', 'w1', 'w2']);
    render(<IssueList issues={[]} />);
    expect(screen.getByText('No issues.')).toBeTruthy();
  });

  it('focuses the view, selects the copy only when one is named, then runs onPick', () => {
    useViewStore.setState({ selection: ['keep'] });
    const onPick = vi.fn();
    render(<TooltipProvider><IssueList issues={[issue('Error', 'here', { x: 5, y: 6 }), issue('Warning', 'that copy', { x: 1, y: 2 }, 'c9'), issue('Warning', 'nowhere')]} onPick={onPick} /></TooltipProvider>);
    fireEvent.click(screen.getByRole('button', { name: /here/ }));
    expect(useViewStore.getState().camera).toMatchObject({ kind: 'focus', at: { x: 5, y: 6 } });
    expect(useViewStore.getState().selection).toEqual(['keep']);
    expect(onPick).toHaveBeenCalledTimes(1);
    fireEvent.click(screen.getByRole('button', { name: /that copy/ }));
    expect(useViewStore.getState().selection).toEqual(['c9']);
    expect(screen.queryByRole('button', { name: /nowhere/ })).toBeNull();
  });

  it('closes the issues dialog on a pick, and OK only closes it', async () => {
    host();
    const picked = dialogs.issues('Fix These Before Generating', 'intro', [issue('Error', 'overlap', { x: 1, y: 1 })]);
    fireEvent.click(await screen.findByRole('button', { name: /overlap/ }));
    await picked;
    expect(useViewStore.getState().camera?.kind).toBe('focus');
    useViewStore.setState(initialViewState());
    const ok = dialogs.issues('Fix These Before Generating', 'intro', [issue('Error', 'overlap', { x: 1, y: 1 })]);
    fireEvent.click(await screen.findByRole('button', { name: 'OK' }));
    await ok;
    expect(useViewStore.getState().camera).toBeNull();
  });
});
