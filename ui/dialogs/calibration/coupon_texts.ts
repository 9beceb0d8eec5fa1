// The texts both calibration dialogs show: lengths with the unit to the
// decimals of an input (so a calibrated value reads as it will be typed),
// angles to a tenth of a degree, and the new value against the preset's.
import { decimalsFor, formatLength, formatNumber, type Units } from '../../lib/units';

export const couponLength = (mm: number, units: Units) => formatLength(mm, units, decimalsFor.inputLength[units]);

export const couponAngle = (deg: number) => `${formatNumber(deg, 1)}°`;

/** "the same as now" when both read the same as shown, else "up from" or "down from" the old value. */
export function comparison(next: number, now: number, show: (value: number) => string): string {
  if (show(next) === show(now)) return 'the same as now';
  return `${next > now ? 'up' : 'down'} from ${show(now)}`;
}
