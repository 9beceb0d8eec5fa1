// The nester's options, remembered between runs under "torvane.arrange", and
// the state of a running arrange.
import { create } from 'zustand';
import type { ArrangeOptions, ArrangeProgress, ArrangeSeconds, Gather, Turns } from '../app/forms';
import { services } from '../app/services';

export const arrangeKey = 'torvane.arrange';

/** The offered values of each option, in the order they are offered. */
export const arrangeChoices = {
  gather: ['bottom_left', 'bottom_right', 'top_left', 'top_right', 'bottom', 'left'] as readonly Gather[],
  turns: ['as_drawn', '90', '45', '15', 'any'] as readonly Turns[],
  seconds: [5, 15, 30, 120] as readonly ArrangeSeconds[],
  sheets: ['as_needed', 'one'] as readonly ArrangeOptions['sheets'][],
};

export const defaultArrangeOptions: Readonly<ArrangeOptions> = Object.freeze({
  gather: 'bottom_left',
  turns: '90',
  seconds: 5,
  sheets: 'as_needed',
  fill_holes: true,
  share_cuts: false,
});

const offered = <T>(list: readonly T[], value: unknown, fallback: T): T =>
  list.includes(value as T) ? (value as T) : fallback;
const flag = (value: unknown, fallback: boolean) => (typeof value === 'boolean' ? value : fallback);

/** The stored options; what is missing or not offered takes its default, an older `rotate` gives the turns. */
export function readArrangeOptions(): ArrangeOptions {
  let stored: Record<string, unknown>;
  try {
    const text = services.storage.getItem(arrangeKey);
    const value: unknown = text === null ? {} : JSON.parse(text);
    if (typeof value !== 'object' || value === null || Array.isArray(value)) return { ...defaultArrangeOptions };
    stored = value as Record<string, unknown>;
  } catch {
    return { ...defaultArrangeOptions };
  }
  const d = defaultArrangeOptions;
  const rotate = stored.rotate;
  const turnsFallback: Turns = typeof rotate === 'boolean' ? (rotate ? '90' : 'as_drawn') : d.turns;
  return {
    gather: offered(arrangeChoices.gather, stored.gather, d.gather),
    turns: offered(arrangeChoices.turns, stored.turns, turnsFallback),
    seconds: offered(arrangeChoices.seconds, stored.seconds, d.seconds),
    sheets: offered(arrangeChoices.sheets, stored.sheets, d.sheets),
    fill_holes: flag(stored.fill_holes, d.fill_holes),
    share_cuts: flag(stored.share_cuts, d.share_cuts),
  };
}

export interface ArrangeState {
  running: boolean;
  progress: ArrangeProgress | null;
  cancelling: boolean;
  /** The time budget of the running arrange, seconds. */
  limit_s: number;
  options: ArrangeOptions;
}

export interface ArrangeActions {
  set(fields: Partial<ArrangeState>): void;
  setOptions(changes: Partial<ArrangeOptions>): void;
}

export type ArrangeStore = ArrangeState & ArrangeActions;

export const initialArrangeState = (): ArrangeState => ({
  running: false,
  progress: null,
  cancelling: false,
  limit_s: 5,
  options: readArrangeOptions(),
});

export const createArrangeStore = () =>
  create<ArrangeStore>()((set, get) => ({
    ...initialArrangeState(),
    set: (fields) => set(fields),
    setOptions(changes) {
      const options = { ...get().options, ...changes };
      try {
        services.storage.setItem(arrangeKey, JSON.stringify(options));
      } catch {
        // Kept for this run only.
      }
      set({ options });
    },
  }));

export const useArrangeStore = createArrangeStore();
