// The small groups of post fields that the machine page shows on their own
// with the Advanced switch off: the heights of a table whose file moves Z,
// the heights of a mill, and the laser's S value at full power.
import type { PostConfig, WorkUnits } from '../../app/forms';
import { cx } from '../../styles/classes';
import { PostChoice, PostLength, PostNumber, PostSpeed } from './post_inputs';
import { postProbe, postSafeHeight, postSMax, postZZero, type PostChange } from './post_patch';

export interface PostFieldsProps {
  post: PostConfig;
  units: WorkUnits;
  onChange: PostChange;
}

export function TorchHeightFields({ post, units, onChange }: PostFieldsProps) {
  const probe = postProbe(post);
  const setProbe = (field: keyof typeof probe) => (v: number) => onChange({ probe: { ...probe, [field]: v } });
  return (
    <div className={cx('form-row')}>
      <PostLength
        label="Safe Height"
        hint="Every rapid runs this high over the plate."
        mm={postSafeHeight(post)}
        units={units}
        allowZero
        onChange={(v) => onChange({ safe_height_mm: v })}
      />
      <PostSpeed
        label="Probe Feed"
        hint="Touch off speed, {probe_feed}."
        mmMin={probe.feed_mm_min}
        units={units}
        optional
        onChange={setProbe('feed_mm_min')}
      />
      <PostLength
        label="Probe Depth"
        hint="How far down it searches, {probe_depth}."
        mm={probe.depth_mm}
        units={units}
        allowZero
        onChange={setProbe('depth_mm')}
      />
      <PostLength
        label="Switch Offset"
        hint="Floating head travel, {switch_offset}."
        mm={probe.switch_offset_mm}
        units={units}
        allowZero
        onChange={setProbe('switch_offset_mm')}
      />
    </div>
  );
}

export function MillHeightFields({ post, units, onChange }: PostFieldsProps) {
  const zZero = postZZero(post);
  return (
    <div className={cx('form-row')}>
      <PostLength
        label="Clearance Height"
        hint="Every rapid runs this high over the stock."
        mm={postSafeHeight(post)}
        units={units}
        onChange={(v) => onChange({ safe_height_mm: v })}
      />
      <PostChoice
        label="Z Zero"
        hint={
          zZero === 'Table'
            ? "Z is zero on the table. Torvane adds the preset's thickness to every height, so stock thicker than that meets the tool at rapid speed: measure it."
            : 'Z is zero on the top of the stock, where you touch off.'
        }
        value={zZero}
        options={[
          { value: 'StockTop', label: 'Top of Stock' },
          { value: 'Table', label: 'Table' },
        ]}
        onChange={(v) => onChange({ z_zero: v })}
      />
    </div>
  );
}

export function FullPowerField({ post, onChange }: Omit<PostFieldsProps, 'units'>) {
  return (
    <PostNumber
      label="Full Power"
      hint="The S value that is 100%, such as $30 on GRBL."
      ariaLabel="S value at full power"
      value={postSMax(post)}
      integer
      min={1}
      max={1_000_000}
      onChange={(v) => onChange({ s_max: v })}
    />
  );
}
