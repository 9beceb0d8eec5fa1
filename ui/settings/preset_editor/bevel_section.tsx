// The bevel table of a plasma or waterjet preset on a machine with a bevel
// head: one row per angle with the tilt, kerf, feed and offset there. Rows
// are kept in the order they were added; a calibrated row is merged in
// sorted.
import { Plus, Ruler, X } from 'lucide-react';
import type { BevelRow } from '../../app/forms';
import { Button, IconButton } from '../../controls/buttons';
import { LengthInput, NumberInput, SpeedInput } from '../../controls/inputs';
import { cx } from '../../styles/classes';
import { newBevelRow, nextBevelAngle } from './preset_draft';
import { Group, type SectionProps } from './form_parts';
import { saveFirst } from './sections';

interface BevelProps extends SectionProps {
  /** Opens the bevel calibration; none for a new preset. */
  onCalibrate: (() => void) | null;
}

export function BevelSection({ preset, units, change, onCalibrate }: BevelProps) {
  const rows = preset.bevel ?? [];
  const setRow = (i: number, patch: Partial<BevelRow>) => change({ bevel: rows.map((r, j) => (j === i ? { ...r, ...patch } : r)) });
  const add = () => change({ bevel: [...rows, newBevelRow(preset, nextBevelAngle(rows))] });
  return (
    <Group
      title="Bevel"
      intro="One row per angle, from the bevel coupon: the tilt that gives the angle, then the kerf, feed and offset there. With no rows the head tilts to the angle and slows for the thicker cut."
    >
      {rows.length > 0 && (
        <table className={cx('grid-table')}>
          <thead>
            <tr>
              <th scope="col">Angle</th>
              <th scope="col">Tilt</th>
              <th scope="col">Kerf</th>
              <th scope="col">Feed</th>
              <th scope="col">Offset</th>
              <th scope="col">
                <span className={cx('sr-only')}>Remove</span>
              </th>
            </tr>
          </thead>
          <tbody>
            {rows.map((r, i) => (
              // Rows may share an angle while they are typed: the index keeps each its own inputs.
              <tr key={i}>
                <td>
                  <NumberInput ariaLabel="Bevel angle" value={r.angle_deg} min={1} max={60} unit="°" onChange={(angle_deg) => setRow(i, { angle_deg })} />
                </td>
                <td>
                  <NumberInput ariaLabel="Commanded tilt" value={r.tilt_deg} min={1} max={60} unit="°" onChange={(tilt_deg) => setRow(i, { tilt_deg })} />
                </td>
                <td>
                  <LengthInput ariaLabel="Bevel kerf" mm={r.kerf_mm} units={units} onChange={(kerf_mm) => setRow(i, { kerf_mm })} />
                </td>
                <td>
                  <SpeedInput ariaLabel="Bevel feed" mmMin={r.feed_mm_min} units={units} onChange={(feed) => feed !== null && setRow(i, { feed_mm_min: feed })} />
                </td>
                <td>
                  <LengthInput ariaLabel="Bevel offset" mm={r.offset_mm} units={units} min={-25} onChange={(offset_mm) => setRow(i, { offset_mm })} />
                </td>
                <td>
                  <IconButton icon={X} label="Remove This Row" onClick={() => change({ bevel: rows.filter((_, j) => j !== i) })} />
                </td>
              </tr>
            ))}
          </tbody>
        </table>
      )}
      <div className={cx('button-row')}>
        <Button size="sm" icon={Plus} onClick={add}>
          Add Angle
        </Button>
        <Button size="sm" icon={Ruler} disabled={!onCalibrate} title={onCalibrate ? undefined : saveFirst} onClick={() => onCalibrate?.()}>
          Calibrate from a Coupon
        </Button>
      </div>
    </Group>
  );
}
