// A clock the tests move by hand: display frames run when the test says, at
// the time it gives; timers fire when the time passes them.
import { clock, type Clock } from '../clock';

export interface FakeClock {
  /** Runs the waiting frame callbacks at this time, ms. */
  frame(ms: number): void;
  /** Moves the time on and fires the timers due. */
  advance(ms: number): void;
  pendingFrames(): number;
  restore(): void;
}

export function installFakeClock(): FakeClock {
  const real: Clock = { ...clock };
  let now = 0;
  let nextId = 1;
  const frames = new Map<number, (ms: number) => void>();
  const timers = new Map<number, { at: number; run: () => void }>();
  Object.assign(clock, {
    now: () => now,
    frame: (cb: (ms: number) => void) => (frames.set(nextId, cb), nextId++),
    cancelFrame: (id: number) => void frames.delete(id),
    timer: (cb: () => void, ms: number) => (timers.set(nextId, { at: now + ms, run: cb }), nextId++),
    cancelTimer: (id: number) => void timers.delete(id),
  } satisfies Clock);
  return {
    frame(ms) {
      now = Math.max(now, ms);
      const due = [...frames.values()];
      frames.clear();
      for (const cb of due) cb(ms);
    },
    advance(ms) {
      now += ms;
      for (const [id, t] of [...timers].sort((a, b) => a[1].at - b[1].at)) {
        if (t.at <= now && timers.delete(id)) t.run();
      }
    },
    pendingFrames: () => frames.size,
    restore: () => void Object.assign(clock, real),
  };
}
