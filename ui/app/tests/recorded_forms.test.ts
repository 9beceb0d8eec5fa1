// The page's record forms against the native side's recorded answers
// (app/tests/data/forms/answers): every key an answer carries is a key of
// the page's form, every key the form requires is there, and the record the
// page would send back is the recorded one, key for key.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import {
  machineProfileKeys,
  nativeMachine,
  nativePreset,
  processPresetKeys,
  type CutRecord,
  type CutsRecorded,
  type Inventory,
  type MachineProfile,
  type ProcessPreset,
  type StockItem,
} from '../forms';

const answers = join(import.meta.dirname, '../../../app/tests/data/forms/answers');
const read = (name: string) => JSON.parse(readFileSync(join(answers, name), 'utf8'));

// The stock forms' keys, each required or optional; the types make the lists
// whole, so a key the page's form gains or loses shows here.
type KeyTable<T> = Record<keyof T, 'required' | 'optional'>;
const keysOf = <T>(t: KeyTable<T>) => Object.keys(t);
const requiredOf = <T>(t: KeyTable<T>) => Object.entries(t).filter(([, v]) => v === 'required').map(([k]) => k);
const inventoryKeys: KeyTable<Inventory> = { schema: 'required', next_sheet: 'required', next_remnant: 'required', items: 'required', history: 'required' };
const stockItemKeys: KeyTable<StockItem> = {
  id: 'required',
  label: 'required',
  kind: 'required',
  material: 'required',
  thickness_mm: 'required',
  w_mm: 'required',
  l_mm: 'required',
  location: 'optional',
  status: 'required',
  parent: 'required',
  notes: 'optional',
  reserved: 'optional',
  created: 'required',
  updated: 'required',
  rev: 'required',
  deleted: 'optional',
};
const cutRecordKeys: KeyTable<CutRecord> = {
  id: 'required',
  job_id: 'required',
  job_name: 'required',
  sheet_index: 'required',
  sheet_count: 'required',
  stock: 'required',
  stock_label: 'optional',
  preset_name: 'required',
  material: 'required',
  thickness_mm: 'required',
  parts: 'required',
  partial: 'optional',
  remnants: 'optional',
  layout: 'optional',
  batch: 'optional',
  created: 'required',
  updated: 'required',
  rev: 'required',
  deleted: 'optional',
};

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

  it.each(['machine_profile_plasma.json', 'machine_profile_router.json'])('the recorded machine profile %s', (name) => {
    const machine = read(name) as MachineProfile;
    checkForm(machine as unknown as Record<string, unknown>, machineProfileKeys, machineRequired);
    expect(JSON.stringify(nativeMachine(machine))).toBe(JSON.stringify(machine));
  });

  function checkInventory(inventory: Inventory) {
    checkForm(inventory as unknown as Record<string, unknown>, keysOf(inventoryKeys), requiredOf(inventoryKeys));
    expect(inventory.items.length).toBeGreaterThan(0);
    expect(inventory.history.length).toBeGreaterThan(0);
    for (const item of inventory.items) checkForm(item as unknown as Record<string, unknown>, keysOf(stockItemKeys), requiredOf(stockItemKeys));
    for (const record of inventory.history) checkForm(record as unknown as Record<string, unknown>, keysOf(cutRecordKeys), requiredOf(cutRecordKeys));
  }

  it('the recorded inventory and cuts recorded', () => {
    checkInventory(read('inventory.json') as Inventory);
    const cuts = read('cuts_recorded.json') as CutsRecorded;
    expect(Object.keys(cuts).sort()).toEqual(['inventory', 'recorded']);
    checkInventory(cuts.inventory);
    expect(Object.keys(cuts.recorded).sort()).toEqual(['records', 'replaced']);
    for (const record of cuts.recorded.records) checkForm(record as unknown as Record<string, unknown>, keysOf(cutRecordKeys), requiredOf(cutRecordKeys));
  });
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
