// The page's record forms against the native side's recorded answers
// (app/tests/data/forms/answers): every key an answer carries is a key of
// the page's form, every key the form requires is there, and the record the
// page would send back is the recorded one, key for key. Answers still to be
// recorded are marked as waiting.
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import { machineProfileKeys, nativeMachine, nativePreset, processPresetKeys, type MachineProfile, type ProcessPreset } from '../forms';

const answers = join(import.meta.dirname, '../../../app/tests/data/forms/answers');
const read = (name: string) => JSON.parse(readFileSync(join(answers, name), 'utf8'));
const recorded = (name: string) => existsSync(join(answers, name));

const presetRequired = ['schema', 'id', 'name', 'process', 'material', 'thickness_mm', 'feed_mm_min', 'pierce_delay_s', 'lead_in', 'part_spacing_mm', 'edge_margin_mm', 'note'];
const machineRequired = ['schema', 'id', 'name', 'bed_mm', 'display_units', 'cut_direction', 'rapid_mm_min', 'ihs_overhead_s', 'hot_folder', 'stock_sizes', 'post'];

function checkForm(record: Record<string, unknown>, keys: readonly string[], required: readonly string[]) {
  expect(Object.keys(record).filter((k) => !keys.includes(k))).toEqual([]);
  expect(required.filter((k) => !(k in record))).toEqual([]);
}

describe('recorded answers', () => {
  it('the preset of the recorded opened job', () => {
    const preset = read('opened_job.json').doc.preset as ProcessPreset;
    checkForm(preset as unknown as Record<string, unknown>, processPresetKeys, presetRequired);
    expect(JSON.stringify(nativePreset(preset))).toBe(JSON.stringify(preset));
  });

  it.skipIf(!recorded('machine_profile.json'))('the recorded machine profile', () => {
    const machine = read('machine_profile.json') as MachineProfile;
    checkForm(machine as unknown as Record<string, unknown>, machineProfileKeys, machineRequired);
    expect(JSON.stringify(nativeMachine(machine))).toBe(JSON.stringify(machine));
  });

  // Waiting for the recorded stock, cost, sync and admin answers.
  it.todo('the recorded inventory, cuts recorded, cost rates, sync records and admin file');
});

describe('records sent back', () => {
  it('carry no key the native preset form lacks, at any level', () => {
    const preset = {
      ...read('opened_job.json').doc.preset,
      draft: true,
      lead_in: { kind: 'Line', length_mm: 2, radius_mm: 0, shown: 1 },
      mill: null,
      bevel: [],
    } as unknown as ProcessPreset;
    const sent = nativePreset(preset) as unknown as Record<string, unknown>;
    expect('draft' in sent || 'mill' in sent || 'bevel' in sent).toBe(false);
    expect(sent.lead_in).toEqual({ kind: 'Line', length_mm: 2, radius_mm: 0 });
  });
});
