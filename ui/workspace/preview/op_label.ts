// The words the playback bar shows for the step of a sheet's program that runs
// at the playback time, in the words of the machine's process.
import type { CutKind, Process, ToolpathOp } from '../../app/forms';
import { pierceContour } from '../../app/forms';

interface ProcessOpWords {
  off: string;
  on: string;
  markOn: string;
  markOff: string;
}

const processOpWords: Readonly<Record<Process, ProcessOpWords>> = {
  Plasma: { off: 'Torch Off', on: 'Pierce', markOn: 'Marker On', markOff: 'Marker Off' },
  Waterjet: { off: 'Jet Off', on: 'Pierce', markOn: 'Marker On', markOff: 'Marker Off' },
  Laser: { off: 'Laser Off', on: 'Laser On', markOn: 'Engrave', markOff: 'Done Engraving' },
  Mill: { off: 'Tool Up', on: 'Start Cut', markOn: 'Engrave', markOff: 'Done Engraving' },
};

const cutKindWords: Readonly<Record<CutKind, string>> = {
  LeadIn: 'Lead-In',
  Profile: 'Cutting',
  Overcut: 'Overcut',
  LeadOut: 'Lead-Out',
  Mark: 'Marking',
  Link: 'Joining Lines',
  Loop: 'Corner Loop',
  Pocket: 'Pocketing',
  Drill: 'Drilling',
  Engrave: 'Engraving',
};

/** The pierces that start a milled feature rather than a contour of a part. */
const featureStarts: Readonly<Record<number, string>> = {
  [pierceContour.pocket]: 'Start Pocket',
  [pierceContour.drill]: 'Start Drill',
  [pierceContour.engrave]: 'Start Engraving',
};

const tiltWords = (deg: number) => `Tilt ${Math.round(Math.abs(deg) * 10) / 10}°`;

/** The `to_z` of the nearest Z move before the index; null when there is none. */
function earlierHeight(ops: readonly ToolpathOp[], index: number): number | null {
  for (let i = index - 1; i >= 0; i--) {
    const op = ops[i];
    if (typeof op !== 'object') continue;
    if ('RapidZ' in op) return op.RapidZ.to_z;
    if ('ZMove' in op) return op.ZMove.to_z;
    if ('Ramp' in op) return op.Ramp.to_z;
  }
  return null;
}

/** The words for the op at the index; "Done" past the last one. */
export function opLabel(ops: readonly ToolpathOp[], index: number, process: Process): string {
  const op = ops[index];
  if (op === undefined) return 'Done';
  const words = processOpWords[process];
  if (op === 'TorchOff') return words.off;
  if (op === 'MarkOff') return words.markOff;
  if ('Comment' in op) return op.Comment;
  if ('Rapid' in op) return 'Rapid Move';
  if ('MarkOn' in op) return words.markOn;
  if ('Pierce' in op) return featureStarts[op.Pierce.source.contour_id] ?? words.on;
  if ('Tilt' in op) return op.Tilt.to_deg === 0 ? 'Level the Head' : tiltWords(op.Tilt.to_deg);
  if ('RapidZ' in op) {
    const before = earlierHeight(ops, index);
    return before !== null && op.RapidZ.to_z < before ? 'Lower Tool' : 'Raise Tool';
  }
  if ('ZMove' in op) {
    const before = earlierHeight(ops, index);
    return before !== null && op.ZMove.to_z > before ? 'Lift' : 'Plunge';
  }
  if ('Ramp' in op) {
    const before = earlierHeight(ops, index);
    return before !== null && op.Ramp.to_z > before ? 'Rising Over Tab' : 'Ramping Down';
  }
  if ('TiltCut' in op) return `${cutKindWords[op.TiltCut.kind]}, ${tiltWords(op.TiltCut.to_deg)}`;
  if ('Cut' in op) {
    const engraves = process === 'Laser' || process === 'Mill';
    return op.Cut.kind === 'Mark' && engraves ? 'Engraving' : cutKindWords[op.Cut.kind];
  }
  return 'Done';
}
