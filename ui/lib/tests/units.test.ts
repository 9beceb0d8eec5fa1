import { afterAll, describe, expect, it } from 'vitest';
import {
  countNoun,
  fileNameOf,
  folderOf,
  formatClock,
  formatDuration,
  formatLength,
  formatMoney,
  formatNumber,
  formatPercent,
  formatSize,
  formatSpeed,
  formatSpeedNumber,
  formatWeight,
  formatWhen,
  nudgeStep,
  parseLength,
  parseSpeed,
  sizeHint,
  type Units,
} from '../units';

const zoneBefore = process.env.TZ;
process.env.TZ = 'UTC';
afterAll(() => {
  process.env.TZ = zoneBefore;
});

describe('parseLength', () => {
  const cases: [string, Units, number | null][] = [
    ['3/8', 'in', 9.525],
    ['1 1/2', 'in', 38.1],
    ['1-1/2', 'in', 38.1],
    ['10mm', 'in', 10],
    ['2"', 'in', 50.8],
    [' 2 in ', 'in', 50.8],
    ['-1.5', 'in', -38.1],
    ['.25', 'mm', 0.25],
    ['5.', 'mm', 5],
    ['1/2', 'mm', 0.5],
    ['0.5 in', 'mm', 12.7],
    ['1/0', 'in', null],
    ['abc', 'in', null],
    ['', 'in', null],
    ['mm', 'in', null],
    ['1e3', 'mm', null],
    ['1,000', 'mm', null],
    ['1.2.3', 'mm', null],
    ['-3/8', 'in', null],
  ];
  it.each(cases)('%j in %s reads %s', (text, units, mm) => {
    const got = parseLength(text, units);
    if (mm === null) expect(got).toBeNull();
    else expect(got).toBeCloseTo(mm, 9);
  });
});

describe('parseSpeed', () => {
  const cases: [string, Units, number | null][] = [
    ['100 mm/min', 'in', 2540],
    ['80', 'mm', 80],
    ['12.5 in/min', 'mm', 12.5],
    ['.5', 'in', 12.7],
    ['-5', 'in', null],
    ['1/2', 'in', null],
    ['', 'mm', null],
  ];
  it.each(cases)('%j in %s reads %s', (text, units, value) => {
    const got = parseSpeed(text, units);
    if (value === null) expect(got).toBeNull();
    else expect(got).toBeCloseTo(value, 9);
  });
});

describe('formatting', () => {
  const cases: [string, () => string, string][] = [
    ['a tiny negative number', () => formatNumber(-0.0001, 3), '0'],
    ['trailing zeros', () => formatNumber(2.5, 2), '2.5'],
    ['a whole number', () => formatNumber(120, 0), '120'],
    ['3.0004 with 3 decimals', () => formatNumber(3.0004, 3), '3'],
    ['an inch', () => formatLength(25.4, 'in'), '1 in'],
    ['a millimetre in inches', () => formatLength(1, 'in'), '0.039 in'],
    ['a small length in mm', () => formatLength(0.04, 'mm'), '0 mm'],
    ['half an inch', () => formatLength(12.7, 'in'), '0.5 in'],
    ['a sheet size', () => formatSize(1219.2, 2438.4, 'in'), '48 x 96 in'],
    ['a speed in inches', () => formatSpeed(2540, 'in'), '100 in/min'],
    ['a speed in mm', () => formatSpeed(1234.6, 'mm'), '1235 mm/min'],
    ['a speed field', () => formatSpeedNumber(2540.254, 'in'), '100.01'],
    ['ten pounds', () => formatWeight(4.5359237, 'in'), '10 lb'],
    ['a light weight', () => formatWeight(2.25, 'mm'), '2.3 kg'],
    ['a duration just under the hour', () => formatDuration(3599.6), '1 h 0 min'],
    ['a negative duration', () => formatDuration(-1), 'unknown'],
    ['no duration', () => formatDuration(Number.NaN), 'unknown'],
    ['seconds', () => formatDuration(59.4), '59 s'],
    ['minutes', () => formatDuration(61), '1 min 1 s'],
    ['a clock under a minute', () => formatClock(7), '0:07'],
    ['a clock over an hour', () => formatClock(3729.9), '1:02:09'],
    ['no clock', () => formatClock(-3), '0:00'],
    ['a sliver', () => formatPercent(0.0009), '<0.1%'],
    ['under ten', () => formatPercent(0.099), '9.9%'],
    ['rounding to ten', () => formatPercent(0.0995), '10%'],
    ['whole', () => formatPercent(1), '100%'],
    ['none', () => formatPercent(0), '0%'],
    ['one', () => countNoun(1.0, 'part'), '1 part'],
    ['a half', () => countNoun(0.5, 'part'), '0.5 parts'],
    ['an irregular plural', () => countNoun(2, 'pass', 'passes'), '2 passes'],
    ['a code the formatter refuses', () => formatMoney(12.5, 'EURO'), '12.50 EURO'],
    ['a stock size named for itself has no hint', () => String(sizeHint({ name: '1220 x 2440 mm', w_mm: 1220, l_mm: 2440 }, 'mm')), 'undefined'],
    ['nor in other spacing or with a times sign', () => String(sizeHint({ name: '48×96 IN', w_mm: 1219.2, l_mm: 2438.4 }, 'in')), 'undefined'],
    ['a named stock size shows its measurements', () => String(sizeHint({ name: 'Full sheet', w_mm: 1219.2, l_mm: 2438.4 }, 'in')), '48 x 96 in'],
    ['a size named in other units shows them', () => String(sizeHint({ name: '4 x 8 ft', w_mm: 1219.2, l_mm: 2438.4 }, 'in')), '48 x 96 in'],
  ];
  it.each(cases)('%s', (_, run, text) => expect(run()).toBe(text));

  it('formats a well-formed unknown code through the system formatter', () => {
    const text = formatMoney(12.5, 'XXZ', 'en-US');
    expect(text).toMatch(/XXZ/);
    expect(text).toMatch(/12\.50/);
  });

  it('moves by a 32nd or a quarter inch, or by 1 or 10 mm', () => {
    expect([nudgeStep('in', false), nudgeStep('in', true), nudgeStep('mm', false), nudgeStep('mm', true)]).toEqual([
      0.79375, 6.35, 1, 10,
    ]);
  });
});

describe('formatWhen', () => {
  // Local times, so that the calendar-day rule is shown in more than one zone.
  const at = (d: number, h: number, m: number, s = 0) => new Date(2026, 2, d, h, m, s);
  const cases: [string, () => [Date, Date, boolean?], string][] = [
    ['59 min 40 s ago today', () => [at(10, 14, 0, 20), at(10, 15, 0)], '1 hour ago'],
    ['five minutes ago', () => [at(10, 14, 55), at(10, 15, 0)], '5 min ago'],
    ['a future time', () => [at(10, 16, 0), at(10, 15, 0)], 'Just now'],
    ['a future time in a sentence', () => [at(10, 16, 0), at(10, 15, 0), true], 'just now'],
    ['23 hours ago, the day before', () => [at(9, 11, 0), at(10, 10, 0)], 'Yesterday'],
    ['the day before in a sentence', () => [at(9, 11, 0), at(10, 10, 0), true], 'yesterday'],
    ['90 minutes ago, across midnight', () => [at(9, 23, 0), at(10, 0, 30)], 'Yesterday'],
    ['just after midnight seen just before the next', () => [at(10, 0, 10), at(10, 23, 50)], '23 hours ago'],
  ];
  for (const zone of ['UTC', 'America/Chicago']) {
    it.each(cases)(`${zone}: %s`, (_, make, text) => {
      process.env.TZ = zone;
      const [time, now, sentence] = make();
      expect(formatWhen(time.toISOString(), now, sentence)).toBe(text);
    });
  }

  it('shows older times as a short date and unreadable ones as nothing', () => {
    process.env.TZ = 'UTC';
    const text = formatWhen('2026-03-07T09:00:00Z', new Date('2026-03-10T15:00:00Z'));
    expect(text).toMatch(/2026/);
    expect(text).toMatch(/\b7\b/);
    expect(text).not.toMatch(/ago|Yesterday|Just now/);
    expect(formatWhen('not a time', new Date())).toBe('');
  });
});

describe('paths', () => {
  it.each([
    ['/home/user/jobs/a.torvane', 'a.torvane', '/home/user/jobs'],
    ['C:\\Jobs\\b.dxf', 'b.dxf', 'C:\\Jobs'],
    ['/a.dxf', 'a.dxf', ''],
    ['plain.dxf', 'plain.dxf', ''],
    ['/home/user/', '', '/home/user'],
  ])('%s', (path, name, folder) => {
    expect(fileNameOf(path)).toBe(name);
    expect(folderOf(path)).toBe(folder);
  });
});
