import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { AutosaveEntry, ImportOutcome, OpenedJob, RecentEntry, SavedJob } from '../../app/forms';
import { initialAppState, useAppStore } from '../../app/app_store';
import { resetScreens, screens } from '../../app/screens';
import { freshServices, machine } from '../../app/tests/boot_fixtures';
import type { FakeApi } from '../../app/tests/fake_api';
import { dialogActions, resetDialogActions } from '../../dialogs/dialog_actions';
import { useDialogQueue } from '../dialog_queue';
import { useToastStore } from '../toast_store';
import { initialViewState, useViewStore } from '../view_store';
import { initialResultState, useResultStore } from '../result_store';
import { initialArrangeState, useArrangeStore } from '../arrange_store';
import { useJobStore } from '../job_store';
import { buildJobDoc } from '../job_doc';
import { installJobActions } from '../job_actions';
import {
  askToSaveChanges,
  bevelCouponJob,
  closeJobFlow,
  couponJob,
  forgetJobFileFlags,
  installJobFiles,
  newJobFlow,
  openJobFlow,
  openPaths,
  recoverJobFlow,
  retryHandedOver,
  saveJobFlow,
  takeHandedOverFiles,
} from '../job_files';
import { answerNext, part, preset, sheet } from './fixtures';

// Files are handed over only inside the app window; the file dialogs stay the
// browser's prompt, as outside the app.
vi.mock('../../app/bridge', async (original) => ({ ...(await original<typeof import('../../app/bridge')>()), inApp: true }));

const answers = join(import.meta.dirname, '../../../app/tests/data/forms/answers');
const recorded = <T>(name: string): T => JSON.parse(readFileSync(join(answers, name), 'utf8')) as T;
const openedJob = recorded<OpenedJob>('opened_job.json');
const savedJob = recorded<SavedJob>('saved_job.json');
const recentEntries = recorded<RecentEntry[]>('recent_entries.json');
const imported = recorded<Extract<ImportOutcome, { kind: 'imported' }>>('import_outcome_imported.json');

let fake: FakeApi;
let prompt: ReturnType<typeof vi.fn>;
beforeEach(() => {
  fake = freshServices();
  fake.answer('recent_jobs', recentEntries).answer('save_job', savedJob).answer('open_job', openedJob);
  useAppStore.setState({ ...initialAppState(), status: 'ready', machine: machine(), screen: 'start' });
  useJobStore.getState().close();
  useDialogQueue.setState({ queue: [] });
  useToastStore.setState({ toasts: [] });
  useViewStore.setState(initialViewState());
  useResultStore.setState(initialResultState());
  useArrangeStore.setState(initialArrangeState());
  resetScreens();
  resetDialogActions();
  installJobActions();
  installJobFiles();
  forgetJobFileFlags();
  prompt = vi.fn(() => null);
  vi.stubGlobal('prompt', prompt);
});
afterEach(() => vi.unstubAllGlobals());

const toasts = () => useToastStore.getState().toasts.map((t) => [t.kind, t.title, t.detail]);

/** An open job with unsaved changes, a preset and a sheet, never saved. */
function dirtyJob() {
  const job = useJobStore.getState();
  job.newJob(preset(), sheet);
  job.addParts([part('a')]);
  job.rename('Brackets');
  return useJobStore.getState();
}

describe('saveJobFlow', () => {
  it.each([
    ['/home/u/jobs/job', '/home/u/jobs/job.torvane'],
    ['/home/u/jobs/JOB.VESK', '/home/u/jobs/JOB.VESK'],
    ['/home/u/jobs/plate.Torvane', '/home/u/jobs/plate.Torvane'],
    ['/home/u/jobs/plate.dxf', '/home/u/jobs/plate.dxf.torvane'],
  ])('saves a new job chosen as %s under %s', async (chosen, path) => {
    const job = dirtyJob();
    prompt.mockReturnValueOnce(chosen);
    expect(await saveJobFlow()).toBe(true);
    expect(prompt).toHaveBeenCalledWith(expect.stringContaining('Save job as'), 'Brackets.torvane');
    expect(fake.callsOf('save_job')).toEqual([{ path, doc: buildJobDoc(job.id, null, job.doc) }]);
    // The store keeps what the native side answered.
    expect(useJobStore.getState()).toMatchObject({ path: savedJob.path, created: savedJob.created, dirty: false });
    expect(toasts()).toEqual([['success', 'Saved', 'brackets.torvane']]);
    expect(useAppStore.getState().recent).toEqual(recentEntries);
  });

  it('saves a job with a path there without asking, and asks again for save-as', async () => {
    useJobStore.getState().load(openedJob);
    useJobStore.getState().rename('Brackets 2');
    expect(await saveJobFlow()).toBe(true);
    expect(prompt).not.toHaveBeenCalled();
    expect(fake.callsOf('save_job')[0].path).toBe(openedJob.path);
    prompt.mockReturnValueOnce('/tmp/copy');
    expect(await saveJobFlow(true)).toBe(true);
    expect(fake.callsOf('save_job')[1].path).toBe('/tmp/copy.torvane');
  });

  it('says what went wrong beside a save that succeeded', async () => {
    dirtyJob();
    const warning = "The job was saved, but the list of recent jobs wasn't updated. recent.json isn't a file.";
    fake.answer('save_job', { ...savedJob, warnings: [warning] });
    prompt.mockReturnValueOnce('/home/u/jobs/job');
    expect(await saveJobFlow()).toBe(true);
    expect(toasts()).toEqual([
      ['success', 'Saved', 'brackets.torvane'],
      ['warning', 'Recent Jobs Not Updated', warning],
    ]);
    expect(useJobStore.getState()).toMatchObject({ dirty: false });
  });

  it('says "Nothing to Save Yet" for a job with a preset and no sheet', async () => {
    useJobStore.getState().newJob(preset(), null);
    expect(await saveJobFlow()).toBe(false);
    expect(toasts()).toEqual([['error', 'Nothing to Save Yet', 'Pick a sheet and a process first.']]);
    expect(prompt).not.toHaveBeenCalled();
    expect(fake.callsOf('save_job')).toEqual([]);
  });

  it('keeps the job unsaved when the save fails or its dialog is cancelled', async () => {
    dirtyJob();
    expect(await saveJobFlow()).toBe(false);
    fake.fail('save_job', { kind: 'io', message: 'The disk is full.' });
    prompt.mockReturnValueOnce('/tmp/a');
    expect(await saveJobFlow()).toBe(false);
    expect(toasts()).toEqual([['error', "Couldn't Save the Job", 'The disk is full.']]);
    expect(useJobStore.getState()).toMatchObject({ path: null, dirty: true });
    expect(fake.callsOf('recent_jobs')).toEqual([]);
  });
});

describe('askToSaveChanges', () => {
  it('asks nothing without a job or without changes', async () => {
    expect(await askToSaveChanges()).toBe(true);
    useJobStore.getState().load(openedJob);
    expect(await askToSaveChanges()).toBe(true);
    expect(useDialogQueue.getState().queue).toEqual([]);
  });

  it('answers no when "Save" is chosen and the save dialog is cancelled, and the job stays open', async () => {
    const job = dirtyJob();
    const closing = closeJobFlow();
    expect(await answerNext('save-changes', 'save')).toEqual({ name: 'Brackets' });
    await closing;
    expect(prompt).toHaveBeenCalledTimes(1);
    expect(useJobStore.getState()).toMatchObject({ open: true, id: job.id, dirty: true });
    const asking = askToSaveChanges();
    await answerNext('save-changes', 'save');
    expect(await asking).toBe(false);
  });

  it('drops the autosave of the job on "Don\'t Save" before the job closes', async () => {
    const job = dirtyJob();
    useAppStore.getState().go('workspace');
    const openWhenDropped: boolean[] = [];
    fake.answerWith('discard_autosave', () => (openWhenDropped.push(useJobStore.getState().open), null));
    const closing = closeJobFlow();
    await answerNext('save-changes', 'discard');
    await closing;
    expect(fake.callsOf('discard_autosave')).toEqual([{ id: job.id }]);
    expect(openWhenDropped).toEqual([true]);
    expect(useJobStore.getState().open).toBe(false);
    expect(useAppStore.getState()).toMatchObject({ screen: 'start', recent: recentEntries });
  });

  it('goes on after "Don\'t Save" when dropping the autosave fails, and stops on "Cancel"', async () => {
    dirtyJob();
    fake.fail('discard_autosave', { kind: 'io', message: 'gone' });
    let asking = askToSaveChanges();
    await answerNext('save-changes', 'discard');
    expect(await asking).toBe(true);
    asking = askToSaveChanges();
    await answerNext('save-changes', 'cancel');
    expect(await asking).toBe(false);
  });
});

describe('opening jobs', () => {
  it('opens a job into a fresh workspace, tells of another machine, and refreshes the recent list', async () => {
    useViewStore.setState({ tab: 'preview', sheet: 2, selection: ['x'], hover: 'x' });
    expect(await openJobFlow('/home/u/jobs/brackets.torvane')).toBe(true);
    expect(fake.callsOf('open_job')).toEqual([{ path: '/home/u/jobs/brackets.torvane' }]);
    expect(useJobStore.getState()).toMatchObject({ open: true, id: openedJob.doc.id, path: openedJob.path, dirty: false });
    expect(useViewStore.getState()).toMatchObject({ tab: 'prepare', sheet: 0, selection: [], hover: null, camera: { kind: 'fit-all' } });
    expect(useAppStore.getState()).toMatchObject({ screen: 'workspace', recent: recentEntries });
    expect(toasts()).toEqual(openedJob.warnings.map((w) => ['warning', 'Different Machine', w]));
  });

  it('leaves the previous job open and unsaved when the open fails', async () => {
    const job = dirtyJob();
    fake.fail('open_job', { kind: 'io', message: "Can't read /j/x.torvane." });
    const opening = openJobFlow('/j/x.torvane');
    await answerNext('save-changes', 'discard');
    expect(await opening).toBe(false);
    expect(useJobStore.getState()).toMatchObject({ open: true, id: job.id, dirty: true, doc: job.doc });
    expect(toasts()).toEqual([['error', "Couldn't Open x.torvane", "Can't read /j/x.torvane."]]);
    expect(fake.callsOf('recent_jobs')).toHaveLength(1);
  });

  it('asks the open dialog without a path and stops when it is cancelled', async () => {
    expect(await openJobFlow()).toBe(false);
    expect(prompt).toHaveBeenCalledWith(expect.stringContaining('Job file to open'), '');
    expect(fake.callsOf('open_job')).toEqual([]);
  });

  it('warns when the machine has a newer copy of the job preset', async () => {
    const stored = openedJob.doc.preset!;
    const saved = { ...stored, machine_id: 'shop-plasma', feed_mm_min: stored.feed_mm_min + 500 };
    useAppStore.setState({ presets: [{ preset: saved }] });
    await openJobFlow('/home/u/jobs/brackets.torvane');
    expect(toasts()).toContainEqual(['warning', 'Preset Changed', `This job has an older copy of ${stored.name}. Check Process.`]);
    useToastStore.setState({ toasts: [] });
    useAppStore.setState({ presets: [{ preset: { ...stored, machine_id: 'shop-plasma' } }] });
    await openJobFlow('/home/u/jobs/brackets.torvane');
    expect(toasts().map((t) => t[1])).not.toContain('Preset Changed');
  });
});

describe('openPaths', () => {
  it('opens the job of a job and two drawings and skips the drawings', async () => {
    await openPaths(['/d/a.dxf', '/home/u/jobs/brackets.TORVANE', '/d/b.svg']);
    expect(fake.callsOf('open_job')).toEqual([{ path: '/home/u/jobs/brackets.TORVANE' }]);
    expect(fake.callsOf('import_files')).toEqual([]);
    expect(toasts()).toContainEqual(['warning', 'Skipped 2 Files', 'A job opens on its own. Add drawings to it now.']);
  });

  it('imports drawings alone into the open job', async () => {
    const job = dirtyJob();
    fake.answer('import_files', [{ ...imported, parts: [{ ...imported.parts[0], id: 'new-part' }] }]);
    await openPaths(['/d/plate.dxf']);
    expect(fake.callsOf('import_files')).toEqual([{ paths: ['/d/plate.dxf'] }]);
    expect(useJobStore.getState()).toMatchObject({ id: job.id, doc: { partIds: ['a', 'new-part'] } });
    expect(useDialogQueue.getState().queue).toEqual([]);
  });

  it.each([
    ['setup', {}, 'Finish Setup First'],
    ['settings', {}, 'Close Settings First'],
    ['start', { running: true }, 'Arrange Is Running'],
  ] as const)('opens nothing on the %s screen %o: "%s"', async (screen, arrange, title) => {
    useAppStore.setState({ screen });
    useArrangeStore.setState(arrange);
    await openPaths(['/j/a.torvane']);
    expect(toasts()).toEqual([['info', title, 'Then open the file again.']]);
    expect(fake.calls).toEqual([]);
  });
});

describe('handed-over files', () => {
  it('waits while Settings is shown with one toast, then opens the file once Settings is left', async () => {
    fake.answer('take_opened', ['/home/u/jobs/brackets.torvane']);
    useAppStore.getState().openSettings();
    await takeHandedOverFiles(true);
    await takeHandedOverFiles(true);
    await retryHandedOver();
    expect(toasts()).toEqual([['info', 'Close Settings First', 'The file opens after that.']]);
    expect(fake.callsOf('take_opened')).toEqual([]);

    useAppStore.getState().closeSettings();
    await retryHandedOver();
    expect(fake.callsOf('take_opened')).toHaveLength(1);
    expect(fake.callsOf('open_job')).toEqual([{ path: '/home/u/jobs/brackets.torvane' }]);
    expect(toasts().filter((t) => t[0] === 'info')).toHaveLength(1);
    // Nothing waits any more: a later change asks nothing of the native side.
    await retryHandedOver();
    expect(fake.callsOf('take_opened')).toHaveLength(1);
  });

  it('waits for a shown dialog, and reads a failing take_opened as no files', async () => {
    fake.fail('take_opened', { kind: 'internal', message: 'x' });
    const asked = askToSaveChanges();
    dirtyJob();
    const question = askToSaveChanges();
    await takeHandedOverFiles(true);
    expect(toasts()).toEqual([['info', 'Close the Dialog First', 'The file opens after that.']]);
    await answerNext('save-changes', 'cancel');
    await Promise.all([asked, question]);
    await retryHandedOver();
    expect(fake.callsOf('take_opened')).toHaveLength(1);
    expect(fake.callsOf('open_job')).toEqual([]);
  });

  it('looks quietly at start-up on the setup screen, and takes the files once setup is done', async () => {
    fake.answer('take_opened', ['/home/u/jobs/brackets.torvane']);
    useAppStore.setState({ screen: 'setup' });
    await takeHandedOverFiles();
    expect(toasts()).toEqual([]);
    expect(fake.callsOf('take_opened')).toEqual([]);
    useAppStore.setState({ screen: 'start' });
    await retryHandedOver();
    expect(fake.callsOf('take_opened')).toHaveLength(1);
    expect(fake.callsOf('open_job')).toEqual([{ path: '/home/u/jobs/brackets.torvane' }]);
  });

  it('takes nothing before start-up is ready', async () => {
    useAppStore.setState({ status: 'loading' });
    await takeHandedOverFiles();
    expect(fake.calls).toEqual([]);
  });
});

describe('new, coupon and recovered jobs', () => {
  it('starts a new empty job only after the question goes on', async () => {
    const job = dirtyJob();
    const cancelled = newJobFlow();
    await answerNext('save-changes', 'cancel');
    expect(await cancelled).toBe(false);
    expect(useJobStore.getState().id).toBe(job.id);
    const fresh = newJobFlow();
    await answerNext('save-changes', 'discard');
    expect(await fresh).toBe(true);
    expect(useJobStore.getState()).toMatchObject({ open: true, dirty: false, doc: { preset: null, sheet: null, partIds: [] } });
    expect(useAppStore.getState().screen).toBe('workspace');
  });

  it('makes coupon jobs on the machine first stock size, else on 48 x 96 in', async () => {
    const coupon = { ...openedJob, path: null };
    fake.answer('coupon_job', coupon).answer('bevel_coupon_job', coupon);
    const p = preset('mild-6');
    await couponJob(p);
    expect(fake.callsOf('coupon_job')).toEqual([{ preset: p, sheet: { w_mm: 1219.2, l_mm: 2438.4, label: '4 x 8' } }]);
    expect(useJobStore.getState()).toMatchObject({ open: true, path: null, dirty: true });
    expect(useAppStore.getState().screen).toBe('workspace');
    useJobStore.getState().markSaved('/tmp/c.torvane', null);

    useAppStore.setState({ machine: null });
    await bevelCouponJob(p, 30);
    expect(fake.callsOf('bevel_coupon_job')).toEqual([
      { preset: p, sheet: { w_mm: 1219.2, l_mm: 2438.4, label: '48 x 96 in' }, angle_deg: 30 },
    ]);
    expect(toasts()).toEqual([
      ['info', 'Coupon Job', 'Cut it with mild-6, then measure it with calipers.'],
      ['info', 'Bevel Coupon Job', 'Dry run it, cut it with mild-6, then measure it.'],
    ]);

    fake.fail('bevel_coupon_job', { kind: 'input', message: 'No bevel head.' });
    useJobStore.getState().markSaved('/tmp/b.torvane', null);
    const before = useJobStore.getState();
    await bevelCouponJob(p, 30);
    expect(toasts().at(-1)).toEqual(['error', "Couldn't Make the Bevel Coupon Job", 'No bevel head.']);
    expect(useJobStore.getState().doc).toBe(before.doc);
  });

  it('recovers an autosaved job as unsaved and drops it from the list', async () => {
    const entries = recorded<AutosaveEntry[]>('autosave_entries.json');
    useAppStore.setState({ recovery: entries });
    fake.answer('recover_job', { ...openedJob, path: null, warnings: [] });
    await recoverJobFlow(entries[0].id);
    expect(fake.callsOf('recover_job')).toEqual([{ id: entries[0].id }]);
    expect(useJobStore.getState()).toMatchObject({ open: true, id: openedJob.doc.id, path: null, dirty: true });
    expect(useAppStore.getState()).toMatchObject({ recovery: [], screen: 'workspace' });
    expect(toasts()).toEqual([['success', 'Recovered', 'Brackets is back. Save it to keep it.']]);
  });

  it('keeps the list and the screen when the recovery fails', async () => {
    const entries = [{ id: 'j-1', name: 'Gone', modified: '2025-03-02T10:15:30Z', path: '/a/j-1.json' }];
    useAppStore.setState({ recovery: entries });
    fake.fail('recover_job', { kind: 'not_found', message: 'That autosave is gone.' });
    await recoverJobFlow('j-1');
    expect(toasts()).toEqual([['error', "Couldn't Recover the Job", 'That autosave is gone.']]);
    expect(useAppStore.getState()).toMatchObject({ recovery: entries, screen: 'start' });
    expect(useJobStore.getState().open).toBe(false);
  });
});

describe('installJobFiles', () => {
  it('puts its flows in the registry in place of the plain new job, and the install behind the update dialog', async () => {
    expect(screens.newJobFlow).toBe(newJobFlow);
    expect(screens.openJobFlow).toBe(openJobFlow);
    fake.fail('install_update', { kind: 'update', message: 'The package is not signed.' });
    await expect(dialogActions.installUpdate('https://x/latest.json', () => {})).rejects.toThrow('The package is not signed.');
    fake.fail('open_website', { kind: 'io', message: 'No browser.' });
    await dialogActions.openWebsitePage('download');
    expect(toasts()).toEqual([['error', "Couldn't Open the Browser", 'No browser.']]);
  });
});
