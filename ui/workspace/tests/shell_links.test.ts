import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { useAppStore } from '../../app/app_store';
import type { FakeApi } from '../../app/tests/fake_api';
import { useJobStore } from '../../job/job_store';
import { useViewStore } from '../../job/view_store';
import { useDialogQueue } from '../../job/dialog_queue';
import { useToastStore } from '../../job/toast_store';
import { installFakeClock, type FakeClock } from '../../job/tests/fake_clock';
import { answerNext, part, preset, sheet } from '../../job/tests/fixtures';
import { forgetTitle, startShellLinks, windowTitle } from '../shell_links';
import { freshWorkspace, openedJob } from './fresh_workspace';

// The shell's events come from this stand-in: `emit` calls the listeners of an event.
const shell = vi.hoisted(() => {
  const listeners = new Map<string, Set<(p: unknown) => void>>();
  return {
    listeners,
    emit(event: string, payload: unknown = null) {
      for (const cb of [...(listeners.get(event) ?? [])]) cb(payload);
    },
    api: {
      setTitle: vi.fn(async (title: string) => void title),
      close: vi.fn(async () => undefined),
      listen: vi.fn((event: string, cb: (p: unknown) => void) => {
        if (!listeners.has(event)) listeners.set(event, new Set());
        listeners.get(event)!.add(cb);
        return () => void listeners.get(event)!.delete(cb);
      }),
    },
  };
});
vi.mock('../../shell/shell_api', () => ({ shellApi: shell.api }));
vi.mock('../../app/bridge', async (original) => ({ ...(await original<typeof import('../../app/bridge')>()), inApp: true }));


let fake: FakeApi;
let clock: FakeClock;
let stop: () => void;
beforeEach(() => {
  fake = freshWorkspace({ screen: 'start' });
  fake.answer('open_job', openedJob).answer('recent_jobs', []);
  clock = installFakeClock();
  forgetTitle();
  shell.listeners.clear();
  shell.api.setTitle.mockClear();
  shell.api.close.mockClear();
  stop = startShellLinks();
});
afterEach(() => {
  stop();
  clock.restore();
});

const settle = () => new Promise((r) => setTimeout(r, 0));
const titles = () => shell.api.setTitle.mock.calls.map((c) => c[0]);

describe('window title', () => {
  it('follows the job: a bullet while dirty, none once saved, the product alone with no job; never re-applied unchanged', () => {
    const job = useJobStore.getState();
    job.newJob(preset(), sheet);
    job.setOffcuts(true);
    job.rename('Untitled job');
    job.setRest(true);
    useJobStore.getState().markSaved('/jobs/a.torvane', null);
    useViewStore.getState().setSheet(1);
    useJobStore.getState().close();
    // The second edit gave the same title: it was not applied again.
    expect(titles()).toEqual(['Torvane', 'Untitled job - Torvane', '• Untitled job - Torvane', 'Untitled job - Torvane', 'Torvane']);
  });

  it('is the tab title too, for a page in a browser', () => {
    useJobStore.getState().newJob(preset(), sheet);
    useJobStore.getState().rename('Brackets');
    expect(document.title).toBe('• Brackets - Torvane');
  });

  it('reads the name and the dirty mark', () => {
    expect(windowTitle({ open: true, dirty: true, doc: { ...useJobStore.getState().doc, name: 'Untitled job' } })).toBe(
      '• Untitled job - Torvane',
    );
    expect(windowTitle({ open: false, dirty: true, doc: useJobStore.getState().doc })).toBe('Torvane');
  });
});

describe('shell events', () => {
  it('two open-files events 100 ms apart give one take_opened 300 ms after the second', async () => {
    fake.answer('take_opened', []);
    shell.emit('open-files');
    clock.advance(100);
    shell.emit('open-files');
    clock.advance(299);
    await settle();
    expect(fake.callsOf('take_opened')).toHaveLength(0);
    clock.advance(1);
    await settle();
    expect(fake.callsOf('take_opened')).toHaveLength(1);
    clock.advance(1000);
    await settle();
    expect(fake.callsOf('take_opened')).toHaveLength(1);
  });

  it('a drop of a job and two drawings opens the job and skips the drawings', async () => {
    shell.emit('drag-enter');
    expect(useViewStore.getState().fileDragOver).toBe(true);
    shell.emit('drag-drop', { paths: ['/a/plate.dxf', '/a/Brackets.TORVANE', '/a/b.svg'], x: 10, y: 10 });
    expect(useViewStore.getState().fileDragOver).toBe(false);
    await vi.waitFor(() => expect(useJobStore.getState().open).toBe(true));
    await vi.waitFor(() => expect(useToastStore.getState().toasts.map((t) => t.title)).toContain('Skipped 2 Files'));
    expect(fake.callsOf('open_job')).toEqual([{ path: '/a/Brackets.TORVANE' }]);
    expect(fake.callsOf('import_files')).toHaveLength(0);
  });

  it('drag-over highlights and drag-leave clears', () => {
    shell.emit('drag-over', { x: 1, y: 2 });
    expect(useViewStore.getState().fileDragOver).toBe(true);
    shell.emit('drag-leave');
    expect(useViewStore.getState().fileDragOver).toBe(false);
  });

  it('files handed over while settings are open wait, and open once settings close', async () => {
    fake.answer('take_opened', ['/a/Brackets.torvane']);
    useAppStore.setState({ screen: 'settings' });
    shell.emit('open-files');
    clock.advance(300);
    await settle();
    expect(useToastStore.getState().toasts.map((t) => t.title)).toEqual(['Close Settings First']);
    expect(fake.callsOf('take_opened')).toHaveLength(0);
    useAppStore.setState({ screen: 'start' });
    await vi.waitFor(() => expect(useJobStore.getState().open).toBe(true));
    expect(fake.callsOf('take_opened')).toHaveLength(1);
  });

  describe('close request with unsaved changes', () => {
    const dirtyJob = () => {
      useJobStore.getState().newJob(preset(), sheet);
      useJobStore.getState().addParts([part('a')]);
    };

    it('Cancel keeps the window', async () => {
      dirtyJob();
      shell.emit('close-requested');
      expect(await answerNext('save-changes', 'cancel')).toEqual({ name: 'a' });
      await settle();
      expect(shell.api.close).not.toHaveBeenCalled();
    });

    it("Don't Save drops the autosave and closes the window once", async () => {
      dirtyJob();
      shell.emit('close-requested');
      // A second request while the question is open asks nothing more.
      shell.emit('close-requested');
      await answerNext('save-changes', 'discard');
      await vi.waitFor(() => expect(shell.api.close).toHaveBeenCalledOnce());
      expect(fake.callsOf('discard_autosave')).toEqual([{ id: useJobStore.getState().id }]);
      expect(useDialogQueue.getState().queue).toHaveLength(0);
    });

    it('with nothing unsaved closes at once', async () => {
      shell.emit('close-requested');
      await vi.waitFor(() => expect(shell.api.close).toHaveBeenCalledOnce());
    });
  });
});

describe('error reports', () => {
  it('sends uncaught errors and rejections to report_ui_error, and ignores its failure', async () => {
    fake.fail('report_ui_error', { kind: 'internal', message: 'log is full' });
    window.dispatchEvent(new ErrorEvent('error', { message: 'x is not a function', filename: 'index.js', lineno: 12 }));
    const rejection = new Event('unhandledrejection') as PromiseRejectionEvent;
    Object.assign(rejection, { reason: new Error('lost the stream') });
    window.dispatchEvent(rejection);
    const text = new Event('unhandledrejection') as PromiseRejectionEvent;
    Object.assign(text, { reason: 42 });
    window.dispatchEvent(text);
    await settle();
    expect(fake.callsOf('report_ui_error').map((a) => a.message)).toEqual([
      'x is not a function at index.js:12',
      'Unhandled: lost the stream',
      'Unhandled: 42',
    ]);
    expect(useToastStore.getState().toasts).toEqual([]);
  });

  it('stops listening once undone', () => {
    stop();
    stop = () => {};
    window.dispatchEvent(new ErrorEvent('error', { message: 'late', filename: 'a.js', lineno: 1 }));
    shell.emit('drag-enter');
    useJobStore.getState().newJob(null, null);
    expect(fake.callsOf('report_ui_error')).toHaveLength(0);
    expect(useViewStore.getState().fileDragOver).toBe(false);
    expect(titles()).toEqual(['Torvane']);
  });
});
