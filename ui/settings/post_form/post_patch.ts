// The post settings as the form reads and changes them: the values an absent
// key stands for, the patch merged into the post being edited (keys the
// native writer leaves out at their defaults are left out here too), the
// output units switch, the file types offered and the words of each process.
import type { BevelHead, PostConfig, Probe, Process, WorkUnits } from '../../app/forms';
import { pickKeys, postConfigKeys } from '../../app/forms';
import { gcodeFileTypes } from '../../lib/file_dialogs';

/** A change of some fields of the post; an undefined value leaves the key out. */
export type PostPatch = Partial<PostConfig>;

export type PostChange = (patch: PostPatch) => void;

/** What a stored post without these keys holds. */
export const postDefaults = {
  lines: [] as string[],
  heights: 'Controller' as NonNullable<PostConfig['heights']>,
  safe_height_mm: 0,
  probe: { feed_mm_min: 0, depth_mm: 0, switch_offset_mm: 0 } as Probe,
  line_numbers: 0,
  line_ending: 'Crlf' as NonNullable<PostConfig['line_ending']>,
  marker: '',
  mark_feed_mm_min: 1270,
  z_zero: 'StockTop' as NonNullable<PostConfig['z_zero']>,
  s_max: 1000,
};

export const postLines = (lines: string[] | undefined): string[] => lines ?? postDefaults.lines;
export const postProbe = (post: PostConfig): Probe => post.probe ?? postDefaults.probe;
export const postHeights = (post: PostConfig) => post.heights ?? postDefaults.heights;
export const postSafeHeight = (post: PostConfig) => post.safe_height_mm ?? postDefaults.safe_height_mm;
export const postZZero = (post: PostConfig) => post.z_zero ?? postDefaults.z_zero;
export const postSMax = (post: PostConfig) => post.s_max ?? postDefaults.s_max;

/**
 * The post with the patch merged in, keys in the native order; `z_zero` at
 * StockTop, `s_max` at 1000 and no bevel head are left out, as the native
 * writer leaves them.
 */
export function applyPostPatch(post: PostConfig, patch: PostPatch): PostConfig {
  const merged: PostConfig = { ...post };
  for (const key of Object.keys(patch) as (keyof PostConfig)[]) {
    const value = patch[key];
    if (value === undefined || value === null) delete merged[key];
    else (merged as unknown as Record<string, unknown>)[key] = value;
  }
  if (merged.z_zero === postDefaults.z_zero) delete merged.z_zero;
  if (merged.s_max === postDefaults.s_max) delete merged.s_max;
  return pickKeys(merged, postConfigKeys);
}

/** A new bevel head's values when no built-in profile gives one. */
export const defaultBevelHead: BevelHead = {
  max_tilt_deg: 45,
  pivot_height_mm: 0,
  tilt_speed_deg_s: 30,
  corner_loop: 'Arc',
  loop_extra_mm: 3,
  start: [],
  before_cut: [],
  end: [],
};

/** What a stored bevel head without these keys holds. */
export const bevelDefaults = { pivot_height_mm: 0, corner_loop: 'Arc' as const, loop_extra_mm: 3 };

const unitCodes: Record<WorkUnits, { from: string; to: string }[]> = {
  in: [
    { from: 'G71', to: 'G70' },
    { from: 'G21', to: 'G20' },
  ],
  mm: [
    { from: 'G70', to: 'G71' },
    { from: 'G20', to: 'G21' },
  ],
};

/** One header line with the first whole word of each code of the other units replaced. */
export function headerLineFor(line: string, units: WorkUnits): string {
  let out = line;
  for (const { from, to } of unitCodes[units]) {
    // A whole word: no letter, digit or point before it, no digit or point after it.
    out = out.replace(new RegExp(`(?<![A-Za-z0-9.])${from}(?![0-9.])`), to);
  }
  return out;
}

/** Choosing the output units: at least 4 decimals for inches and 3 for millimetres, and the header's unit codes. */
export function outputUnitsPatch(post: PostConfig, units: WorkUnits): PostPatch {
  return {
    units,
    decimals: Math.max(post.decimals, units === 'in' ? 4 : 3),
    header: post.header.map((line) => headerLineFor(line, units)),
  };
}

/** The file types of File Type: the known ones, and the post's own last when it is none of them. */
export function fileTypeChoices(extension: string): { extension: string; name: string }[] {
  const known = gcodeFileTypes.some((t) => t.extension === extension);
  return known ? [...gcodeFileTypes] : [...gcodeFileTypes, { extension, name: 'Current' }];
}

/** The word for what cuts, in labels and hints. */
export const beamWords: Record<Process, string> = { Plasma: 'Torch', Laser: 'Laser', Waterjet: 'Jet', Mill: 'Spindle' };
