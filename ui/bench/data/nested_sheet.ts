// A long toolpath of a nested sheet for the benchmarks: the steps of the
// native side's recorded 3-sheet generate answer, each sheet's steps one
// copy's worth, repeated over a grid of copies (moved by the copy's offset)
// up to the step count asked, with the recorded step times alongside.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import type { GenerateResult, Point, Seg, ToolpathOp } from '../../app/forms';

const answer = JSON.parse(
  readFileSync(join(import.meta.dirname, '../../../app/tests/data/forms/answers/generate_result.json'), 'utf8'),
) as GenerateResult;

const move = (p: Point, dx: number, dy: number): Point => ({ x: p.x + dx, y: p.y + dy });
const moveSeg = (s: Seg, dx: number, dy: number): Seg =>
  'Line' in s ? { Line: { to: move(s.Line.to, dx, dy) } } : { Arc: { ...s.Arc, to: move(s.Arc.to, dx, dy), center: move(s.Arc.center, dx, dy) } };

function moveOp(op: ToolpathOp, dx: number, dy: number): ToolpathOp {
  if (typeof op === 'string' || 'Comment' in op || 'RapidZ' in op || 'ZMove' in op || 'Tilt' in op) return op;
  if ('Rapid' in op) return { Rapid: { to: move(op.Rapid.to, dx, dy) } };
  if ('Pierce' in op) return { Pierce: { ...op.Pierce, at: move(op.Pierce.at, dx, dy) } };
  if ('MarkOn' in op) return { MarkOn: { at: move(op.MarkOn.at, dx, dy) } };
  if ('Cut' in op) return { Cut: { ...op.Cut, seg: moveSeg(op.Cut.seg, dx, dy) } };
  if ('Ramp' in op) return { Ramp: { ...op.Ramp, seg: moveSeg(op.Ramp.seg, dx, dy) } };
  return { TiltCut: { ...op.TiltCut, seg: moveSeg(op.TiltCut.seg, dx, dy) } };
}

export function nestedSheet(steps = 50_000): { ops: ToolpathOp[]; opSeconds: number[] } {
  const ops: ToolpathOp[] = [];
  const opSeconds: number[] = [];
  // Copies 60 mm apart in rows of 50 across a 3000 x 1500 sheet.
  for (let copy = 0; ops.length < steps; copy++) {
    const sheet = answer.sheets[copy % answer.sheets.length];
    const dx = (copy % 50) * 60;
    const dy = Math.floor(copy / 50) * 30;
    sheet.toolpath.ops.forEach((op, i) => {
      if (ops.length >= steps) return;
      ops.push(moveOp(op, dx, dy));
      opSeconds.push(sheet.op_seconds[i] ?? 0);
    });
  }
  return { ops, opSeconds };
}
