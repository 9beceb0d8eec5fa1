// What the AI setup dialog says: its titles and descriptions, the problems
// of a reply, the note on a reply for another kind of machine, and the
// facts of a machine the answer sets up. Plain functions of their inputs.
import type { MachineProfile, MachineSummary, Process, Scope } from '../../app/forms';
import { machineProcess } from '../../app/forms';
import type { AiOffer } from '../../job/dialog_queue';
import { processInfo } from '../../lib/preset_catalogue';
import { countNoun, formatLength, formatSize, type Units } from '../../lib/units';

export function aiTitle(scope: Scope): string {
  return scope === 'change' ? 'Change With AI' : scope === 'everything' ? 'Set Up With AI' : 'Presets From AI';
}

const pasteThis = 'Paste this prompt into your AI assistant, such as ChatGPT, Claude or Gemini.';

export function promptDescription(scope: Scope, process: Process): string {
  switch (scope) {
    case 'change':
      return `${pasteThis} It sees your machine and presets as they are, asks what you want to change and writes only the changes.`;
    case 'everything':
      return `${pasteThis} It asks about your machine, looks up the manuals and writes the setup for Torvane.`;
    case 'presets':
      return `${pasteThis} It asks what you need, looks up ${processInfo[process].charts} and writes new presets or changes to yours, even just one.`;
  }
}

export const replyDescription = "Paste the assistant's whole reply. Torvane finds the file in it and checks it before anything changes.";

export function reviewDescription(changeAgainstBase: boolean): string {
  return changeAgainstBase
    ? 'Untick anything you want to keep as it is. Nothing changes until you use it.'
    : 'Check what the assistant found. Nothing changes until you use it.';
}

/** The first line of the problems callout. */
export function problemsLead(n: number): string {
  return `${countNoun(n, 'thing')} to fix before Torvane can use it:`;
}

export const shownProblemCount = 8;

/** The items of a problem list: the first eight, then one that counts the rest. */
export function problemItems(problems: readonly string[]): string[] {
  const shown = problems.slice(0, shownProblemCount);
  const more = problems.length - shown.length;
  return more > 0 ? [...shown, `And ${more} more, all in the fix request.`] : shown;
}

/**
 * The note on a reply for another process: what the file sets up against
 * what this machine is, and in the presets scope where its presets can go.
 */
export function otherMachineNote(options: {
  other: Process;
  otherHasBase: boolean;
  own: Process;
  offer: AiOffer;
  scope: Scope;
  machines: readonly MachineSummary[];
}): string {
  const { other, otherHasBase, own, offer, scope, machines } = options;
  const theirs = processInfo[other].machine;
  const ours = processInfo[own].machine;
  let note = `This file ${otherHasBase ? 'sets up' : 'is for'} a ${theirs}, but ${offer?.kind === 'choose' ? 'you chose' : 'this machine is'} a ${ours}.`;
  if (scope === 'presets') {
    const saved = machines.find((m) => m.process === other);
    if (saved) note += ` Switch to ${saved.name} to add its presets.`;
    else if (otherHasBase) note += ' Use Set Up With AI in Settings > Machine to add it as a new machine.';
    else note += ` Add a ${theirs} in Settings > Machine first.`;
  }
  return note;
}

export const chooseOtherLabel = (other: Process) => `Go Back and Choose ${processInfo[other].title}`;

/** One line of the machine facts; `code` parts are G-code, shown monospaced. */
export interface Fact {
  label: string;
  value: { text: string; code?: boolean }[];
}

const spindleOn = /\bM0?[34]\b/i;
const spindleOff = /\bM0?5\b/i;
const plain = (text: string) => ({ text });
const code = (text: string) => ({ text, code: true });
/** On " / " off, each line as code; nothing set reads "None". */
const onOff = (on: string | undefined, off: string | undefined) =>
  on || off ? [code(on || 'None'), plain(' / '), code(off || 'None')] : [plain('None')];
const markerPair = (m: MachineProfile) => (m.post.marker_on ? onOff(m.post.marker_on, m.post.marker_off) : [plain('None')]);

/** The facts of a machine the answer brings, by its process. */
export function machineFacts(m: MachineProfile, units: Units): Fact[] {
  const p = m.post;
  const process = machineProcess(m);
  const facts: Fact[] = [
    { label: 'Name', value: [plain(m.name)] },
    { label: 'Controller', value: [plain(m.controller ? m.controller : 'Not named')] },
    { label: 'Bed Travel', value: [plain(formatSize(m.bed_mm.x, m.bed_mm.y, units))] },
  ];
  switch (process) {
    case 'Mill': {
      const on = p.header.find((l) => spindleOn.test(l));
      const off = p.footer.find((l) => spindleOff.test(l));
      facts.push(
        {
          label: 'Spindle On and Off',
          value: [on ? code(on) : plain('Not in the header'), plain(' / '), off ? code(off) : plain('Not in the footer')],
        },
        { label: 'Clearance Height', value: [plain(formatLength(p.safe_height_mm ?? 0, units))] },
        { label: 'Z Zero', value: [plain(p.z_zero === 'Table' ? 'The table' : 'Top of the stock')] },
      );
      break;
    }
    case 'Laser':
      facts.push(
        { label: 'Laser On and Off', value: onOff(p.torch_on, p.torch_off) },
        { label: 'Full Power', value: [code(`S${p.s_max ?? 1000}`)] },
        { label: 'Engraving', value: markerPair(m) },
      );
      break;
    default: {
      const water = process === 'Waterjet';
      facts.push(
        {
          label: water ? 'Head Heights' : 'Torch Heights',
          value: [plain(p.heights === 'Program' ? 'Set by the file, which moves Z' : 'Set by the controller')],
        },
        { label: water ? 'Jet On and Off' : 'Torch On and Off', value: onOff(p.torch_on, p.torch_off) },
        { label: 'Plate Marker', value: markerPair(m) },
      );
    }
  }
  facts.push({ label: 'File Type', value: [code(`.${p.file_extension}`), plain(` in ${p.units === 'in' ? 'inches' : 'millimeters'}`)] });
  return facts;
}
