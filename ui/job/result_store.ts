// The last generate answer, the job revision it was made for, and the
// playback of the shown sheet's toolpath on display frames.
import { create } from 'zustand';
import type { GenerateResult, SheetResult, ToolpathOp } from '../app/forms';
import { clock } from './clock';
import { useViewStore } from './view_store';

export const playbackSpeeds = [1, 2, 5, 10, 25, 50, 100] as const;
/** Real time one frame may add, seconds: a late frame does not jump ahead. */
export const maxFrameStep = 0.25;

/** The program time of one sheet's toolpath: the start of every step and the total. */
export class OpTimeline {
  readonly count: number;
  readonly total: number;
  private readonly starts: Float64Array;

  constructor(durations: readonly (number | undefined)[], count: number) {
    this.count = count;
    const held = Array.from({ length: count }, (_, i) => Math.max(0, durations[i] ?? 0) || 0);
    const each = count > 0 && !held.some((d) => d > 0) ? held.map(() => 1) : held;
    this.starts = new Float64Array(count + 1);
    for (let i = 0; i < count; i++) this.starts[i + 1] = this.starts[i] + each[i];
    this.total = this.starts[count];
  }

  startOf(i: number): number {
    return this.starts[Math.min(this.count, Math.max(0, Math.floor(i)))];
  }

  /** The step running at time t and how much of it has run. */
  at(t: number): { index: number; fraction: number } {
    if (this.count === 0 || t >= this.total) return { index: this.count, fraction: 0 };
    const time = Math.max(0, t);
    // The last step whose start is at or before t.
    let lo = 0;
    let hi = this.count - 1;
    while (lo < hi) {
      const mid = (lo + hi + 1) >> 1;
      if (this.starts[mid] <= time) lo = mid;
      else hi = mid - 1;
    }
    const length = this.starts[lo + 1] - this.starts[lo];
    return { index: lo, fraction: length > 0 ? (time - this.starts[lo]) / length : 0 };
  }
}

const emptyTimeline = new OpTimeline([], 0);
const timelines = new WeakMap<SheetResult, OpTimeline>();

function stepsOf(sheet: SheetResult): ToolpathOp[] {
  return sheet.toolpath?.ops ?? [];
}

/** The sheet result's timeline, made once and kept with that result. */
export function timelineOf(sheet: SheetResult | null | undefined): OpTimeline {
  if (!sheet) return emptyTimeline;
  let t = timelines.get(sheet);
  if (!t) {
    t = new OpTimeline(sheet.op_seconds, stepsOf(sheet).length);
    timelines.set(sheet, t);
  }
  return t;
}

/** The start times of the sheet's pierces, in order. */
function pierceStarts(sheet: SheetResult): number[] {
  const t = timelineOf(sheet);
  const out: number[] = [];
  stepsOf(sheet).forEach((op, i) => {
    if (typeof op === 'object' && 'Pierce' in op) out.push(t.startOf(i));
  });
  return out;
}

/** The result's sheet at the view's sheet index, held to its last sheet. */
export function shownSheetResult(result: GenerateResult | null, viewSheet: number): SheetResult | null {
  if (!result || result.sheets.length === 0) return null;
  return result.sheets[Math.min(viewSheet, result.sheets.length - 1)];
}

/** No result, or one made for another revision of the job. */
export function resultStale(result: GenerateResult | null, resultRevision: number, jobRevision: number): boolean {
  return !result || resultRevision !== jobRevision;
}

/** The result when it is for this revision and every sheet has G-code; else null. */
export function readyResultOf(result: GenerateResult | null, resultRevision: number, jobRevision: number): GenerateResult | null {
  if (resultStale(result, resultRevision, jobRevision)) return null;
  return result!.sheets.every((s) => s.gcode_ready) ? result : null;
}

export interface ResultState {
  result: GenerateResult | null;
  revision: number;
  generating: boolean;
  time: number;
  playing: boolean;
  speed: number;
}

export interface ResultActions {
  setTime(seconds: number): void;
  setSpeed(speed: number): void;
  play(): void;
  pause(): void;
  toggle(): void;
  stepCut(direction: number): void;
  setResult(result: GenerateResult, revision: number): void;
  showSheet(): void;
  setGenerating(on: boolean): void;
  clear(): void;
}

export type ResultStore = ResultState & ResultActions;

export const initialResultState = (): ResultState => ({
  result: null,
  revision: -1,
  generating: false,
  time: 0,
  playing: false,
  speed: 10,
});

/**
 * A result store reading the shown sheet index through `viewSheet` (the view
 * store's sheet in the page).
 */
export const createResultStore = (viewSheet: () => number) =>
  create<ResultStore>()((set, get) => {
    let frameId: number | null = null;
    let lastFrame: number | null = null;

    const shown = () => shownSheetResult(get().result, viewSheet());
    const total = () => timelineOf(shown()).total;
    const stop = () => {
      if (frameId !== null) clock.cancelFrame(frameId);
      frameId = null;
      lastFrame = null;
    };
    const onFrame = (ms: number) => {
      frameId = null;
      if (!get().playing) return;
      const step = lastFrame === null ? 0 : Math.min(maxFrameStep, Math.max(0, (ms - lastFrame) / 1000));
      lastFrame = ms;
      const end = total();
      const time = Math.min(end, get().time + step * get().speed);
      const playing = time < end;
      set({ time, playing });
      if (playing) frameId = clock.frame(onFrame);
      else lastFrame = null;
    };

    return {
      ...initialResultState(),
      setTime: (seconds) => set({ time: Math.min(total(), Math.max(0, seconds)) }),
      setSpeed: (speed) => set({ speed }),
      play() {
        const end = total();
        if (end === 0) return;
        stop();
        set({ playing: true, time: get().time >= end ? 0 : get().time });
        frameId = clock.frame(onFrame);
      },
      pause() {
        stop();
        set({ playing: false });
      },
      toggle() {
        if (get().playing) get().pause();
        else get().play();
      },
      stepCut(direction) {
        const sheet = shown();
        if (!sheet) return;
        const pierces = pierceStarts(sheet);
        const now = get().time;
        if (direction > 0) {
          set({ time: pierces.find((p) => p > now + 1e-9) ?? timelineOf(sheet).total });
        } else {
          set({ time: pierces.findLast((p) => p < now - 0.05) ?? 0 });
        }
      },
      setResult(result, revision) {
        stop();
        set({ result, revision, playing: false });
        set({ time: total() });
      },
      showSheet() {
        stop();
        set({ playing: false, time: total() });
      },
      setGenerating: (generating) => set({ generating }),
      clear() {
        stop();
        set({ result: null, revision: -1, time: 0, playing: false });
      },
    };
  });

export const useResultStore = createResultStore(() => useViewStore.getState().sheet);
