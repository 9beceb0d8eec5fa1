// What the preset editor does to a preset, free of the page: the name that
// follows the fields until the user types one, the check before a save, the
// defaults a switch starts from and the bevel table's rows. Plain functions
// of their arguments; lengths in mm, speeds in mm/min.
import type { BevelRow, Lead, ProcessPreset, SmallHoles, Tabs } from '../../app/forms';
import { formatLength, formatNumber, mmPerInch, type Units } from '../../lib/units';
import type { DraftLead, PresetDraft } from '../preset_shared';

/** A lead with both sizes, the missing one taken from the other; null while its own size is empty. */
export function completeLead(lead: DraftLead): Lead | null {
  const size = lead.kind === 'Line' ? lead.length_mm : lead.radius_mm;
  if (size === null || size === undefined) return null;
  return { kind: lead.kind, length_mm: lead.length_mm ?? size, radius_mm: lead.radius_mm ?? size };
}

function gcd(a: number, b: number): number {
  return b === 0 ? a : gcd(b, a % b);
}

/** A thickness as a shop says it: 1/4, 1 1/2, 2 in or 0.3 in in inches; the plain length in millimetres. */
export function thicknessLabel(mm: number, units: Units): string {
  if (units === 'mm') return formatLength(mm, units);
  const inches = mm / mmPerInch;
  const sixtyFourths = Number(formatNumber(inches * 64, 4));
  if (!Number.isInteger(sixtyFourths) || sixtyFourths <= 0) return `${formatNumber(inches, 4)} in`;
  const whole = Math.floor(sixtyFourths / 64);
  const rest = sixtyFourths % 64;
  if (rest === 0) return `${whole} in`;
  const d = gcd(rest, 64);
  const fraction = `${rest / d}/${64 / d}`;
  return whole >= 1 ? `${whole} ${fraction}` : fraction;
}

const given = (v: number | null | undefined): v is number => v !== null && v !== undefined;

/** The process's main setting as the name shows it; null while it is empty. */
function mainSetting(p: PresetDraft, units: Units): string | null {
  switch (p.process) {
    case 'Plasma':
      return given(p.amps) ? `${formatNumber(p.amps, 0)} A` : null;
    case 'Laser':
      return given(p.laser?.power_percent) ? `${formatNumber(p.laser.power_percent, 1)} %` : null;
    case 'Mill': {
      const d = p.mill?.tool_diameter_mm;
      if (!given(d)) return null;
      return `${units === 'mm' ? formatLength(d, units, 2) : thicknessLabel(d, units)} tool`;
    }
    case 'Waterjet':
      return given(p.waterjet?.quality) ? `Q${p.waterjet.quality}` : null;
  }
}

/** "1/4 mild steel, 45 A": the thickness, the material and the main setting that are filled in. */
export function autoPresetName(p: PresetDraft, units: Units): string {
  const head = [given(p.thickness_mm) ? thicknessLabel(p.thickness_mm, units) : '', p.material.trim().toLowerCase()]
    .filter((s) => s !== '')
    .join(' ');
  const main = mainSetting(p, units);
  if (main === null) return head;
  return head === '' ? main : `${head}, ${main}`;
}

/**
 * The draft with the change applied. While the name is blank or still the
 * automatic one, it follows the change; a change that sets the name itself
 * (the user typing one) is kept as it is.
 */
export function changePresetDraft(draft: PresetDraft, change: Partial<PresetDraft>, units: Units): PresetDraft {
  const next = { ...draft, ...change };
  if (!('name' in change) && (draft.name.trim() === '' || draft.name === autoPresetName(draft, units))) {
    next.name = autoPresetName(next, units);
  }
  return next;
}

/** "a", "a and b", "a, b, and c". */
export function englishList(names: readonly string[]): string {
  if (names.length <= 2) return names.join(' and ');
  return `${names.slice(0, -1).join(', ')}, and ${names[names.length - 1]}`;
}

const leadSize = (lead: DraftLead) => (lead.kind === 'Line' ? 'length' : 'radius');

/** The names of the required values still empty, in the order the form asks for them. */
function missingValues(p: PresetDraft): string[] {
  const out: string[] = [];
  const empty = (v: number | null | undefined) => !given(v);
  const mill = p.process === 'Mill' ? p.mill : null;
  if (p.name.trim() === '') out.push('name');
  if (p.material.trim() === '') out.push('material');
  if (empty(p.thickness_mm)) out.push('thickness');
  if (p.process === 'Plasma' && empty(p.amps)) out.push('amps');
  if (p.process === 'Waterjet' && empty(p.waterjet?.quality)) out.push('quality');
  if (p.process === 'Laser' && p.laser && empty(p.laser.power_percent)) out.push('power');
  if (mill && empty(mill.tool_diameter_mm)) out.push('tool diameter');
  if (p.process !== 'Mill' && empty(p.kerf_mm)) out.push('kerf width');
  if (empty(p.feed_mm_min)) out.push('feed rate');
  if (mill) {
    if (empty(mill.spindle_rpm)) out.push('spindle speed');
    if (empty(mill.plunge_mm_min)) out.push('plunge rate');
    if (empty(mill.step_down_mm)) out.push('depth per pass');
  }
  if ((p.process === 'Plasma' || p.process === 'Waterjet') && empty(p.pierce_delay_s)) out.push('pierce delay');
  if (!completeLead(p.lead_in)) out.push(`lead-in ${leadSize(p.lead_in)}`);
  if (p.lead_out && !completeLead(p.lead_out)) out.push(`lead-out ${leadSize(p.lead_out)}`);
  if (empty(p.part_spacing_mm)) out.push('part spacing');
  if (empty(p.edge_margin_mm)) out.push('edge margin');
  return out;
}

/**
 * The check before a save: the message to show, or the preset to send, with
 * its leads completed and only its own process's settings.
 */
export function checkPresetDraft(p: PresetDraft): string | ProcessPreset {
  const missing = missingValues(p);
  if (missing.length > 0) return `Enter the ${englishList(missing)} first.`;
  const out: PresetDraft = { ...p, lead_in: completeLead(p.lead_in)! };
  if (p.lead_out) out.lead_out = completeLead(p.lead_out);
  switch (p.process) {
    case 'Mill': {
      const m = p.mill;
      if (!m || [m.tool_diameter_mm, m.spindle_rpm, m.plunge_mm_min, m.step_down_mm].some((v) => !given(v)))
        return 'Enter the tool and its depths first.';
      const mill = { ...m };
      if (mill.onion_skin == null) delete mill.onion_skin;
      if (mill.dogbones == null) delete mill.dogbones;
      Object.assign(out, { mill, laser: null, waterjet: null });
      break;
    }
    case 'Laser':
      if (!p.laser || !given(p.laser.power_percent)) return 'Enter the power first.';
      Object.assign(out, { mill: null, waterjet: null });
      break;
    case 'Waterjet':
      if (!given(p.waterjet?.quality)) return 'Enter the quality first.';
      Object.assign(out, { mill: null, laser: null, waterjet: { quality: p.waterjet.quality } });
      break;
    case 'Plasma':
      Object.assign(out, { mill: null, laser: null, waterjet: null });
      break;
  }
  // Every required value is set now; the settings of other processes are null, which the native form leaves out.
  return out as unknown as ProcessPreset;
}

/** The rows with the new one in place of any row within 0.01° of its angle, sorted by angle. */
export function mergeBevelRow(rows: readonly BevelRow[], row: BevelRow): BevelRow[] {
  return [...rows.filter((r) => Math.abs(r.angle_deg - row.angle_deg) > 0.01), row].sort((a, b) => a.angle_deg - b.angle_deg);
}

/** A first row for an angle: tilt at the angle, the preset's kerf, its feed slowed by the cosine. */
export function newBevelRow(p: PresetDraft, angleDeg: number): BevelRow {
  return {
    angle_deg: angleDeg,
    tilt_deg: angleDeg,
    kerf_mm: p.kerf_mm ?? 1,
    feed_mm_min: Math.round((p.feed_mm_min ?? 1000) * Math.cos((angleDeg * Math.PI) / 180)),
    offset_mm: 0,
  };
}

/** "Add Angle": 30° first, then 15° past the largest, at most 60°. */
export function nextBevelAngle(rows: readonly BevelRow[]): number {
  if (rows.length === 0) return 30;
  return Math.min(60, Math.max(...rows.map((r) => r.angle_deg)) + 15);
}

/** "Use Tabs": 6 mm wide every 150 mm, at most 3 mm high and at most 0.4 of the stock. */
export function defaultTabs(thicknessMm: number | null): Tabs {
  const height = Math.round(Math.min(3, 0.4 * (thicknessMm ?? 12)) * 10) / 10;
  return { width_mm: 6, height_mm: height, spacing_mm: 150, on_holes: false };
}

/** "Use Small-Hole Settings": up to 3 in at 90 %, with the preset's lead-in as a line. */
export function defaultSmallHoles(p: PresetDraft): SmallHoles {
  return {
    max_size_mm: 76.2,
    feed_percent: 90,
    lead_in: completeLead({ ...p.lead_in, kind: 'Line' }) ?? { kind: 'Line', length_mm: 0, radius_mm: 0 },
    lead_out: null,
  };
}
