// The optional bevel head: a switch that adds or drops it, and its values.
// Adding one takes the built-in profile's head, or the defaults, never the
// values of a head switched off before.
import { useId } from 'react';
import type { BevelHead, PostConfig, WorkUnits } from '../../app/forms';
import { Select, Switch } from '../../controls/choice';
import { Field } from '../../controls/field';
import { cx } from '../../styles/classes';
import { PostChoice, PostLength, PostLines, PostNumber } from './post_inputs';
import { bevelDefaults, defaultBevelHead, postLines, type PostChange } from './post_patch';

export interface BevelHeadSectionProps {
  post: PostConfig;
  /** The bevel head of the matching built-in profile, or none. */
  template: BevelHead | null;
  units: WorkUnits;
  advanced: boolean;
  onChange: PostChange;
}

export const uncheckedTiltWarning =
  'Pick a side and dry run the bevel coupon: on its V side the torch should lean in over the part. If it leans out, pick the other side. No job tilts until one is set.';

function TiltSide({ head, set }: { head: BevelHead; set: (patch: Partial<BevelHead>) => void }) {
  const id = useId();
  return (
    <Field label="Positive A Leans" htmlFor={id}>
      <Select
        id={id}
        ariaLabel="Which way a positive A leans"
        placeholder="Not Checked Yet"
        value={head.positive_tilt ?? null}
        options={[
          { value: 'Left', label: 'Left of Travel' },
          { value: 'Right', label: 'Right of Travel' },
        ]}
        onChange={(v) => set({ positive_tilt: v as 'Left' | 'Right' })}
      />
    </Field>
  );
}

export function BevelHeadSection({ post, template, units, advanced, onChange }: BevelHeadSectionProps) {
  const head = post.bevel ?? null;
  const turn = (on: boolean) => onChange({ bevel: on ? structuredClone(template ?? defaultBevelHead) : undefined });
  return (
    <>
      <Switch label="This Machine Has a Bevel Head" checked={head !== null} onChange={turn} />
      {head && <BevelHeadFields head={head} units={units} advanced={advanced} set={(patch) => onChange({ bevel: { ...head, ...patch } })} />}
    </>
  );
}

function BevelHeadFields({
  head,
  units,
  advanced,
  set,
}: {
  head: BevelHead;
  units: WorkUnits;
  advanced: boolean;
  set: (patch: Partial<BevelHead>) => void;
}) {
  return (
    <>
      <div className={cx('form-row')}>
        <PostNumber label="Largest Tilt" value={head.max_tilt_deg} min={1} max={60} unit="°" onChange={(v) => set({ max_tilt_deg: v })} />
        <PostNumber
          label="Tilt Speed"
          hint="From the CNC's Tilt axis setup. 1 RPM is 6° a second."
          value={head.tilt_speed_deg_s}
          min={0.1}
          unit="°/s"
          onChange={(v) => set({ tilt_speed_deg_s: v })}
        />
        <PostLength
          label="Pivot Height"
          hint="Where the CNC holds the beam on the path, over the plate."
          mm={head.pivot_height_mm ?? bevelDefaults.pivot_height_mm}
          units={units}
          min={-100}
          allowZero
          onChange={(v) => set({ pivot_height_mm: v })}
        />
      </div>
      <div className={cx('form-row')}>
        <TiltSide head={head} set={set} />
        <PostChoice
          label="Corner Loops"
          value={head.corner_loop ?? bevelDefaults.corner_loop}
          options={[
            { value: 'Arc', label: 'Arc' },
            { value: 'Line', label: 'Line' },
          ]}
          onChange={(v) => set({ corner_loop: v })}
        />
        <PostLength
          label="Loop Room"
          hint="Past what clears each corner."
          mm={head.loop_extra_mm ?? bevelDefaults.loop_extra_mm}
          units={units}
          allowZero
          onChange={(v) => set({ loop_extra_mm: v })}
        />
      </div>
      {!head.positive_tilt && (
        <div className={cx('callout', 'callout--warn')} role="status">
          {uncheckedTiltWarning}
        </div>
      )}
      {advanced && (
        <div className={cx('form-row', 'form-row--3')}>
          <PostLines label="Start" hint="Once, in a job that tilts, such as M29." placeholder="None" lines={postLines(head.start)} onChange={(v) => set({ start: v })} />
          <PostLines label="Before Each Tilted Cut" hint="Such as M90." placeholder="None" lines={postLines(head.before_cut)} onChange={(v) => set({ before_cut: v })} />
          <PostLines
            label="End"
            hint="Once, before the program end, such as M75 and M76."
            placeholder="None"
            lines={postLines(head.end)}
            onChange={(v) => set({ end: v })}
          />
        </div>
      )}
    </>
  );
}
