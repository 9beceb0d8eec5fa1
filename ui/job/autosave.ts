// Autosave: while the open job has unsaved changes, the page hands it to the
// native side every minute, which keeps it until the job is saved or its
// changes are dropped; what is left at the next start is offered back. A
// failing autosave is told once, until one works again.
import { errorMessage } from '../app/bridge';
import { services } from '../app/services';
import { buildJobDoc } from './job_doc';
import { useJobStore } from './job_store';
import { clock } from './clock';
import { toast } from './toast_store';

export const autosaveEveryMs = 60_000;

// Whether the user was warned already that autosave fails.
let warned = false;
let timer: number | null = null;
let generation = 0;
let running: Promise<void> | null = null;

/** Puts the warning flag back (tests). */
export function forgetAutosaveWarning(): void {
  warned = false;
}

async function write(): Promise<void> {
  const job = useJobStore.getState();
  if (!job.open || !job.dirty) return;
  const doc = buildJobDoc(job.id, job.created, job.doc);
  if (!doc) return;
  try {
    await services.api.autosaveJob(doc);
    warned = false;
  } catch (e) {
    if (warned) return;
    warned = true;
    toast.warning("Autosave Didn't Work", `${errorMessage(e)} Save the job yourself to keep your changes.`);
  }
}

/** Hands the open job to the native side now when it has unsaved changes; one write at a time. */
export function autosaveNow(): Promise<void> {
  running ??= write().finally(() => {
    running = null;
  });
  return running;
}

function stop(): void {
  if (timer !== null) clock.cancelTimer(timer);
  timer = null;
}

/** Autosaves every minute from now on, in place of any earlier timer; answers its stop. */
export function startAutosave(): () => void {
  stop();
  const run = ++generation;
  const tick = () => {
    timer = clock.timer(tick, autosaveEveryMs);
    void autosaveNow();
  };
  timer = clock.timer(tick, autosaveEveryMs);
  // A stop left over from an earlier start does not end a later one.
  return () => {
    if (run === generation) stop();
  };
}
