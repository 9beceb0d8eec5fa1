import { describe, expect, it } from 'vitest';
import { darkPalette, featureColor, lightPalette, paletteFor, processColors } from '../palettes';

describe('canvas palettes', () => {
  it('have the same 42 roles, each a 24-bit colour', () => {
    expect(Object.keys(lightPalette)).toHaveLength(42);
    expect(Object.keys(darkPalette)).toEqual(Object.keys(lightPalette));
    for (const p of [lightPalette, darkPalette])
      for (const v of Object.values(p)) expect(Number.isInteger(v) && v >= 0 && v <= 0xffffff).toBe(true);
    expect(paletteFor(true)).toBe(darkPalette);
    expect(paletteFor(false)).toBe(lightPalette);
    expect([lightPalette.steel, darkPalette.steel, darkPalette.accentText]).toEqual([0xffffff, 0x23292f, 0xb4abff]);
  });

  it('draw part features alike in both and toolpath features differently', () => {
    for (const kind of ['Pocket', 'Drill', 'Engrave'] as const) {
      expect(featureColor(lightPalette, kind, true)).toBe(featureColor(darkPalette, kind, true));
      expect(featureColor(lightPalette, kind)).not.toBe(featureColor(darkPalette, kind));
    }
  });

  it.each([
    ['Plasma', 'plasma', 'leadIn'],
    ['Laser', 'laser', 'laserLead'],
    ['Mill', 'mill', 'millLead'],
    ['Waterjet', 'waterjet', 'waterjetLead'],
  ] as const)('colours %s with %s and %s', (process, cut, lead) => {
    for (const p of [lightPalette, darkPalette]) expect(processColors(p, process)).toEqual({ cut: p[cut], lead: p[lead] });
  });
});
