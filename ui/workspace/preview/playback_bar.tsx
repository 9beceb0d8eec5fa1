// The bar under the sheet view on Preview: moves through the shown sheet's
// program in time, so the sheet view draws what is cut so far, and names the
// step that runs.
import type { CSSProperties } from 'react';
import { Pause, Play, SkipBack, SkipForward } from 'lucide-react';
import type { Process, ToolpathOp } from '../../app/forms';
import { machineProcess } from '../../app/forms';
import { useAppStore } from '../../app/app_store';
import { IconButton } from '../../controls/buttons';
import { Select } from '../../controls/choice';
import { playbackSpeeds, shownSheetResult, timelineOf, useResultStore } from '../../job/result_store';
import { useViewStore } from '../../job/view_store';
import { formatClock } from '../../lib/units';
import { cx, type ClassName } from '../../styles/classes';
import { opLabel } from './op_label';

const processLook: Readonly<Record<Process, ClassName | null>> = {
  Plasma: null,
  Laser: 'scrubber--laser',
  Mill: 'scrubber--mill',
  Waterjet: 'scrubber--waterjet',
};

const speedOptions = playbackSpeeds.map((s) => ({ value: String(s), label: `${s}×` }));

/** The text of the nearest comment at or before the index, if any. */
function commentInForce(ops: readonly ToolpathOp[], index: number): string | null {
  for (let i = Math.min(index, ops.length - 1); i >= 0; i--) {
    const op = ops[i];
    if (typeof op === 'object' && 'Comment' in op) return op.Comment;
  }
  return null;
}

const isComment = (op: ToolpathOp | undefined) => typeof op === 'object' && 'Comment' in op;

// A press on a button keeps the keyboard focus where it was, so Space and the
// arrow keys go on working the playback after a click.
const keepFocus = (e: React.MouseEvent) => e.preventDefault();

export function PlaybackBar() {
  const result = useResultStore((s) => s.result);
  const time = useResultStore((s) => s.time);
  const playing = useResultStore((s) => s.playing);
  const speed = useResultStore((s) => s.speed);
  const viewSheet = useViewStore((s) => s.sheet);
  const process = useAppStore((s) => machineProcess(s.machine));
  const sheet = shownSheetResult(result, viewSheet);
  const ops = sheet?.toolpath.ops ?? [];
  if (!sheet || ops.length === 0) return null;

  const store = useResultStore.getState;
  const timeline = timelineOf(sheet);
  const total = timeline.total;
  const { index } = timeline.at(time);
  const comment = commentInForce(ops, index);
  const words = time <= 0 && !playing ? 'Start' : opLabel(ops, index, process);
  const totalText = formatClock(Math.round(total));
  const elapsed = time >= total ? totalText : formatClock(time);
  const withComment = comment !== null && ops[index] !== undefined && !isComment(ops[index]) ? `, ${comment}` : '';
  const played = total > 0 ? (Math.min(time, total) / total) * 100 : 0;

  return (
    <div className={cx('scrubber', processLook[process])} role="group" aria-label="Playback">
      <IconButton icon={SkipBack} label="Previous Cut" shortcut="←" tipSide="top" onMouseDown={keepFocus} onClick={() => store().stepCut(-1)} />
      <IconButton
        icon={playing ? Pause : Play}
        label={playing ? 'Pause' : 'Play'}
        shortcut="Space"
        tipSide="top"
        className={cx('scrubber__play')}
        onMouseDown={keepFocus}
        onClick={() => store().toggle()}
      />
      <IconButton icon={SkipForward} label="Next Cut" shortcut="→" tipSide="top" onMouseDown={keepFocus} onClick={() => store().stepCut(1)} />
      <input
        type="range"
        className={cx('scrubber__range')}
        aria-label="Time in the job"
        aria-valuetext={`${elapsed} of ${totalText}`}
        min={0}
        max={total}
        step={total / 1000}
        value={Math.min(time, total)}
        style={{ '--progress': `${played}%` } as CSSProperties}
        onChange={(e) => store().setTime(Number(e.currentTarget.value))}
      />
      <div className={cx('scrubber__readout')}>
        <span className={cx('num')}>
          {elapsed} / {totalText}
        </span>{' '}
        <span className={cx('scrubber__what')}>
          {words}
          {withComment}
        </span>
      </div>
      <Select
        className={cx('scrubber__speed')}
        ariaLabel="Playback speed"
        value={String(speed)}
        options={speedOptions}
        onChange={(v) => store().setSpeed(Number(v))}
      />
    </div>
  );
}
