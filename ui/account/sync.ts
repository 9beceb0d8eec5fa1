// The company sync cycle: the page carries records between the company's
// record table on the hosted service and the native side's sync commands,
// which keep the local copies and all the bookkeeping and settle which copy
// wins. This module decides when a cycle runs, lets one run at a time, bounds
// it with a time-out and reports its status. One of each of its state for the
// whole page.
import type { CommandApi } from '../app/bridge';
import type { SyncChanges } from '../app/forms';
import { clock } from '../job/clock';
import { serviceMessage, type Record, type RecordsChannel, type ServiceClient } from './service_client';
import { ruleTexts } from './service_rules';

export type { SyncChanges } from '../app/forms';

export const syncLimits = {
  /** Rows asked for per query of the record table. */
  pageSize: 500,
  /** Outbox records sent per push. */
  pushSlice: 200,
  /** Delay of a requested cycle; each new request restarts it. */
  debounceMs: 2000,
  /** Longest a cycle may take before it is abandoned. */
  timeoutMs: 45_000,
  /** A cycle still running after this long reports "syncing". */
  syncingDelayMs: 800,
  /** Label numbers asked for per block. */
  labelBlock: 50,
} as const;

export const syncTimeoutMessage = "Torvane's server didn't answer in time.";

export type SyncPhase = 'syncing' | 'idle' | 'error';

export interface SyncStatus {
  phase: SyncPhase;
  /** The last successful cycle of this session, ms since the epoch, or null. */
  last: number | null;
  /** The failure sentence in the error phase, else null. */
  message: string | null;
}

/** The native commands a cycle uses. */
export type SyncBackend = Pick<
  CommandApi,
  'syncJoin' | 'syncClock' | 'syncCursor' | 'syncApply' | 'syncOutbox' | 'syncPushed' | 'syncLabelNeeds' | 'syncTakeLabels'
>;

/** What a cycle needs to run: the service, the native side and the company. */
export interface SyncTarget {
  client: ServiceClient;
  backend: SyncBackend;
  company: string;
}

export interface SyncSession extends SyncTarget {
  onStatus(status: SyncStatus): void;
  /** The change flags of a finished cycle. */
  onChanged(changes: SyncChanges): void;
}

export interface PullOutcome {
  pulled: number;
  changed: SyncChanges;
}

export interface CycleOutcome extends PullOutcome {
  pushed: number;
  /** What the cycle could not do while the rest went on (a kind's label numbers used up); absent when none. */
  problem?: string;
}

export const noChanges: SyncChanges = Object.freeze({ stock: false, presets: false, costs: false, machines: false });

export function mergeChanges(a: SyncChanges, b: SyncChanges): SyncChanges {
  return { stock: a.stock || b.stock, presets: a.presets || b.presets, costs: a.costs || b.costs, machines: a.machines || b.machines };
}

/** The failure of a cycle that ran out of time. */
class SyncTimeout extends Error {
  constructor() {
    super(syncTimeoutMessage);
    this.name = 'SyncTimeout';
  }
}

interface SyncModule {
  session: SyncSession | null;
  channel: RecordsChannel | null;
  /** The client the channel belongs to, which removes it. */
  channelClient: ServiceClient | null;
  /** Whether the channel said "SUBSCRIBED" once already. */
  subscribed: boolean;
  debounce: number | null;
  running: boolean;
  queued: boolean;
  last: number | null;
  /**
   * The native command last sent, settled or not. A cycle abandoned at its
   * time-out may still have one under way; the next cycle's first command
   * waits for it, so an old apply or push never lands after the new join.
   */
  sent: Promise<unknown>;
  listening: boolean;
}

const state: SyncModule = {
  session: null,
  channel: null,
  channelClient: null,
  subscribed: false,
  debounce: null,
  running: false,
  queued: false,
  last: null,
  sent: Promise.resolve(),
  listening: false,
};

const hasWindow = typeof window !== 'undefined';

const onOnline = () => void runSync();
const onFocus = () => requestSync();

function listen(on: boolean): void {
  if (!hasWindow || state.listening === on) return;
  state.listening = on;
  const change = on ? window.addEventListener.bind(window) : window.removeEventListener.bind(window);
  change('online', onOnline);
  change('focus', onFocus);
}

function clearDebounce(): void {
  if (state.debounce !== null) clock.cancelTimer(state.debounce);
  state.debounce = null;
}

/** Takes the session: drops any earlier one, opens the company's live channel and runs a cycle at once. */
export function startSync(session: SyncSession): void {
  stopSync();
  state.session = session;
  state.last = null;
  state.subscribed = false;
  listen(true);
  state.channelClient = session.client;
  state.channel = session.client.subscribeRecords(
    session.company,
    () => {
      if (state.session === session) requestSync();
    },
    (status) => {
      if (state.session !== session || status !== 'SUBSCRIBED') return;
      // The first subscription follows the start, which ran a cycle already; a later one is a reconnect.
      if (state.subscribed) requestSync();
      state.subscribed = true;
    },
  );
  void runSync();
}

/** Drops the session; a cycle already running goes on, but reports nothing any more. */
export function stopSync(): void {
  if (state.channel && state.channelClient) void state.channelClient.removeChannel(state.channel).catch(() => {});
  state.channel = null;
  state.channelClient = null;
  state.session = null;
  clearDebounce();
  listen(false);
}

/** With a session, (re)starts the debounce; a cycle follows when it runs out. */
export function requestSync(): void {
  if (!state.session) return;
  clearDebounce();
  state.debounce = clock.timer(() => {
    state.debounce = null;
    void runSync();
  }, syncLimits.debounceMs);
}

/** A cycle at once, or queued behind the running one. */
export function syncNow(): Promise<void> {
  return runSync();
}

/**
 * One cycle under the single-flight rule: while one runs, a request only
 * sets the queued flag, and exactly one more cycle follows it. Answers when
 * this call's cycle has ended (at once when it was queued); never fails.
 */
export async function runSync(): Promise<void> {
  const session = state.session;
  if (!session) return;
  if (state.running) {
    state.queued = true;
    return;
  }
  state.running = true;
  const abort = new AbortController();
  const current = () => state.session === session;
  const syncing = clock.timer(() => {
    if (current()) session.onStatus({ phase: 'syncing', last: state.last, message: null });
  }, syncLimits.syncingDelayMs);
  let timeout = 0;
  const timedOut = new Promise<never>((_, reject) => {
    timeout = clock.timer(() => {
      const failure = new SyncTimeout();
      abort.abort(failure);
      reject(failure);
    }, syncLimits.timeoutMs);
  });
  const cycle = runSyncCycle(session, abort.signal);
  // An abandoned cycle's own failure is nobody's news.
  cycle.catch(() => {});
  try {
    const outcome = await Promise.race([cycle, timedOut]);
    if (current()) {
      // A cycle with a problem brought its changes but did not sync everything.
      if (!outcome.problem) state.last = Date.now();
      session.onChanged(outcome.changed);
      if (outcome.problem) session.onStatus({ phase: 'error', last: state.last, message: outcome.problem });
      else session.onStatus({ phase: 'idle', last: state.last, message: null });
    }
  } catch (failure) {
    const message = failure instanceof SyncTimeout || abort.signal.aborted ? syncTimeoutMessage : serviceMessage(failure);
    if (current()) session.onStatus({ phase: 'error', last: state.last, message });
  } finally {
    clock.cancelTimer(syncing);
    clock.cancelTimer(timeout);
    state.running = false;
  }
  if (state.queued) {
    state.queued = false;
    void runSync();
  }
}

/** Sends one native command after the one sent before it has settled, unless the cycle was abandoned. */
async function native<T>(signal: AbortSignal, send: () => Promise<T>): Promise<T> {
  await state.sent;
  signal.throwIfAborted();
  const answer = send();
  state.sent = answer.then(
    () => {},
    () => {},
  );
  return answer;
}

/** A service call's answer; the call fails when the cycle was abandoned meanwhile. */
async function service<T>(signal: AbortSignal, call: () => Promise<T>): Promise<T> {
  signal.throwIfAborted();
  const answer = await call();
  signal.throwIfAborted();
  return answer;
}

/** Pulls every record above the native side's position, a page at a time. */
export async function pullRecords(target: SyncTarget, signal: AbortSignal): Promise<PullOutcome> {
  const { client, backend, company } = target;
  let position = await native(signal, () => backend.syncCursor());
  let pulled = 0;
  let changed = noChanges;
  for (;;) {
    const rows: Record[] = await service(signal, () => client.recordsAfter(company, position, syncLimits.pageSize, signal));
    if (rows.length === 0) break;
    changed = mergeChanges(changed, await native(signal, () => backend.syncApply(rows)));
    pulled += rows.length;
    position = rows[rows.length - 1].seq ?? position;
    if (rows.length < syncLimits.pageSize) break;
  }
  return { pulled, changed };
}

/**
 * Tells the native side the service's time, so that it stamps its changes in
 * that time: the answer's time is taken as the service's at the middle of the
 * call, moved on by the time since then.
 */
async function learnServiceTime(target: SyncTarget, signal: AbortSignal): Promise<SyncChanges> {
  const asked = Date.now();
  const time = await service(signal, () => target.client.serviceTime(signal));
  const answered = Date.now();
  const at = Date.parse(time);
  return native(signal, () => target.backend.syncClock(new Date(at + (answered - asked) / 2 + (Date.now() - answered)).toISOString()));
}

/** One cycle: join, learn the service's time, pull, push the outbox in slices, pull again after a push, then label blocks. */
export async function runSyncCycle(target: SyncTarget, signal: AbortSignal): Promise<CycleOutcome> {
  const { client, backend, company } = target;
  await native(signal, () => backend.syncJoin(company));
  const clocked = await learnServiceTime(target, signal);
  const first = await pullRecords(target, signal);
  let pulled = first.pulled;
  let changed = mergeChanges(clocked, first.changed);
  const outbox = await native(signal, () => backend.syncOutbox());
  for (let at = 0; at < outbox.length; at += syncLimits.pushSlice) {
    const slice = outbox.slice(at, at + syncLimits.pushSlice);
    const answers = await service(signal, () => client.pushRecords(company, slice, signal));
    changed = mergeChanges(changed, await native(signal, () => backend.syncPushed(slice, answers ?? [])));
  }
  if (outbox.length > 0) {
    const again = await pullRecords(target, signal);
    pulled += again.pulled;
    changed = mergeChanges(changed, again.changed);
  }
  const needs = await native(signal, () => backend.syncLabelNeeds());
  let problem: string | undefined;
  for (const need of needs) {
    let start: number;
    try {
      start = await service(signal, () => client.takeLabels(company, need.kind, syncLimits.labelBlock, need.above, signal));
    } catch (failure) {
      // A kind whose numbers are used up refuses only its own block.
      if (signal.aborted || serviceMessage(failure) !== ruleTexts.labelsRunOut) throw failure;
      problem = ruleTexts.labelsRunOut;
      continue;
    }
    await native(signal, () => backend.syncTakeLabels(need.kind, start, syncLimits.labelBlock));
  }
  return { pulled, pushed: outbox.length, changed, ...(problem ? { problem } : {}) };
}

/** Puts the module back to its start (tests). */
export function resetSync(): void {
  stopSync();
  Object.assign(state, { running: false, queued: false, last: null, subscribed: false, sent: Promise.resolve() });
}
