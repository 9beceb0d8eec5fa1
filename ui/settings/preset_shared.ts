// The preset functions the presets page, the preset editor, the setup wizard
// and the job screens share: a new preset of a process, and the one-line
// summary a list entry shows. Plain functions of their arguments.
import type { BevelRow, Lead, MillSettings, OnionSkin, Process, ProcessPreset, SmallHoles, Tabs } from '../app/forms';
import { formatLength, formatNumber, type Units } from '../lib/units';

/** A lead whose size may still be empty (null) while it is being typed. */
export interface DraftLead {
  kind: Lead['kind'];
  length_mm: number | null;
  radius_mm: number | null;
}

export interface DraftMill {
  tool_diameter_mm: number | null;
  spindle_rpm: number | null;
  plunge_mm_min: number | null;
  step_down_mm: number | null;
  breakthrough_mm?: number;
  ramp_angle_deg?: number | null;
  tabs?: Tabs | null;
  engrave_depth_mm?: number | null;
  stepover_pct?: number;
  onion_skin?: OnionSkin;
  dogbones?: MillSettings['dogbones'];
}

export interface DraftLaser {
  power_percent: number | null;
  passes?: number;
}

export interface DraftWaterjet {
  quality: number | null;
}

/**
 * A preset being edited: a `ProcessPreset` whose required values may still be
 * empty (null, shown as an empty field). Every saved preset is a draft too;
 * the editor's save check turns a complete draft back into a `ProcessPreset`.
 */
export interface PresetDraft {
  schema: number;
  id: string;
  machine_id?: string;
  name: string;
  process: Process;
  material: string;
  thickness_mm: number | null;
  amps?: number | null;
  kerf_mm?: number | null;
  feed_mm_min: number | null;
  pierce_delay_s: number | null;
  pierce_height_mm?: number | null;
  cut_height_mm?: number | null;
  plunge_mm_min?: number | null;
  thc_volts?: number | null;
  lead_in: DraftLead;
  lead_out?: DraftLead | null;
  small_holes?: SmallHoles | null;
  overcut_mm?: number;
  chain_blocks?: boolean;
  part_spacing_mm: number | null;
  edge_margin_mm: number | null;
  note: string;
  laser?: DraftLaser | null;
  mill?: DraftMill | null;
  waterjet?: DraftWaterjet | null;
  bevel?: BevelRow[];
}

// Compile-time proof that a saved preset can be edited as a draft.
const savedIsDraft = (p: ProcessPreset): PresetDraft => p;
void savedIsDraft;

/** The mill record of a new mill preset; also where a first mill field typed into a preset without one starts. */
export function newMillDraft(): DraftMill {
  return {
    tool_diameter_mm: null,
    spindle_rpm: null,
    plunge_mm_min: null,
    step_down_mm: null,
    breakthrough_mm: 0.3,
    ramp_angle_deg: null,
    tabs: null,
    engrave_depth_mm: null,
  };
}

/** The laser record of a new laser preset. */
export function newLaserDraft(): DraftLaser {
  return { power_percent: null, passes: 1 };
}

/**
 * A new, empty preset of the machine and process: the values the user must
 * type are null, the rest carry the process's usual starting values. No
 * `bevel` key: a new preset has no bevel rows.
 */
export function newPresetDraft(machineId = '', process: Process = 'Plasma'): PresetDraft {
  const plasma = process === 'Plasma';
  return {
    schema: 3,
    id: '',
    machine_id: machineId,
    name: '',
    process,
    material: '',
    thickness_mm: null,
    amps: plasma ? null : 0,
    kerf_mm: process === 'Mill' ? 0 : null,
    feed_mm_min: null,
    pierce_delay_s: plasma || process === 'Waterjet' ? null : 0,
    pierce_height_mm: null,
    cut_height_mm: null,
    plunge_mm_min: null,
    thc_volts: null,
    lead_in: { kind: 'Line', length_mm: null, radius_mm: null },
    lead_out: null,
    small_holes: null,
    overcut_mm: 0,
    chain_blocks: process !== 'Mill',
    part_spacing_mm: null,
    edge_margin_mm: null,
    note: '',
    laser: process === 'Laser' ? newLaserDraft() : null,
    mill: process === 'Mill' ? newMillDraft() : null,
    waterjet: process === 'Waterjet' ? { quality: null } : null,
  };
}

/** Tool diameters and kerfs: 4 decimals in inches, 2 in millimetres. */
const fineLength = (mm: number, units: Units) => formatLength(mm, units, units === 'in' ? 4 : 2);

const given = (v: number | null | undefined): v is number => v !== null && v !== undefined;

/** "Mild steel, 0.25 in, kerf 0.06 in": the parts of the preset that are filled in. */
export function presetSummary(p: PresetDraft, units: Units): string {
  const parts: string[] = [];
  if (p.material.trim() !== '') parts.push(p.material.trim());
  if (given(p.thickness_mm)) parts.push(formatLength(p.thickness_mm, units));
  if (p.process === 'Waterjet' && given(p.waterjet?.quality)) parts.push(`Q${p.waterjet.quality}`);
  if (p.process === 'Mill') {
    if (given(p.mill?.tool_diameter_mm)) parts.push(`${fineLength(p.mill.tool_diameter_mm, units)} tool`);
  } else if (p.process === 'Laser') {
    if (given(p.laser?.power_percent)) parts.push(`${formatNumber(p.laser.power_percent, 1)} %`);
  } else if (given(p.kerf_mm)) {
    parts.push(`kerf ${fineLength(p.kerf_mm, units)}`);
  }
  return parts.join(', ');
}
