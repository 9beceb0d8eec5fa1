import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import type { Process, ProcessPreset } from '../../app/forms';
import { processPresetKeys } from '../../app/forms';
import { newPresetDraft, presetSummary, type PresetDraft } from '../preset_shared';

const answers = join(import.meta.dirname, '../../../app/tests/data/forms/answers');
const recordedPreset = (): ProcessPreset => JSON.parse(readFileSync(join(answers, 'opened_job.json'), 'utf8')).doc.preset;

describe('newPresetDraft', () => {
  it('defaults to an unattached plasma preset with every value to type left empty', () => {
    const p = newPresetDraft();
    expect(p).toMatchObject({ schema: 3, id: '', machine_id: '', name: '', material: '', note: '', process: 'Plasma' });
    for (const k of ['thickness_mm', 'amps', 'kerf_mm', 'feed_mm_min', 'pierce_delay_s', 'part_spacing_mm', 'edge_margin_mm'] as const)
      expect(p[k]).toBeNull();
    expect(p.lead_in).toEqual({ kind: 'Line', length_mm: null, radius_mm: null });
    expect('bevel' in p).toBe(false);
  });

  it.each<[Process, Partial<PresetDraft>]>([
    ['Plasma', { amps: null, kerf_mm: null, pierce_delay_s: null, chain_blocks: true, mill: null, laser: null, waterjet: null }],
    ['Laser', { amps: 0, kerf_mm: null, pierce_delay_s: 0, chain_blocks: true, mill: null, laser: { power_percent: null, passes: 1 }, waterjet: null }],
    [
      'Mill',
      {
        amps: 0,
        kerf_mm: 0,
        pierce_delay_s: 0,
        chain_blocks: false,
        laser: null,
        waterjet: null,
        mill: {
          tool_diameter_mm: null,
          spindle_rpm: null,
          plunge_mm_min: null,
          step_down_mm: null,
          breakthrough_mm: 0.3,
          ramp_angle_deg: null,
          tabs: null,
          engrave_depth_mm: null,
        },
      },
    ],
    ['Waterjet', { amps: 0, kerf_mm: null, pierce_delay_s: null, chain_blocks: true, mill: null, laser: null, waterjet: { quality: null } }],
  ])('a new %s preset starts from its own values', (process, expected) => {
    const p = newPresetDraft('m1', process);
    expect(p).toMatchObject({ ...expected, machine_id: 'm1', process, overcut_mm: 0, lead_out: null, small_holes: null });
  });

  it('lists its keys in the native order, and every call gives a fresh record', () => {
    const a = newPresetDraft('m', 'Mill');
    const order = Object.keys(a).map((k) => processPresetKeys.indexOf(k as (typeof processPresetKeys)[number]));
    expect(order).toEqual([...order].sort((x, y) => x - y));
    expect(order).not.toContain(-1);
    a.mill!.tool_diameter_mm = 6;
    a.lead_in.length_mm = 3;
    expect(newPresetDraft('m', 'Mill').mill!.tool_diameter_mm).toBeNull();
    expect(newPresetDraft('m', 'Mill').lead_in.length_mm).toBeNull();
  });
});

describe('presetSummary', () => {
  const plasma = { ...recordedPreset(), material: 'Mild steel', thickness_mm: 6.35, kerf_mm: 1.524 };

  it.each<[string, PresetDraft, 'in' | 'mm', string]>([
    ['plasma in inches', plasma, 'in', 'Mild steel, 0.25 in, kerf 0.06 in'],
    ['plasma in millimetres', { ...plasma, thickness_mm: 10 }, 'mm', 'Mild steel, 10 mm, kerf 1.52 mm'],
    [
      'waterjet with its quality',
      { ...newPresetDraft('m', 'Waterjet'), material: 'Granite', thickness_mm: 20, kerf_mm: 1.02, waterjet: { quality: 3 } },
      'mm',
      'Granite, 20 mm, Q3, kerf 1.02 mm',
    ],
    [
      'mill by its tool',
      { ...newPresetDraft('m', 'Mill'), material: 'Birch ply', thickness_mm: 18, mill: { ...newPresetDraft('m', 'Mill').mill!, tool_diameter_mm: 6.35 } },
      'in',
      'Birch ply, 0.709 in, 0.25 in tool',
    ],
    [
      'laser by its power, at most one decimal',
      { ...newPresetDraft('m', 'Laser'), material: 'Acrylic', thickness_mm: 3, kerf_mm: 0.2, laser: { power_percent: 62.56, passes: 1 } },
      'mm',
      'Acrylic, 3 mm, 62.6 %',
    ],
    ['a recorded preset', recordedPreset(), 'mm', 'Mild steel, 6 mm, kerf 0 mm'],
  ])('%s', (_, preset, units, text) => {
    expect(presetSummary(preset, units)).toBe(text);
  });

  it('leaves out the parts not filled in yet', () => {
    expect(presetSummary(newPresetDraft('m', 'Plasma'), 'in')).toBe('');
    expect(presetSummary({ ...newPresetDraft('m', 'Plasma'), material: '  Aluminum ', kerf_mm: 1.5 }, 'mm')).toBe('Aluminum, kerf 1.5 mm');
    expect(presetSummary({ ...newPresetDraft('m', 'Waterjet'), thickness_mm: 10 }, 'mm')).toBe('10 mm');
    expect(presetSummary({ ...newPresetDraft('m', 'Mill'), mill: null, material: 'Oak' }, 'mm')).toBe('Oak');
  });
});
