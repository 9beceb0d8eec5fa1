// The tool import dialog's rules apart from its drawing: which rows can be
// imported and are ticked, the texts that count them, the fill made from what
// the user typed, and how each row's values read.
import type { ImportFill, Lead, ProcessPreset, ToolLibrary, ToolLibraryRow, ToolNeed } from '../app/forms';
import { presetDefaults } from '../app/forms';
import { countNoun, formatLength, formatNumber, formatSpeed, type Units } from '../lib/units';
import type { LeadDraft } from '../settings/lead_editor';

export const fillNeedLabels: Record<ToolNeed, string> = {
  LeadIn: 'the lead-in',
  PierceDelay: 'the pierce delay',
  PartSpacing: 'the part spacing',
  EdgeMargin: 'the edge margin',
};

const needOrder = Object.keys(fillNeedLabels) as ToolNeed[];

/** What the user types into the fill section. */
export interface FillDraft {
  lead: LeadDraft;
  pierce_delay_s: number | null;
  part_spacing_mm: number | null;
  edge_margin_mm: number | null;
}

export const emptyFill = (): FillDraft => ({
  lead: { kind: 'Line', length_mm: null, radius_mm: null },
  pierce_delay_s: null,
  part_spacing_mm: null,
  edge_margin_mm: null,
});

/** Every row's needs together, in the fill section's order. */
export function libraryNeeds(library: ToolLibrary): ToolNeed[] {
  const all = new Set(library.rows.flatMap((r) => r.needs));
  return needOrder.filter((n) => all.has(n));
}

/**
 * The lead is sent once the dimension of its shape is set (the length of a
 * line, the radius of an arc); the other dimension then takes the same value
 * unless it is set too.
 */
export function fillLead(draft: LeadDraft): Lead | null {
  const set = draft.kind === 'Line' ? draft.length_mm : draft.radius_mm;
  if (set == null) return null;
  return { kind: draft.kind, length_mm: draft.length_mm ?? set, radius_mm: draft.radius_mm ?? set };
}

export function importFill(draft: FillDraft): ImportFill {
  return {
    lead_in: fillLead(draft.lead),
    pierce_delay_s: draft.pierce_delay_s,
    part_spacing_mm: draft.part_spacing_mm,
    edge_margin_mm: draft.edge_margin_mm,
  };
}

export const importable = (row: ToolLibraryRow): row is ToolLibraryRow & { preset: ProcessPreset } => row.preset !== null;

/** A row is ticked when it can be imported and the user has not unticked its place. */
export const isTicked = (row: ToolLibraryRow, index: number, unticked: ReadonlySet<number>) =>
  importable(row) && !unticked.has(index);

export function tickedPresets(library: ToolLibrary, unticked: ReadonlySet<number>): ProcessPreset[] {
  return library.rows.flatMap((row, i) => (isTicked(row, i, unticked) ? [row.preset!] : []));
}

/** The ghost button: what it reads, whether it can be pressed, and the unticked places after pressing it. */
export function selectAll(library: ToolLibrary, unticked: ReadonlySet<number>) {
  const places = library.rows.flatMap((row, i) => (importable(row) ? [i] : []));
  const every = places.length > 0 && places.every((i) => !unticked.has(i));
  return {
    label: every ? 'Select None' : 'Select All',
    disabled: places.length === 0,
    next: every ? new Set(places) : new Set<number>(),
  };
}

export function importButtonText(n: number): string {
  return n === 1 ? 'Import 1 Preset' : `Import ${n} Presets`;
}

/** After the file name: " has {n} tools, and {m} can become presets." */
export function librarySummary(library: ToolLibrary): string {
  const m = library.rows.filter(importable).length;
  const become = m === 1 ? '1 can become a preset' : `${m} can become presets`;
  return ` has ${countNoun(library.rows.length, 'tool')}, and ${become}.`;
}

/** Names joined the English way: "a", "a and b", "a, b, and c". */
export function englishList(items: readonly string[]): string {
  if (items.length <= 2) return items.join(' and ');
  return `${items.slice(0, -1).join(', ')}, and ${items.at(-1)}`;
}

/** The text across a row that has no preset: its problem, else what it needs. */
export function rowProblemText(row: ToolLibraryRow): string {
  return row.problem ?? `Needs ${englishList(row.needs.map((n) => fillNeedLabels[n]))} above.`;
}

export function leadText(lead: Lead, units: Units): string {
  return lead.kind === 'Line' ? `Line ${formatLength(lead.length_mm, units)}` : `Arc ${formatLength(lead.radius_mm, units)}`;
}

/** The cells of a row with a preset, as they read. */
export function presetCells(row: ToolLibraryRow & { preset: ProcessPreset }, units: Units) {
  const p = row.preset;
  const ph = p.pierce_height_mm;
  const ch = p.cut_height_mm;
  return {
    note: row.replaces !== null ? `Replaces ${row.replaces}` : 'New preset',
    kerf: formatLength(p.kerf_mm ?? presetDefaults.kerf_mm, units, units === 'in' ? 4 : 2),
    feed: formatSpeed(p.feed_mm_min, units),
    pierce: `${formatNumber(p.pierce_delay_s, 2)} s`,
    heights: ph != null && ch != null ? `${formatLength(ph, units)} / ${formatLength(ch, units)}` : 'Not in the file',
    leadIn: leadText(p.lead_in, units) + (row.replaces !== null && row.kept_lead_in ? ' (current)' : ''),
  };
}
