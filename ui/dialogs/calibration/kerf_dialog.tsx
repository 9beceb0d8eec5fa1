// The kerf calibration dialog: calipers readings of the square coupon (its
// sides, the hole and the slot) and the kerf the preset had when it was cut
// go to `kerf_from_coupon` on every change; the native answer is the kerf to
// use. It answers that kerf, "coupon" for a coupon job first, or null.
import { useId, useState } from 'react';
import { FilePlus } from 'lucide-react';
import type { CouponFeature, CouponReadings, CutWidthResult } from '../../app/forms';
import { presetDefaults } from '../../app/forms';
import { services } from '../../app/services';
import { useLiveCommand } from '../../app/live_command';
import { Button } from '../../controls/buttons';
import { Field } from '../../controls/field';
import { LengthInput, OptionalLengthInput } from '../../controls/inputs';
import { Modal } from '../../controls/modal';
import type { DialogComponentProps } from '../../job/dialog_queue';
import { cx } from '../../styles/classes';
import { comparison, couponLength } from './coupon_texts';

interface CouponFeatureRow {
  feature: CouponFeature;
  reading: keyof CouponReadings;
  label: string;
  drawnMm: number;
}

export const kerfFeatures: readonly CouponFeatureRow[] = [
  { feature: 'Width', reading: 'width_mm', label: 'Square Width (X)', drawnMm: 101.6 },
  { feature: 'Height', reading: 'height_mm', label: 'Square Height (Y)', drawnMm: 101.6 },
  { feature: 'Hole', reading: 'hole_mm', label: 'Hole', drawnMm: 25.4 },
  { feature: 'SlotWidth', reading: 'slot_width_mm', label: 'Slot Width', drawnMm: 12.7 },
  { feature: 'SlotLength', reading: 'slot_length_mm', label: 'Slot Length', drawnMm: 50.8 },
];

/** The label without its axis ("Square Width"); a feature the table lacks as it comes. */
export function featureShortName(feature: string): string {
  const row = kerfFeatures.find((f) => f.feature === feature);
  return row ? row.label.replace(/ \(.\)$/, '') : feature;
}

const noReadings: CouponReadings = { width_mm: null, height_mm: null, hole_mm: null, slot_width_mm: null, slot_length_mm: null };

export function KerfDialog({ request, answer }: DialogComponentProps<'kerf-calibration'>) {
  const { preset, units } = request.props;
  const presetKerf = preset.kerf_mm ?? presetDefaults.kerf_mm;
  const [cutWith, setCutWith] = useState(presetKerf);
  const [readings, setReadings] = useState<CouponReadings>(noReadings);
  const id = useId();
  const anyReading = Object.values(readings).some((v) => v !== null);
  const live = useLiveCommand(anyReading ? { cut_with_mm: cutWith, readings } : null, (a: { cut_with_mm: number; readings: CouponReadings }) =>
    services.api.kerfFromCoupon(a.cut_with_mm, a.readings),
  );
  const result: CutWidthResult | null = live.answer;
  const show = (mm: number) => couponLength(mm, units);

  return (
    <Modal
      open
      onClose={() => answer(null)}
      title="Calibrate Kerf"
      size="md"
      description={`Cut the coupon with ${preset.name}, measure it with calipers, and Torvane works out the kerf.`}
      footer={
        <>
          <Button onClick={() => answer(null)}>Cancel</Button>
          <Button variant="primary" disabled={!result} onClick={() => result && answer({ kerf_mm: result.kerf_mm })}>
            {result ? `Use ${show(result.kerf_mm)}` : 'Use Kerf'}
          </Button>
        </>
      }
    >
      <h3 className={cx('form-subhead', 'form-subhead--first')}>1. Cut the Coupon</h3>
      <p className={cx('muted')}>A 4 in square with a 1 in hole and a 0.5 x 2 in slot, in a new job with this preset as it is saved.</p>
      <div>
        <Button size="sm" icon={FilePlus} onClick={() => answer('coupon')}>
          New Coupon Job
        </Button>
      </div>
      <h3 className={cx('form-subhead')}>2. Measure It</h3>
      <p>Enter what you measured. One reading is enough; more is better.</p>
      <div className={cx('form-row')}>
        {kerfFeatures.map((f) => (
          <Field key={f.reading} label={f.label} hint={`Drawn ${show(f.drawnMm)}`} htmlFor={`${id}-${f.reading}`}>
            <OptionalLengthInput
              id={`${id}-${f.reading}`}
              ariaLabel={f.label}
              mm={readings[f.reading]}
              units={units}
              onChange={(mm) => setReadings((r) => ({ ...r, [f.reading]: mm }))}
            />
          </Field>
        ))}
        <Field label="Kerf When Cut" hint="The preset's kerf when you cut it." htmlFor={`${id}-cut-with`}>
          <LengthInput id={`${id}-cut-with`} ariaLabel="Kerf when cut" mm={cutWith} units={units} onChange={setCutWith} />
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
            Kerf <strong className={cx('kerf-result__value')}>{show(result.kerf_mm)}</strong>
            <span className={cx('muted')}>, {comparison(result.kerf_mm, presetKerf, show)}</span>
          </div>
          {result.each.length > 1 && (
            <div className={cx('field__hint')}>{result.each.map(([feature, mm]) => `${featureShortName(feature)} ${show(mm)}`).join(', ')}</div>
          )}
          {result.off && (
            <div className={cx('callout', 'callout--warn')}>
              With this kerf the {featureShortName(result.worst).toLowerCase()} would still be {show(result.worst_mm)} off, more than the{' '}
              {show(result.fit_mm)} a coupon should hold. Check the table&apos;s scale and backlash too.
            </div>
          )}
        </div>
      )}
    </Modal>
  );
}
