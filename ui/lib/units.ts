// Converting, formatting and reading the page's numbers: every length,
// speed, weight and density is held in the records' units (mm, mm/min, kg,
// g/cm³) and shown and typed in the machine's display units. Also the small
// text helpers the screens share: counted nouns, durations, the playback
// clock, percentages, money, relative times and the parts of a path.
// Plain functions of their arguments; nothing here keeps state.

export type Units = 'in' | 'mm';

export const mmPerInch = 25.4;
export const kgPerLb = 0.45359237;
/** Pounds per cubic inch in one gram per cubic centimetre. */
export const lbPerIn3PerGPerCm3 = 0.036127292;

/** Decimals by use, where callers differ from the default of shown lengths. */
export const decimalsFor = {
  shownLength: { in: 3, mm: 1 },
  inputLength: { in: 4, mm: 2 },
  shownSpeed: { in: 1, mm: 0 },
  inputSpeed: { in: 2, mm: 1 },
  inputDensity: { in: 4, mm: 2 },
  inputPricePerWeight: { in: 3, mm: 3 },
} as const satisfies Record<string, Record<Units, number>>;

export function toDisplay(mm: number, units: Units): number {
  return units === 'in' ? mm / mmPerInch : mm;
}

export function fromDisplay(value: number, units: Units): number {
  return units === 'in' ? value * mmPerInch : value;
}

export function displayDecimals(units: Units): number {
  return decimalsFor.shownLength[units];
}

/** Exactly that many decimals, then trailing zeros and point dropped; never "-0". */
export function formatNumber(value: number, decimals: number): string {
  let text = value.toFixed(decimals);
  if (text.includes('.')) text = text.replace(/0+$/, '').replace(/\.$/, '');
  return text === '-0' ? '0' : text;
}

export function formatLengthNumber(mm: number, units: Units, decimals = displayDecimals(units)): string {
  return formatNumber(toDisplay(mm, units), decimals);
}

export function formatLength(mm: number, units: Units, decimals = displayDecimals(units)): string {
  return `${formatLengthNumber(mm, units, decimals)} ${units}`;
}

export function formatSize(w: number, l: number, units: Units): string {
  return `${formatLengthNumber(w, units)} x ${formatLengthNumber(l, units)} ${units}`;
}

/** A stock size's measurements beside its name, or none where the name says them already. */
export function sizeHint(size: { name: string; w_mm: number; l_mm: number }, units: Units): string | undefined {
  const text = formatSize(size.w_mm, size.l_mm, units);
  const bare = (t: string) => t.toLowerCase().replace(/×/g, 'x').replace(/\s+/g, '');
  return bare(size.name) === bare(text) ? undefined : text;
}

export function formatSpeed(mmPerMin: number, units: Units): string {
  return units === 'in' ? `${formatNumber(mmPerMin / mmPerInch, 1)} in/min` : `${formatNumber(mmPerMin, 0)} mm/min`;
}

export function formatSpeedNumber(mmPerMin: number, units: Units): string {
  return formatNumber(toDisplay(mmPerMin, units), decimalsFor.inputSpeed[units]);
}

export function weightUnit(units: Units): 'lb' | 'kg' {
  return units === 'in' ? 'lb' : 'kg';
}

export function formatWeight(kg: number, units: Units): string {
  const value = units === 'in' ? kg / kgPerLb : kg;
  return `${formatNumber(value, Math.abs(value) < 10 ? 1 : 0)} ${weightUnit(units)}`;
}

export function pricePerWeightToDisplay(perKg: number, units: Units): number {
  return units === 'in' ? perKg * kgPerLb : perKg;
}

export function pricePerWeightFromDisplay(value: number, units: Units): number {
  return units === 'in' ? value / kgPerLb : value;
}

export function densityUnit(units: Units): string {
  return units === 'in' ? 'lb/in³' : 'g/cm³';
}

export function densityToDisplay(gPerCm3: number, units: Units): number {
  return units === 'in' ? gPerCm3 * lbPerIn3PerGPerCm3 : gPerCm3;
}

export function densityFromDisplay(value: number, units: Units): number {
  return units === 'in' ? value / lbPerIn3PerGPerCm3 : value;
}

export function formatDensity(gPerCm3: number, units: Units): string {
  return `${formatNumber(densityToDisplay(gPerCm3, units), decimalsFor.inputDensity[units])} ${densityUnit(units)}`;
}

/** One arrow-key move in mm: 1/32 in or 1 mm, with Shift 1/4 in or 10 mm. */
export function nudgeStep(units: Units, wide: boolean): number {
  if (units === 'in') return (wide ? 0.25 : 1 / 32) * mmPerInch;
  return wide ? 10 : 1;
}

// ---- Reading typed numbers ----

const fraction = /^(?:(\d+)[\s-]+)?(\d+)\/(\d+)$/;
const signedDecimal = /^[+-]?(?:\d+\.?\d*|\.\d+)$/;
const unsignedDecimal = /^(?:\d+\.?\d*|\.\d+)$/;

/** A typed length in mm: decimals, fractions (3/8, 1 1/2) and a unit suffix; null when unreadable. */
export function parseLength(text: string, units: Units): number | null {
  let rest = text.trim().toLowerCase();
  let chosen = units;
  const suffix = /\s*(mm|in|")$/.exec(rest);
  if (suffix) {
    chosen = suffix[1] === 'mm' ? 'mm' : 'in';
    rest = rest.slice(0, suffix.index).trim();
  }
  if (rest === '') return null;
  let value: number;
  const f = fraction.exec(rest);
  if (f) {
    const denominator = Number(f[3]);
    if (denominator === 0) return null;
    value = Number(f[1] ?? 0) + Number(f[2]) / denominator;
  } else if (signedDecimal.test(rest)) {
    value = Number(rest);
  } else {
    return null;
  }
  return Number.isFinite(value) ? fromDisplay(value, chosen) : null;
}

/** A typed speed in mm/min, read in the display units whatever suffix was typed; null when unreadable. */
export function parseSpeed(text: string, units: Units): number | null {
  const rest = text
    .trim()
    .toLowerCase()
    .replace(/\s*(in|mm)\/min$/, '');
  if (!unsignedDecimal.test(rest)) return null;
  const value = Number(rest);
  return Number.isFinite(value) ? fromDisplay(value, units) : null;
}

// ---- Words and times ----

export function countNoun(n: number, singular: string, plural = `${singular}s`): string {
  return `${n} ${n === 1 ? singular : plural}`;
}

export function formatDuration(seconds: number): string {
  if (!Number.isFinite(seconds) || seconds < 0) return 'unknown';
  const t = Math.round(seconds);
  const h = Math.floor(t / 3600);
  const m = Math.floor(t / 60) % 60;
  const s = t % 60;
  if (h > 0) return `${h} h ${m} min`;
  if (m > 0) return `${m} min ${s} s`;
  return `${s} s`;
}

export function formatClock(seconds: number): string {
  const t = Number.isFinite(seconds) && seconds > 0 ? Math.floor(seconds) : 0;
  const h = Math.floor(t / 3600);
  const m = Math.floor(t / 60) % 60;
  const s = String(t % 60).padStart(2, '0');
  return h > 0 ? `${h}:${String(m).padStart(2, '0')}:${s}` : `${m}:${s}`;
}

export function formatPercent(fraction: number): string {
  if (!Number.isFinite(fraction) || fraction <= 0) return '0%';
  const p = fraction * 100;
  if (p < 0.1) return '<0.1%';
  if (p < 10) return `${formatNumber(Math.round(p * 10) / 10, 1)}%`;
  return `${Math.round(p)}%`;
}

function currencyFormatter(code: string, locale?: string): Intl.NumberFormat | null {
  try {
    return new Intl.NumberFormat(locale, { style: 'currency', currency: code });
  } catch {
    return null;
  }
}

/** The system's currency format; "{amount with 2 decimals} {code}" when it refuses the code. */
export function formatMoney(amount: number, code: string, locale?: string): string {
  return currencyFormatter(code, locale)?.format(amount) ?? `${amount.toFixed(2)} ${code}`;
}

export function currencySymbol(code: string, locale?: string): string {
  const part = currencyFormatter(code, locale)
    ?.formatToParts(0)
    .find((p) => p.type === 'currency');
  return part?.value ?? code;
}

export function currencyName(code: string, locale?: string): string {
  try {
    return new Intl.DisplayNames(locale ? [locale] : undefined, { type: 'currency' }).of(code) ?? code;
  } catch {
    return code;
  }
}

const sameDay = (a: Date, b: Date) =>
  a.getFullYear() === b.getFullYear() && a.getMonth() === b.getMonth() && a.getDate() === b.getDate();

/**
 * A relative time for lists and notes. A time earlier today reads in hours
 * (at most 23, so a time just after midnight seen just before the next one
 * stays "23 hours ago" rather than turning into a date); the day before is
 * "Yesterday"; older times are a short date.
 */
export function formatWhen(time: string | number | Date, now: Date = new Date(), sentence = false): string {
  const when = new Date(time);
  if (Number.isNaN(when.getTime())) return '';
  const minutes = Math.round((now.getTime() - when.getTime()) / 60000);
  if (minutes < 1) return sentence ? 'just now' : 'Just now';
  if (minutes < 60) return `${minutes} min ago`;
  if (sameDay(when, now)) return `${countNoun(Math.min(Math.round(minutes / 60), 23), 'hour')} ago`;
  const dayBefore = new Date(now.getFullYear(), now.getMonth(), now.getDate() - 1);
  if (sameDay(when, dayBefore)) return sentence ? 'yesterday' : 'Yesterday';
  return when.toLocaleDateString(undefined, { month: 'short', day: 'numeric', year: 'numeric' });
}

// ---- Paths ----

export function fileNameOf(path: string): string {
  const cut = Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\'));
  return cut < 0 ? path : path.slice(cut + 1);
}

export function folderOf(path: string): string {
  const cut = Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\'));
  return cut > 0 ? path.slice(0, cut) : '';
}
