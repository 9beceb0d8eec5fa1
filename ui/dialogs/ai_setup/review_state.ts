// The AI setup review's choices and what they come to: the answer presets
// and machine fields picked when an answer arrives, each preset as it would
// be saved, the machine as it would be after use, the primary button and the
// dialog's result. Plain functions of the answer and the user's picks.
import type { AiAnswer, MachineProfile, Process, ProcessPreset, Scope } from '../../app/forms';
import { nativeMachine, presetDefaults } from '../../app/forms';
import type { AiSetupAnswer } from '../../job/dialog_queue';
import { changedGroups, leadSummary, reviewPicks, reviewResult, takeGroups } from '../../lib/preset_catalogue';
import { formatLength, formatNumber, formatSpeed, type Units } from '../../lib/units';
import { changedMachineKeys, machineFields, takeMachineFields, type MachineFieldKey } from './machine_fields';

export type Answer = NonNullable<AiAnswer['answer']>;
export type AnswerRow = Answer['presets'][number];

export interface ReviewChoice {
  /** Indexes of the picked answer presets. */
  picked: ReadonlySet<number>;
  /** The taken setting groups of each answer preset. */
  groups: ReadonlyMap<number, ReadonlySet<string>>;
  machineKeys: ReadonlySet<MachineFieldKey>;
}

/** What the review reads its answer against. */
export interface ReviewContext {
  scope: Scope;
  /** The reply was read again as a new machine of another process. */
  asNew: boolean;
  /** The working base, else the machine in use. */
  mine: MachineProfile | null;
  answer: Answer;
}

/** The change scope read against the machine the dialog was opened for. */
export const changeAgainstBase = (ctx: Pick<ReviewContext, 'scope' | 'asNew'>) => ctx.scope === 'change' && !ctx.asNew;

/** The answer's machine as the review uses it: none in the presets scope. */
export const answerMachine = (ctx: Pick<ReviewContext, 'scope' | 'answer'>) => (ctx.scope === 'presets' ? null : ctx.answer.machine);

/** Every new or changing preset picked with all its changed groups; every differing machine field taken. */
export function initialChoice(answer: Answer, mine: MachineProfile | null): ReviewChoice {
  const { picked, taken } = reviewPicks(answer.presets);
  const machineKeys = new Set(mine && answer.machine ? changedMachineKeys(mine, answer.machine) : []);
  return { picked, groups: taken, machineKeys };
}

export const rowChanges = (row: AnswerRow) => (row.current ? changedGroups(row.current, row.preset) : []);

/** A preset equal to the user's in every group: shown dimmed, never picked or saved. */
export const sameAsCurrent = (row: AnswerRow) => row.current !== null && rowChanges(row).length === 0;

/** The preset as it would be saved: an existing one with its taken groups applied. */
export function shownPreset(row: AnswerRow, groups: ReadonlySet<string> | undefined): ProcessPreset {
  return row.current ? takeGroups(row.current, row.preset, groups ?? []) : row.preset;
}

export function presetNote(row: AnswerRow): string {
  if (!row.current) return 'New preset';
  if (sameAsCurrent(row)) return 'Same as yours';
  return row.current.name === row.preset.name ? 'Changes yours' : `Changes ${row.current.name}`;
}

export const savedPresets = (answer: Answer, choice: ReviewChoice) => reviewResult(answer.presets, choice.picked, choice.groups);

/** The machine the result loads; null when there is none or nothing of it is taken. */
export function resultMachine(ctx: ReviewContext, choice: ReviewChoice): MachineProfile | null {
  const theirs = answerMachine(ctx);
  if (!changeAgainstBase(ctx)) return theirs;
  if (!theirs || !ctx.mine || choice.machineKeys.size === 0) return null;
  // In table order, whatever order the user ticked them in.
  const keys = machineFields.map((f) => f.key).filter((k) => choice.machineKeys.has(k));
  return takeMachineFields(ctx.mine, theirs, keys);
}

/** The machine as it would be after use, which the preset table and the sample file are for. */
export function machineAfter(ctx: ReviewContext, choice: ReviewChoice): MachineProfile | null {
  if (changeAgainstBase(ctx)) return resultMachine(ctx, choice) ?? ctx.mine;
  return ctx.answer.machine ?? ctx.mine;
}

export interface PrimaryButton {
  label: string;
  disabled: boolean;
}

const counted = (n: number, word: string) => `${n} ${word}${n === 1 ? '' : 's'}`;

export function primaryButton(ctx: ReviewContext, choice: ReviewChoice): PrimaryButton {
  const presets = savedPresets(ctx.answer, choice).length;
  if (changeAgainstBase(ctx)) {
    const fields = answerMachine(ctx) ? choice.machineKeys.size : 0;
    const n = fields + presets;
    return { label: `Use ${counted(n, 'Change')}`, disabled: n === 0 };
  }
  if (answerMachine(ctx)) return { label: 'Use This Setup', disabled: false };
  const changesOwn = ctx.answer.presets.some((row, i) => choice.picked.has(i) && row.current !== null);
  return { label: `${changesOwn ? 'Use' : 'Add'} ${counted(presets, 'Preset')}`, disabled: presets === 0 };
}

export function reviewOutcome(ctx: ReviewContext, choice: ReviewChoice): Exclude<AiSetupAnswer, null | { choose: Process }> {
  const machine = resultMachine(ctx, choice);
  return { machine: machine && nativeMachine(machine), presets: savedPresets(ctx.answer, choice), asNew: ctx.asNew };
}

// ---- The answer preset table ----

export function presetColumns(process: Process, heights: boolean): string[] {
  switch (process) {
    case 'Mill':
      return ['Tool', 'Spindle', 'Feed', 'Plunge', 'Per Pass'];
    case 'Laser':
      return ['Kerf', 'Power', 'Feed', 'Passes'];
    default:
      return heights ? ['Kerf', 'Feed', 'Pierce', 'Heights'] : ['Kerf', 'Feed', 'Pierce'];
  }
}

/** The value cells under `presetColumns`, then the lead-in. */
export function presetValues(p: ProcessPreset, process: Process, units: Units, heights: boolean): string[] {
  const fine = (mm: number) => formatLength(mm, units, units === 'in' ? 4 : 2);
  const kerf = fine(p.kerf_mm ?? presetDefaults.kerf_mm);
  const feed = formatSpeed(p.feed_mm_min, units);
  let cells: string[];
  switch (process) {
    case 'Mill': {
      const m = p.mill;
      cells = m
        ? [fine(m.tool_diameter_mm), `${formatNumber(m.spindle_rpm, 0)} rpm`, feed, formatSpeed(m.plunge_mm_min, units), fine(m.step_down_mm)]
        : ['None', 'None', feed, 'None', 'None'];
      break;
    }
    case 'Laser':
      cells = [
        kerf,
        p.laser ? `${formatNumber(p.laser.power_percent, 1)} %` : 'None',
        feed,
        formatNumber(p.laser?.passes ?? presetDefaults.passes, 0),
      ];
      break;
    default: {
      cells = [kerf, feed, `${formatNumber(p.pierce_delay_s, 2)} s`];
      if (heights) {
        const ph = p.pierce_height_mm;
        const ch = p.cut_height_mm;
        cells.push(ph != null && ch != null ? `${formatLength(ph, units)} / ${formatLength(ch, units)}` : 'None');
      }
    }
  }
  return [...cells, leadSummary(p.lead_in, units)];
}
