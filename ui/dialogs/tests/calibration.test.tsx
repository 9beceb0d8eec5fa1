// The kerf and bevel calibration dialogs on the native side's recorded
// answers: the live answer and what hides it, late answers, the result texts
// and warnings, the coupon angle's bounds, and what each button answers.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { act, cleanup, fireEvent, screen } from '@testing-library/react';
import type { BevelCouponRow, CutWidthResult, ProcessPreset } from '../../app/forms';
import { useAppStore } from '../../app/app_store';
import { machine, post } from '../../app/tests/boot_fixtures';
import type { FakeApi } from '../../app/tests/fake_api';
import { TorvaneError } from '../../app/bridge';
import { dialogs, unregisterDialog } from '../../job/dialog_queue';
import { preset } from '../../job/tests/fixtures';
import type { Units } from '../../lib/units';
import { freshDialogState, host } from './host';
import { registerCalibrationDialogs } from '../calibration/register';
// Loaded up front: the dialogs' own chunks, which their first mount would load, are then there at once.
import '../calibration/kerf_dialog';
import '../calibration/bevel_dialog';

const answers = join(import.meta.dirname, '../../../app/tests/data/forms/answers');
const recordedKerf = JSON.parse(readFileSync(join(answers, 'settings_cut_width.json'), 'utf8')) as CutWidthResult;
const recordedRow = JSON.parse(readFileSync(join(answers, 'settings_bevel_coupon_row.json'), 'utf8')) as BevelCouponRow;

let fake: FakeApi;
beforeEach(() => {
  fake = freshDialogState();
  registerCalibrationDialogs();
});
afterEach(() => {
  cleanup();
  unregisterDialog('kerf-calibration');
  unregisterDialog('bevel-calibration');
});

const settle = () =>
  act(async () => {
    for (let i = 0; i < 20; i++) await Promise.resolve();
  });
const button = (name: string | RegExp) => screen.getByRole('button', { name }) as HTMLButtonElement;
const textbox = (name: string) => screen.getByRole('textbox', { name }) as HTMLInputElement;
const result = () => document.querySelector('.kerf-result')?.textContent ?? null;
const alertText = () => screen.queryByRole('alert')?.textContent ?? null;

async function type(name: string, text: string) {
  const input = textbox(name);
  act(() => input.focus());
  fireEvent.change(input, { target: { value: text } });
  act(() => input.blur());
  await settle();
}

/** Answers of one command held until the test lets each go, in any order. */
function held(command: string) {
  const pending: ((value: unknown) => void)[] = [];
  fake.answerWith(command, () => new Promise((resolve) => pending.push(resolve)));
  return pending;
}

const steel = (extra: Partial<ProcessPreset> = {}) => preset('mild-6', 5, { name: 'Mild 6', ...extra });

async function openKerf(p: ProcessPreset = steel(), units: Units = 'mm') {
  host();
  const answer = dialogs.calibrateKerf(p, units);
  await screen.findByText('Calibrate Kerf');
  return { answer };
}

async function openBevel(p: ProcessPreset = steel(), units: Units = 'mm') {
  host();
  const answer = dialogs.calibrateBevel(p, units);
  await screen.findByText('Calibrate Bevel');
  return { answer };
}

describe('the kerf dialog', () => {
  it('asks with one reading, hides the answer and the error once it is cleared, and answers the kerf', async () => {
    fake.answer('kerf_from_coupon', recordedKerf);
    const { answer } = await openKerf();
    expect(button('Use Kerf').disabled).toBe(true);
    expect(fake.callsOf('kerf_from_coupon')).toEqual([]);
    await type('Square Width (X)', '99.7');
    expect(fake.callsOf('kerf_from_coupon').at(-1)).toEqual({
      cut_with_mm: 1.5,
      readings: { width_mm: 99.7, height_mm: null, hole_mm: null, slot_width_mm: null, slot_length_mm: null },
    });
    // One reading: no per-feature line.
    expect(result()).toBe('Kerf 2 mm, up from 1.5 mm');
    await type('Kerf when cut', '1.6');
    expect(fake.callsOf('kerf_from_coupon').at(-1)!.cut_with_mm).toBe(1.6);

    fake.fail('kerf_from_coupon', new TorvaneError('InvalidInput', 'A reading gives a kerf below zero.'));
    await type('Hole', '30');
    expect(alertText()).toBe('A reading gives a kerf below zero.');
    expect(result()).toBeNull();
    expect(button('Use Kerf').disabled).toBe(true);

    fake.answer('kerf_from_coupon', recordedKerf);
    await type('Hole', '');
    expect(result()).toBe('Kerf 2 mm, up from 1.5 mm');
    expect(alertText()).toBeNull();
    await type('Square Width (X)', '');
    expect([result(), alertText(), button('Use Kerf').disabled]).toEqual([null, null, true]);

    await type('Slot Width', '14.6');
    fireEvent.click(button('Use 2 mm'));
    expect(await answer).toEqual({ kerf_mm: 2 });
  });

  it.each([
    ['mm', 1.5, 1.504, 'Kerf 1.5 mm, the same as now'],
    ['mm', 1.5, 1.4, 'Kerf 1.4 mm, down from 1.5 mm'],
    ['in', 1.5, 1.501, 'Kerf 0.0591 in, the same as now'],
    ['in', 1.5, 1.51, 'Kerf 0.0594 in, up from 0.0591 in'],
  ] as const)('compares the kerf in the shown units (%s, %s → %s)', async (units, now, kerf, text) => {
    fake.answer('kerf_from_coupon', { ...recordedKerf, kerf_mm: kerf });
    await openKerf(steel({ kerf_mm: now }), units);
    await type('Hole', '1');
    expect(result()).toBe(text);
  });

  it('lists each feature with more than one reading, and warns when the worst stays off', async () => {
    fake.answer('kerf_from_coupon', { kerf_mm: 1.8, each: [['Width', 1.7], ['SlotLength', 1.9], ['Corner', 2]], worst: 'SlotLength', worst_mm: 0.4, fit_mm: 0.254, off: true });
    await openKerf();
    await type('Square Width (X)', '99.9');
    await type('Slot Length', '52.7');
    const box = document.querySelector('.kerf-result')!;
    expect(box.querySelector('.field__hint')!.textContent).toBe('Square Width 1.7 mm, Slot Length 1.9 mm, Corner 2 mm');
    expect(box.querySelector('.callout--warn')!.textContent).toBe(
      "With this kerf the slot length would still be 0.4 mm off, more than the 0.25 mm a coupon should hold. Check the table's scale and backlash too.",
    );
  });

  it('shows the answer to the latest change when answers come in reverse order, and drops one after closing', async () => {
    const pending = held('kerf_from_coupon');
    const { answer } = await openKerf();
    await type('Square Width (X)', '99.7');
    await type('Square Height (Y)', '99.5');
    expect(pending).toHaveLength(2);
    pending[1]({ ...recordedKerf, kerf_mm: 2.1 });
    await settle();
    pending[0]({ ...recordedKerf, kerf_mm: 1.9 });
    await settle();
    expect(result()).toMatch(/^Kerf 2\.1 mm/);

    await type('Hole', '26');
    fireEvent.click(button('Cancel'));
    expect(await answer).toBeNull();
    pending[2]({ ...recordedKerf, kerf_mm: 1.7 });
    await settle();
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it('answers "coupon" for a coupon job first', async () => {
    const { answer } = await openKerf();
    fireEvent.click(button('New Coupon Job'));
    expect(await answer).toBe('coupon');
  });
});

describe('the bevel dialog', () => {
  const useHead = (maxTilt: number | null) =>
    useAppStore.setState({ machine: machine('shop-plasma', { display_units: 'mm', post: { ...post, ...(maxTilt === null ? {} : { bevel: { max_tilt_deg: maxTilt, tilt_speed_deg_s: 30 } }) } }) });
  const row = (angle_deg: number) => ({ angle_deg, tilt_deg: angle_deg, kerf_mm: 1.5, feed_mm_min: 2000, offset_mm: 0 });

  it.each([
    // largest tilt, bevel rows, start angle, refused entries, the highest taken
    [null, [], '30', ['46', '0.5'], '45'],
    [40, [row(35), row(20)], '35', ['41', '0', '-5'], '40'],
    [20, [], '20', ['21'], '20'],
    [40, [row(50)], '40', ['40.5'], '40'],
  ] as const)('holds the coupon angle from 1° to the head tilt %s (rows %j)', async (maxTilt, rows, start, refused, highest) => {
    useHead(maxTilt);
    await openBevel(steel({ bevel: [...rows] }));
    const angle = () => textbox('Coupon angle');
    expect(angle().value).toBe(start);
    for (const text of refused) {
      await type('Coupon angle', text);
      expect([text, angle().getAttribute('aria-invalid')]).toEqual([text, 'true']);
      expect(button(`Use for ${start}°`)).toBeTruthy();
    }
    await type('Coupon angle', '1');
    expect(button('Use for 1°')).toBeTruthy();
    await type('Coupon angle', highest);
    expect(angle().getAttribute('aria-invalid')).toBe('false');
    expect(button(`Use for ${highest}°`)).toBeTruthy();
  });

  it.each([
    ['Plasma', 'Torvane writes no arc voltage. For the tilted passes, set the THC for 11.55 mm at 30°, the plate cut at an angle.'],
    ['Waterjet', null],
  ] as const)('shows the THC note for %s presets only', async (process, note) => {
    useHead(45);
    await openBevel(steel({ process }));
    expect(document.querySelector('.modal__body > .callout--warn')?.textContent ?? null).toBe(note);
  });

  it('asks with the preset, the angle and the readings, shows the row and its warnings, and answers it', async () => {
    useHead(45);
    const p = steel();
    fake.answer('bevel_from_coupon', recordedRow);
    const { answer } = await openBevel(p);
    expect(button('Use for 30°').disabled).toBe(true);
    await type('V side angle', '31.5');
    expect(fake.callsOf('bevel_from_coupon')).toEqual([
      { preset: p, angle_deg: 30, readings: { v_angle_deg: 31.5, a_angle_deg: null, land_mm: null, v_to_y_mm: null, square_to_a_mm: null } },
    ]);
    expect(result()).toBe(
      'Tilt 30°, the same as now' +
        'Offset 0.7 mm, down from 1 mm' +
        "The V and A sides are off in opposite ways, which no offset fixes: the head's pivot looks to be 0.52 mm above the plate. Set Pivot Height in Machine settings, then cut the coupon again.",
    );
    fake.answer('bevel_from_coupon', { ...recordedRow, pivot_height_mm: null, recut: true, measured_deg: 31.46, off: true, row: { ...recordedRow.row, tilt_deg: 31.3 } });
    await type('Land on the Y Top side', '2.2');
    expect(result()).toBe(
      'Tilt 31.3°, up from 30°' +
        'Offset 0.7 mm, down from 1 mm' +
        'The faces came out at 31.5°. Cut the coupon again with this row to check the size.' +
        'The land and the V to Y size are more than 0.25 mm apart. Check both.',
    );
    fireEvent.click(button('Use for 30°'));
    expect(await answer).toEqual({ row: { ...recordedRow.row, tilt_deg: 31.3 } });
  });

  it('shows a refused reading in the error callout with the button disabled, and answers the angle of a coupon job', async () => {
    useHead(45);
    fake.answer('bevel_from_coupon', recordedRow);
    const { answer } = await openBevel();
    await type('V side to Y Top side', '101');
    expect(button('Use for 30°').disabled).toBe(false);
    fake.fail('bevel_from_coupon', new TorvaneError('InvalidInput', 'Enter at least one measurement.'));
    await type('Square side to A side', '100.5');
    expect([alertText(), result(), button('Use for 30°').disabled]).toEqual(['Enter at least one measurement.', null, true]);
    await type('Coupon angle', '22.5');
    fireEvent.click(button('New Bevel Coupon Job'));
    expect(await answer).toEqual({ coupon_deg: 22.5 });
  });
});
