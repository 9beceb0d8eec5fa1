// The preset setting groups every screen compares, merges and describes
// presets by, with the value text of each group, the mill and tab summaries,
// the words of each process and the first-run advice of the newer processes.
// Pure functions over plain preset records.
import type { Lead, MachineProfile, MillSettings, Process, ProcessPreset } from '../app/forms';
import { machineProcess, millBreakthrough, presetDefaults } from '../app/forms';
import { countNoun, formatLength, formatLengthNumber, formatNumber, formatSpeed, type Units } from './units';

export type PresetField = keyof ProcessPreset;

export interface PresetFieldGroup {
  key: string;
  label: string;
  fields: readonly PresetField[];
  /** Absent: every process. */
  processes?: readonly Process[];
}

export const kerfProcesses: readonly Process[] = ['Plasma', 'Laser', 'Waterjet'];
const torchLike: readonly Process[] = ['Plasma', 'Waterjet'];
const bevelProcesses: readonly Process[] = ['Plasma', 'Waterjet'];

export const presetFieldGroups: readonly PresetFieldGroup[] = [
  { key: 'name', label: 'Name', fields: ['name'] },
  { key: 'kerf', label: 'Kerf Width', fields: ['kerf_mm'], processes: kerfProcesses },
  { key: 'feed', label: 'Feed Rate', fields: ['feed_mm_min'] },
  { key: 'pierce', label: 'Pierce Delay', fields: ['pierce_delay_s'], processes: kerfProcesses },
  { key: 'heights', label: 'Heights', fields: ['pierce_height_mm', 'cut_height_mm', 'plunge_mm_min'], processes: torchLike },
  { key: 'volts', label: 'THC Voltage', fields: ['thc_volts'], processes: ['Plasma'] },
  { key: 'mill', label: 'Tool, Speeds and Depths', fields: ['mill'], processes: ['Mill'] },
  { key: 'laser', label: 'Power and Passes', fields: ['laser'], processes: ['Laser'] },
  { key: 'waterjet', label: 'Quality', fields: ['waterjet'], processes: ['Waterjet'] },
  { key: 'bevel', label: 'Bevel Table', fields: ['bevel'], processes: bevelProcesses },
  { key: 'lead_in', label: 'Lead-In', fields: ['lead_in'] },
  { key: 'lead_out', label: 'Lead-Out', fields: ['lead_out'], processes: kerfProcesses },
  { key: 'small_holes', label: 'Small Holes', fields: ['small_holes'] },
  { key: 'overcut', label: 'Overcut', fields: ['overcut_mm'], processes: kerfProcesses },
  { key: 'chain', label: 'One Pierce per Block', fields: ['chain_blocks'], processes: kerfProcesses },
  { key: 'spacing', label: 'Part Spacing', fields: ['part_spacing_mm'] },
  { key: 'margin', label: 'Edge Margin', fields: ['edge_margin_mm'] },
  { key: 'note', label: 'Operator Note', fields: ['note'] },
];

const groupByKey = new Map(presetFieldGroups.map((g) => [g.key, g]));

export function groupApplies(group: PresetFieldGroup, process: Process): boolean {
  return !group.processes || group.processes.includes(process);
}

export function groupLabel(key: string): string {
  return groupByKey.get(key)?.label ?? key;
}

/** The JSON text of a field; a missing field and a null one differ. */
const fieldText = (p: ProcessPreset, f: PresetField) => (f in p ? JSON.stringify(p[f]) : undefined);

/** Missing, null and an empty list are the same "nothing". */
function looseText(p: ProcessPreset, f: PresetField): string {
  const v = p[f] as unknown;
  if (v === undefined || v === null || (Array.isArray(v) && v.length === 0)) return 'null';
  return JSON.stringify(v);
}

/** The keys of the groups, in catalogue order, that apply to the current preset's process and differ. */
export function changedGroups(current: ProcessPreset, incoming: ProcessPreset): string[] {
  return presetFieldGroups
    .filter((g) => groupApplies(g, current.process) && g.fields.some((f) => fieldText(current, f) !== fieldText(incoming, f)))
    .map((g) => g.key);
}

/** The current preset with every field of the named groups taken from the incoming one. */
export function takeGroups(current: ProcessPreset, incoming: ProcessPreset, keys: Iterable<string>): ProcessPreset {
  const out: Record<string, unknown> = { ...current };
  for (const key of keys) {
    for (const f of groupByKey.get(key)?.fields ?? []) {
      if (f in incoming) out[f] = incoming[f];
      else delete out[f];
    }
  }
  return out as unknown as ProcessPreset;
}

export interface ReviewRow {
  /** The machine's preset the incoming one would replace; absent for a new one. */
  current?: ProcessPreset | null;
  preset: ProcessPreset;
}

export interface ReviewPicks {
  picked: Set<number>;
  taken: Map<number, Set<string>>;
}

/** A row starts picked when it is new or changes something; its changed groups start taken. */
export function reviewPicks(rows: readonly ReviewRow[]): ReviewPicks {
  const picked = new Set<number>();
  const taken = new Map<number, Set<string>>();
  rows.forEach((row, i) => {
    const groups = row.current ? new Set(changedGroups(row.current, row.preset)) : new Set<string>();
    taken.set(i, groups);
    if (!row.current || groups.size > 0) picked.add(i);
  });
  return { picked, taken };
}

/** The presets to write, in row order. */
export function reviewResult(rows: readonly ReviewRow[], picked: ReadonlySet<number>, taken: ReadonlyMap<number, ReadonlySet<string>>): ProcessPreset[] {
  const out: ProcessPreset[] = [];
  rows.forEach((row, i) => {
    if (!picked.has(i)) return;
    if (!row.current) return void out.push(row.preset);
    const groups = taken.get(i);
    if (groups && groups.size > 0) out.push(takeGroups(row.current, row.preset, groups));
  });
  return out;
}

/** What differs between two presets of one process: the key fields, then the groups other than the name. */
export function presetDifferences(a: ProcessPreset, b: ProcessPreset): string[] {
  if (a.process !== b.process) return [];
  const out: string[] = [];
  if (a.material !== b.material) out.push('material');
  if (a.thickness_mm !== b.thickness_mm) out.push('thickness');
  if (a.process === 'Plasma' && (a.amps ?? presetDefaults.amps) !== (b.amps ?? presetDefaults.amps)) out.push('amps');
  for (const g of presetFieldGroups) {
    if (g.key === 'name' || !groupApplies(g, a.process)) continue;
    if (g.fields.some((f) => looseText(a, f) !== looseText(b, f))) out.push(g.key);
  }
  return out;
}

export function differenceLabel(key: string): string {
  return ({ material: 'Material', thickness: 'Thickness', amps: 'Amps' } as Record<string, string>)[key] ?? groupLabel(key);
}

/** A length with 4 decimals in inches and 2 in millimetres. */
const fineLength = (mm: number, units: Units) => formatLength(mm, units, units === 'in' ? 4 : 2);

export function differenceText(key: string, preset: ProcessPreset, units: Units): string {
  if (key === 'material') return preset.material;
  if (key === 'thickness') return fineLength(preset.thickness_mm, units);
  if (key === 'amps') return `${preset.amps ?? presetDefaults.amps} A`;
  return groupValueText(key, preset, units);
}

export function leadSummary(lead: Lead, units: Units): string {
  return lead.kind === 'Arc' ? `Arc ${formatLength(lead.radius_mm, units)}` : `Line ${formatLength(lead.length_mm, units)}`;
}

export function tabsSummary(mill: MillSettings, units: Units): string {
  const t = mill.tabs;
  if (!t) return 'None: hold the parts down';
  const text = `${formatLength(t.width_mm, units)} wide, ${formatLength(t.height_mm, units)} high, every ${formatLength(t.spacing_mm, units)}`;
  return t.on_holes ? `${text}, holes too` : text;
}

export function millSummary(mill: MillSettings, units: Units): string {
  const len = (mm: number) => fineLength(mm, units);
  const parts = [
    `${len(mill.tool_diameter_mm)} tool`,
    `${formatNumber(mill.spindle_rpm, 0)} rpm`,
    `plunge ${formatSpeed(mill.plunge_mm_min, units)}`,
    `${len(mill.step_down_mm)} a pass`,
    mill.ramp_angle_deg == null ? 'plunge in' : `ramp ${formatNumber(mill.ramp_angle_deg, 1)}°`,
    `${len(millBreakthrough(mill))} past the stock`,
    mill.tabs
      ? `tabs ${len(mill.tabs.width_mm)} wide, ${len(mill.tabs.height_mm)} high, every ${len(mill.tabs.spacing_mm)}${mill.tabs.on_holes ? ', on holes too' : ''}`
      : 'no tabs',
  ];
  if (mill.onion_skin) {
    const skin = len(mill.onion_skin.thickness_mm);
    parts.push((mill.onion_skin.final_pass ?? presetDefaults.final_pass) ? `onion skin ${skin}, cut through at the end` : `onion skin ${skin} left on`);
  }
  if (mill.dogbones) parts.push(mill.dogbones === 't_bone' ? 'T-bones' : 'dogbones');
  if (mill.stepover_pct != null) parts.push(`stepover ${formatNumber(mill.stepover_pct, 0)}%`);
  parts.push(mill.engrave_depth_mm == null ? 'marks left out' : `marks ${len(mill.engrave_depth_mm)} deep`);
  return parts.join(', ');
}

/** The value text of one group of a preset, in the display units. */
export function groupValueText(key: string, p: ProcessPreset, units: Units): string {
  switch (key) {
    case 'name':
      return p.name;
    case 'kerf':
      return fineLength(p.kerf_mm ?? presetDefaults.kerf_mm, units);
    case 'feed':
      return formatSpeed(p.feed_mm_min, units);
    case 'pierce':
      return `${formatNumber(p.pierce_delay_s, 2)} s`;
    case 'heights': {
      const pierce = p.pierce_height_mm ?? null;
      const cut = p.cut_height_mm ?? null;
      const plunge = p.plunge_mm_min ?? null;
      if (pierce === null && cut === null && plunge === null) return 'None';
      const n = (mm: number | null) => (mm === null ? 'none' : formatLengthNumber(mm, units));
      const text = `${n(pierce)} / ${n(cut)} ${units}`;
      return plunge === null ? text : `${text}, plunge ${formatSpeed(plunge, units)}`;
    }
    case 'volts':
      return p.thc_volts == null ? 'None' : `${formatNumber(p.thc_volts, 1)} V`;
    case 'mill':
      return p.mill ? millSummary(p.mill, units) : 'None';
    case 'laser':
      return p.laser
        ? `${formatNumber(p.laser.power_percent, 1)} %, ${countNoun(p.laser.passes ?? presetDefaults.passes, 'pass', 'passes')}`
        : 'None';
    case 'waterjet':
      return p.waterjet ? `Q${p.waterjet.quality}` : 'None';
    case 'bevel':
      return p.bevel && p.bevel.length > 0
        ? p.bevel.map((r) => `${formatNumber(r.angle_deg, 1)}° at ${formatNumber(r.tilt_deg, 1)}°`).join(', ')
        : 'None';
    case 'lead_in':
      return leadSummary(p.lead_in, units);
    case 'lead_out':
      return p.lead_out ? leadSummary(p.lead_out, units) : 'None';
    case 'small_holes':
      return p.small_holes
        ? `Up to ${formatLength(p.small_holes.max_size_mm, units)} at ${formatNumber(p.small_holes.feed_percent, 0)}%`
        : 'None';
    case 'overcut':
      return formatLength(p.overcut_mm ?? presetDefaults.overcut_mm, units);
    case 'spacing':
      return formatLength(p.part_spacing_mm, units);
    case 'margin':
      return formatLength(p.edge_margin_mm, units);
    case 'chain':
      return (p.chain_blocks ?? presetDefaults.chain_blocks) ? 'On' : 'Off';
    case 'note':
      return p.note.trim() === '' ? 'None' : p.note;
    default:
      return '';
  }
}

export interface ProcessWords {
  label: string;
  title: string;
  machine: string;
  blurb: string;
  beam: string;
  width: string;
  entries: string;
  stock: string;
  noun: string;
  charts: string;
  otherProfile: string;
  beta: boolean;
}

export const processInfo: Readonly<Record<Process, ProcessWords>> = {
  Plasma: {
    label: 'Plasma',
    title: 'Plasma Table',
    machine: 'plasma table',
    blurb: 'Cut steel, stainless and aluminum plate with a torch.',
    beam: 'Torch',
    width: 'Kerf',
    entries: 'Pierces',
    stock: 'Sheet',
    noun: 'plasma cutting',
    charts: 'the cut charts',
    otherProfile: 'generic-plasma',
    beta: false,
  },
  Laser: {
    label: 'Laser',
    title: 'Laser Cutter',
    machine: 'laser cutter',
    blurb: 'Cut wood, acrylic, leather and sheet with a laser.',
    beam: 'Laser',
    width: 'Kerf',
    entries: 'Pierces',
    stock: 'Sheet',
    noun: 'laser cutting',
    charts: "the laser's material settings",
    otherProfile: 'generic-laser',
    beta: true,
  },
  Mill: {
    label: 'CNC Mill',
    title: 'CNC Router or Mill',
    machine: 'CNC router or mill',
    blurb: 'Cut wood, plastic, composites and metal with an end mill.',
    beam: 'Spindle',
    width: 'Tool Diameter',
    entries: 'Plunges',
    stock: 'Stock',
    noun: 'milling',
    charts: "the end mill maker's speeds and feeds",
    otherProfile: 'generic-mill',
    beta: true,
  },
  Waterjet: {
    label: 'Waterjet',
    title: 'Waterjet',
    machine: 'waterjet',
    blurb: 'Cut metal, stone, glass and composites with abrasive water.',
    beam: 'Jet',
    width: 'Kerf',
    entries: 'Pierces',
    stock: 'Sheet',
    noun: 'waterjet cutting',
    charts: "the waterjet maker's cutting data",
    otherProfile: 'generic-waterjet',
    beta: true,
  },
};

export const processOrder: readonly Process[] = ['Plasma', 'Waterjet', 'Laser', 'Mill'];

export const processOf = (machine: MachineProfile | null | undefined): Process => machineProcess(machine);
export const isMill = (process: Process) => process === 'Mill';

/** The width the cut removes: the mill tool's diameter (0 without mill settings), else the kerf. */
export function cutWidthOf(preset: ProcessPreset): number {
  if (preset.process === 'Mill') return preset.mill?.tool_diameter_mm ?? 0;
  return preset.kerf_mm ?? presetDefaults.kerf_mm;
}

/** The advice before the first run of a file on a newer process; null for plasma. */
export function firstRunNote(machine: MachineProfile, preset: ProcessPreset): string | null {
  switch (processOf(machine)) {
    case 'Mill': {
      const units = machine.display_units;
      const safe = machine.post.safe_height_mm ?? 0;
      const h = preset.thickness_mm + (preset.mill ? millBreakthrough(preset.mill) : 0) + safe;
      const step = units === 'in' ? 2.54 : 1;
      const rounded = Math.ceil(h / step - 1e-9) * step;
      return `Beta: air cut this file first, with Z zero ${formatLength(rounded, units, units === 'in' ? 1 : 0)} or more above the stock and the spindle off.`;
    }
    case 'Laser':
      return 'Beta: run this file first at the lowest power, with nothing on the bed.';
    case 'Waterjet':
      return 'Beta: dry run this file first with the jet off.';
    default:
      return null;
  }
}
