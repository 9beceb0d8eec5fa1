import { describe, expect, it } from 'vitest';
import type { BevelRow } from '../../app/forms';
import { newPresetDraft, type PresetDraft } from '../preset_shared';
import {
  autoPresetName,
  changePresetDraft,
  checkPresetDraft,
  completeLead,
  defaultSmallHoles,
  defaultTabs,
  mergeBevelRow,
  newBevelRow,
  nextBevelAngle,
  thicknessLabel,
} from '../preset_editor/preset_draft';

const inch = 25.4;

/** A plasma preset with every required value filled in. */
const fullPlasma = (): PresetDraft => ({
  ...newPresetDraft('m', 'Plasma'),
  name: 'Plate',
  material: 'Mild steel',
  thickness_mm: 6,
  amps: 45,
  kerf_mm: 1.5,
  feed_mm_min: 2000,
  pierce_delay_s: 0.5,
  lead_in: { kind: 'Line', length_mm: 4, radius_mm: null },
  part_spacing_mm: 5,
  edge_margin_mm: 10,
});

describe('thicknessLabel', () => {
  it.each([
    [inch / 4, '1/4'],
    [1.5 * inch, '1 1/2'],
    [2 * inch, '2 in'],
    [0.3 * inch, '0.3 in'],
    [inch / 64, '1/64'],
    [(3 * inch) / 16, '3/16'],
    [1.01 * inch, '1.01 in'],
  ])('%f mm in inches reads %s', (mm, text) => {
    expect(thicknessLabel(mm, 'in')).toBe(text);
  });

  it('reads the plain length in millimetres', () => {
    expect(thicknessLabel(6.35, 'mm')).toBe('6.3 mm');
    expect(thicknessLabel(20, 'mm')).toBe('20 mm');
  });
});

describe('automatic names', () => {
  it('names a quarter-inch mild steel plasma preset at 45 A', () => {
    const p = { ...newPresetDraft('m', 'Plasma'), material: 'Mild Steel', thickness_mm: inch / 4, amps: 45 };
    expect(autoPresetName(p, 'in')).toBe('1/4 mild steel, 45 A');
  });

  it.each<[string, Partial<PresetDraft>, 'in' | 'mm', string]>([
    ['laser by power', { process: 'Laser', material: ' Acrylic ', thickness_mm: 3, laser: { power_percent: 80, passes: 1 } }, 'mm', '3 mm acrylic, 80 %'],
    ['mill in mm', { process: 'Mill', material: 'MDF', thickness_mm: 18, mill: { ...newPresetDraft('m', 'Mill').mill!, tool_diameter_mm: 6.35 } }, 'mm', '18 mm mdf, 6.35 mm tool'],
    ['mill in inches', { process: 'Mill', material: 'MDF', thickness_mm: 0.75 * inch, mill: { ...newPresetDraft('m', 'Mill').mill!, tool_diameter_mm: inch / 4 } }, 'in', '3/4 mdf, 1/4 tool'],
    ['waterjet by quality', { process: 'Waterjet', material: 'Granite', thickness_mm: 20, waterjet: { quality: 3 } }, 'mm', '20 mm granite, Q3'],
    ['only the main setting', { process: 'Plasma', amps: 65 }, 'mm', '65 A'],
  ])('%s', (_, fields, units, name) => {
    expect(autoPresetName({ ...newPresetDraft('m', fields.process), ...fields }, units)).toBe(name);
  });

  it('follows the fields until a name is typed, and again once it is cleared', () => {
    let p = newPresetDraft('m', 'Plasma');
    p = changePresetDraft(p, { material: 'Mild Steel' }, 'in');
    p = changePresetDraft(p, { thickness_mm: inch / 4 }, 'in');
    p = changePresetDraft(p, { amps: 45 }, 'in');
    expect(p.name).toBe('1/4 mild steel, 45 A');
    p = changePresetDraft(p, { name: 'Shop plate' }, 'in');
    p = changePresetDraft(p, { amps: 65 }, 'in');
    expect(p.name).toBe('Shop plate');
    p = changePresetDraft(p, { name: '' }, 'in');
    expect(p.name).toBe('');
    p = changePresetDraft(p, { amps: 85 }, 'in');
    expect(p.name).toBe('1/4 mild steel, 85 A');
  });

  it('keeps the name of a saved preset that was named by hand', () => {
    const p = { ...fullPlasma(), name: 'Plate' };
    expect(changePresetDraft(p, { amps: 65 }, 'mm').name).toBe('Plate');
  });
});

describe('completeLead', () => {
  it.each([
    [{ kind: 'Arc' as const, length_mm: null, radius_mm: 3 }, { kind: 'Arc', length_mm: 3, radius_mm: 3 }],
    [{ kind: 'Line' as const, length_mm: 5, radius_mm: 2 }, { kind: 'Line', length_mm: 5, radius_mm: 2 }],
    [{ kind: 'Line' as const, length_mm: null, radius_mm: 2 }, null],
    [{ kind: 'Arc' as const, length_mm: 4, radius_mm: null }, null],
  ])('%j completes to %j', (lead, done) => {
    expect(completeLead(lead)).toEqual(done);
  });
});

describe('the save check', () => {
  it('lists the empty values of a new plasma preset in the form order', () => {
    const p = changePresetDraft(newPresetDraft('m', 'Plasma'), { material: 'Mild Steel' }, 'in');
    expect(p.name).toBe('mild steel');
    expect(checkPresetDraft(p)).toBe(
      'Enter the thickness, amps, kerf width, feed rate, pierce delay, lead-in length, part spacing, and edge margin first.',
    );
  });

  it.each<[string, Partial<PresetDraft>, string]>([
    ['two names', { part_spacing_mm: null, edge_margin_mm: null }, 'Enter the part spacing and edge margin first.'],
    ['one name', { name: '  ' }, 'Enter the name first.'],
    ['an arc lead-in by its radius', { lead_in: { kind: 'Arc', length_mm: 4, radius_mm: null } }, 'Enter the lead-in radius first.'],
    ['a lead-out that is set', { lead_out: { kind: 'Line', length_mm: null, radius_mm: null } }, 'Enter the lead-out length first.'],
    ['a waterjet without its record', { process: 'Waterjet', waterjet: null }, 'Enter the quality first.'],
    ['a laser without its record', { process: 'Laser', laser: null }, 'Enter the power first.'],
    ['a mill without its record', { process: 'Mill', mill: null }, 'Enter the tool and its depths first.'],
  ])('%s', (_, fields, message) => {
    expect(checkPresetDraft({ ...fullPlasma(), ...fields })).toBe(message);
  });

  it('names the empty mill values of a mill preset with its record', () => {
    const p = { ...fullPlasma(), process: 'Mill' as const, kerf_mm: 0, pierce_delay_s: 0, mill: newPresetDraft('m', 'Mill').mill };
    expect(checkPresetDraft(p)).toBe('Enter the tool diameter, spindle speed, plunge rate, and depth per pass first.');
  });

  it('sends completed leads and only the settings of its own process', () => {
    const p = {
      ...fullPlasma(),
      lead_in: { kind: 'Arc' as const, length_mm: null, radius_mm: 3 },
      lead_out: { kind: 'Line' as const, length_mm: 2, radius_mm: null },
      mill: { ...newPresetDraft('m', 'Mill').mill!, tool_diameter_mm: 6 },
      laser: { power_percent: 50, passes: 1 },
    };
    const sent = checkPresetDraft(p);
    expect(sent).toMatchObject({ lead_in: { kind: 'Arc', length_mm: 3, radius_mm: 3 }, lead_out: { kind: 'Line', length_mm: 2, radius_mm: 2 } });
    expect(sent).toMatchObject({ mill: null, laser: null, waterjet: null });
    const mill = {
      ...fullPlasma(),
      process: 'Mill' as const,
      kerf_mm: 0,
      mill: { tool_diameter_mm: 6, spindle_rpm: 18000, plunge_mm_min: 500, step_down_mm: 2, onion_skin: undefined, dogbones: undefined },
      waterjet: { quality: 2 },
    };
    const sentMill = checkPresetDraft(mill);
    expect(sentMill).toMatchObject({ laser: null, waterjet: null, mill: { tool_diameter_mm: 6 } });
    expect(Object.keys((sentMill as { mill: object }).mill)).not.toContain('onion_skin');
    expect(Object.keys((sentMill as { mill: object }).mill)).not.toContain('dogbones');
  });
});

describe('bevel rows', () => {
  it('adds 30°, 45°, 60° and 60° again', () => {
    const rows: BevelRow[] = [];
    for (let i = 0; i < 4; i++) rows.push(newBevelRow(fullPlasma(), nextBevelAngle(rows)));
    expect(rows.map((r) => r.angle_deg)).toEqual([30, 45, 60, 60]);
  });

  it('starts a row from the kerf and the feed slowed by the cosine', () => {
    expect(newBevelRow({ ...fullPlasma(), feed_mm_min: 2000, kerf_mm: 1.5 }, 30)).toEqual({
      angle_deg: 30,
      tilt_deg: 30,
      kerf_mm: 1.5,
      feed_mm_min: 1732,
      offset_mm: 0,
    });
    expect(newBevelRow(newPresetDraft('m', 'Plasma'), 60)).toMatchObject({ kerf_mm: 1, feed_mm_min: 500 });
  });

  it('replaces a row within 0.01° and sorts by angle', () => {
    const row = (angle_deg: number, tilt_deg = angle_deg): BevelRow => ({ angle_deg, tilt_deg, kerf_mm: 1, feed_mm_min: 1000, offset_mm: 0 });
    const merged = mergeBevelRow([row(60), row(30), row(45)], row(45.004, 47.2));
    expect(merged.map((r) => [r.angle_deg, r.tilt_deg])).toEqual([
      [30, 30],
      [45.004, 47.2],
      [60, 60],
    ]);
    expect(mergeBevelRow([row(45)], row(45.02)).map((r) => r.angle_deg)).toEqual([45, 45.02]);
  });
});

describe('switch defaults', () => {
  it.each([
    [5, 2],
    [10, 3],
    [null, 3],
    [1, 0.4],
  ])('tabs on %s mm stock stand %f mm high', (thickness, height) => {
    expect(defaultTabs(thickness)).toEqual({ width_mm: 6, height_mm: height, spacing_mm: 150, on_holes: false });
  });

  it('small holes take the lead-in as a line, or a line of nothing', () => {
    expect(defaultSmallHoles({ ...fullPlasma(), lead_in: { kind: 'Arc', length_mm: 4, radius_mm: 2 } }).lead_in).toEqual({
      kind: 'Line',
      length_mm: 4,
      radius_mm: 2,
    });
    expect(defaultSmallHoles(newPresetDraft())).toEqual({
      max_size_mm: 76.2,
      feed_percent: 90,
      lead_in: { kind: 'Line', length_mm: 0, radius_mm: 0 },
      lead_out: null,
    });
  });
});
