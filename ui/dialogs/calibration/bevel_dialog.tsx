// The bevel calibration dialog: readings of the bevel coupon (the V and A
// side angles, the land on the Y Top side and two sizes across) at one
// coupon angle go to `bevel_from_coupon` on every change; the native answer
// is the bevel row to use at that angle. It answers the row, the angle of a
// bevel coupon job to make first, or null.
import { useId, useState } from 'react';
import { FilePlus } from 'lucide-react';
import type { BevelCouponRow, BevelReadings, ProcessPreset } from '../../app/forms';
import { presetBevel } from '../../app/forms';
import { useAppStore } from '../../app/app_store';
import { services } from '../../app/services';
import { useLiveCommand } from '../../app/live_command';
import { Button } from '../../controls/buttons';
import { Field } from '../../controls/field';
import { NumberInput, OptionalLengthInput, OptionalNumberInput } from '../../controls/inputs';
import { Modal } from '../../controls/modal';
import type { DialogComponentProps } from '../../job/dialog_queue';
import { cx } from '../../styles/classes';
import { comparison, couponAngle, couponLength } from './coupon_texts';

/** The head's largest tilt when the machine has no bevel head. */
const tiltWithoutHead = 45;
const couponSideMm = 101.6;

const noReadings: BevelReadings = { v_angle_deg: null, a_angle_deg: null, land_mm: null, v_to_y_mm: null, square_to_a_mm: null };

/** The first row's angle, else 30° or less; held within what the head tilts, so a coupon job never asks more. */
export function startAngle(preset: ProcessPreset, maxTilt: number): number {
  const first = presetBevel(preset)[0]?.angle_deg ?? Math.min(30, maxTilt);
  return Math.min(Math.max(first, 1), maxTilt);
}

/** The length of a cut through the plate at the coupon angle. */
export const slantThickness = (thicknessMm: number, angleDeg: number) => thicknessMm / Math.cos((angleDeg * Math.PI) / 180);

interface Ask {
  preset: ProcessPreset;
  angle_deg: number;
  readings: BevelReadings;
}

export function BevelDialog({ request, answer }: DialogComponentProps<'bevel-calibration'>) {
  const { preset, units } = request.props;
  const maxTilt = useAppStore((s) => s.machine?.post.bevel?.max_tilt_deg ?? tiltWithoutHead);
  const [angle, setAngle] = useState(() => startAngle(preset, maxTilt));
  const [readings, setReadings] = useState<BevelReadings>(noReadings);
  const id = useId();
  const anyReading = Object.values(readings).some((v) => v !== null);
  const live = useLiveCommand<Ask, BevelCouponRow>(anyReading ? { preset, angle_deg: angle, readings } : null, (a) =>
    services.api.bevelFromCoupon(a.preset, a.angle_deg, a.readings),
  );
  const result = live.answer;
  const length = (mm: number) => couponLength(mm, units);
  const set = (key: keyof BevelReadings) => (value: number | null) => setReadings((r) => ({ ...r, [key]: value }));
  const drawnAngle = `Drawn ${couponAngle(angle)}`;
  const drawnSide = `Drawn ${length(couponSideMm)}`;

  return (
    <Modal
      open
      onClose={() => answer(null)}
      title="Calibrate Bevel"
      size="md"
      description={`Cut the bevel coupon with ${preset.name}, measure it, and Torvane works out the tilt and offset at that angle.`}
      footer={
        <>
          <Button onClick={() => answer(null)}>Cancel</Button>
          <Button variant="primary" disabled={!result} onClick={() => result && answer({ row: result.row })}>
            Use for {couponAngle(angle)}
          </Button>
        </>
      }
    >
      <h3 className={cx('form-subhead', 'form-subhead--first')}>1. Cut the Coupon</h3>
      <p className={cx('muted')}>
        A 4 in square with a V, an A, a Y Top and a square side, in a new job with this preset as it is saved. Calibrate the kerf first. Dry run it
        before cutting: on the V side the torch leans in over the part.
      </p>
      {preset.process === 'Plasma' && (
        <div className={cx('callout', 'callout--warn')}>
          Torvane writes no arc voltage. For the tilted passes, set the THC for {length(slantThickness(preset.thickness_mm, angle))} at{' '}
          {couponAngle(angle)}, the plate cut at an angle.
        </div>
      )}
      <div className={cx('form-row')}>
        <Field label="Angle" htmlFor={`${id}-angle`}>
          <NumberInput id={`${id}-angle`} ariaLabel="Coupon angle" unit="°" min={1} max={maxTilt} value={angle} onChange={setAngle} />
        </Field>
      </div>
      <div>
        <Button size="sm" icon={FilePlus} onClick={() => answer({ coupon_deg: angle })}>
          New Bevel Coupon Job
        </Button>
      </div>
      <h3 className={cx('form-subhead')}>2. Measure It</h3>
      <p>Angles from vertical, sizes across at the widest. One reading is enough; more is better.</p>
      <div className={cx('form-row')}>
        <Field label="V Side Angle" hint={drawnAngle} htmlFor={`${id}-v`}>
          <OptionalNumberInput id={`${id}-v`} ariaLabel="V side angle" unit="°" value={readings.v_angle_deg} onChange={set('v_angle_deg')} />
        </Field>
        <Field label="A Side Angle" hint={drawnAngle} htmlFor={`${id}-a`}>
          <OptionalNumberInput id={`${id}-a`} ariaLabel="A side angle" unit="°" value={readings.a_angle_deg} onChange={set('a_angle_deg')} />
        </Field>
        <Field label="Land" hint={`Drawn ${length(preset.thickness_mm / 3)}`} htmlFor={`${id}-land`}>
          <OptionalLengthInput id={`${id}-land`} ariaLabel="Land on the Y Top side" units={units} mm={readings.land_mm} onChange={set('land_mm')} />
        </Field>
        <Field label="V to Y Side" hint={drawnSide} htmlFor={`${id}-vy`}>
          <OptionalLengthInput id={`${id}-vy`} ariaLabel="V side to Y Top side" units={units} mm={readings.v_to_y_mm} onChange={set('v_to_y_mm')} />
        </Field>
        <Field label="Square to A Side" hint={drawnSide} htmlFor={`${id}-sa`}>
          <OptionalLengthInput
            id={`${id}-sa`}
            ariaLabel="Square side to A side"
            units={units}
            mm={readings.square_to_a_mm}
            onChange={set('square_to_a_mm')}
          />
        </Field>
      </div>
      {live.error !== null && (
        <div className={cx('callout', 'callout--error')} role="alert">
          {live.error}
        </div>
      )}
      {result && (
        <div className={cx('kerf-result')}>
          <div>
            Tilt <strong className={cx('kerf-result__value')}>{couponAngle(result.row.tilt_deg)}</strong>
            <span className={cx('muted')}>, {comparison(result.row.tilt_deg, result.cut_tilt_deg, couponAngle)}</span>
          </div>
          <div>
            Offset <strong className={cx('kerf-result__value')}>{length(result.row.offset_mm)}</strong>
            <span className={cx('muted')}>, {comparison(result.row.offset_mm, result.cut_offset_mm, length)}</span>
          </div>
          {result.recut && result.measured_deg !== null && (
            <div className={cx('field__hint')}>
              The faces came out at {couponAngle(result.measured_deg)}. Cut the coupon again with this row to check the size.
            </div>
          )}
          {result.off && (
            <div className={cx('callout', 'callout--warn')}>
              The land and the V to Y size are more than {length(result.fit_mm)} apart. Check both.
            </div>
          )}
          {result.pivot_height_mm !== null && (
            <div className={cx('callout', 'callout--warn')}>
              The V and A sides are off in opposite ways, which no offset fixes: the head&apos;s pivot looks to be {length(result.pivot_height_mm)} above
              the plate. Set Pivot Height in Machine settings, then cut the coupon again.
            </div>
          )}
        </div>
      )}
    </Modal>
  );
}
