// The time sources of the workspace stores: the clock, display frames and
// timers. One object, so tests run the stores on a clock of their own.
export interface Clock {
  /** Milliseconds, monotonic. */
  now(): number;
  /** Calls back on the next display frame with its time in milliseconds. */
  frame(callback: (ms: number) => void): number;
  cancelFrame(id: number): void;
  timer(callback: () => void, ms: number): number;
  cancelTimer(id: number): void;
}

export const clock: Clock = {
  now: () => performance.now(),
  frame: (cb) => requestAnimationFrame(cb),
  cancelFrame: (id) => cancelAnimationFrame(id),
  timer: (cb, ms) => window.setTimeout(cb, ms),
  cancelTimer: (id) => window.clearTimeout(id),
};
