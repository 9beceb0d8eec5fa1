import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { freshServices } from '../../app/tests/boot_fixtures';
import type { FakeApi } from '../../app/tests/fake_api';
import { useToastStore } from '../toast_store';
import { useJobStore } from '../job_store';
import { buildJobDoc } from '../job_doc';
import { autosaveEveryMs, autosaveNow, forgetAutosaveWarning, startAutosave } from '../autosave';
import { installFakeClock, type FakeClock } from './fake_clock';
import { part, preset, sheet } from './fixtures';

let fake: FakeApi;
let time: FakeClock;
let stop: () => void;
beforeEach(() => {
  fake = freshServices();
  time = installFakeClock();
  useJobStore.getState().close();
  useToastStore.setState({ toasts: [] });
  forgetAutosaveWarning();
  stop = startAutosave();
});
afterEach(() => {
  stop();
  time.restore();
});

/** One period of the timer, and the write it started, if any. */
async function minute() {
  time.advance(autosaveEveryMs);
  await new Promise((settle) => setTimeout(settle, 0));
}

function dirtyJob() {
  const job = useJobStore.getState();
  job.newJob(preset(), sheet);
  job.addParts([part('a')]);
  return useJobStore.getState();
}

const warnings = () => useToastStore.getState().toasts.map((t) => [t.kind, t.title, t.detail]);

describe('autosave', () => {
  it('writes the unsaved job every minute and keeps it unsaved', async () => {
    const job = dirtyJob();
    time.advance(autosaveEveryMs - 1);
    expect(fake.callsOf('autosave_job')).toEqual([]);
    await minute();
    await minute();
    expect(fake.callsOf('autosave_job')).toEqual([
      { doc: buildJobDoc(job.id, null, job.doc) },
      { doc: buildJobDoc(job.id, null, job.doc) },
    ]);
    expect(useJobStore.getState().dirty).toBe(true);
  });

  it('warns once for failures in a row, and again after one that worked', async () => {
    dirtyJob();
    fake.fail('autosave_job', { kind: 'io', message: 'The data folder is full.' });
    await minute();
    await minute();
    const warning = ['warning', "Autosave Didn't Work", 'The data folder is full. Save the job yourself to keep your changes.'];
    expect(warnings()).toEqual([warning]);
    fake.answer('autosave_job', null);
    await minute();
    fake.fail('autosave_job', { kind: 'io', message: 'The data folder is full.' });
    await minute();
    expect(warnings()).toEqual([warning, warning]);
    expect(fake.callsOf('autosave_job')).toHaveLength(4);
  });

  it('writes nothing for a saved, a closed or an incomplete job', async () => {
    dirtyJob();
    useJobStore.getState().markSaved('/j/a.torvane', null);
    await minute();
    useJobStore.getState().close();
    await minute();
    useJobStore.getState().newJob(preset(), null);
    useJobStore.getState().addParts([part('a')]);
    await minute();
    expect(fake.callsOf('autosave_job')).toEqual([]);
  });

  it('runs one timer however often it starts, and a stale stop leaves the running one', async () => {
    const first = stop;
    startAutosave();
    stop = startAutosave();
    first();
    dirtyJob();
    await minute();
    expect(fake.callsOf('autosave_job')).toHaveLength(1);
    stop();
    await minute();
    expect(fake.callsOf('autosave_job')).toHaveLength(1);
  });

  it('joins a write still running instead of starting a second', async () => {
    dirtyJob();
    let finish = () => {};
    fake.answerWith('autosave_job', () => new Promise<null>((settle) => (finish = () => settle(null))));
    const first = autosaveNow();
    expect(autosaveNow()).toBe(first);
    await minute();
    finish();
    await first;
    expect(fake.callsOf('autosave_job')).toHaveLength(1);
  });
});
