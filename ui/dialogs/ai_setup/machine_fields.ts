// The machine settings the AI setup review compares, shows and takes one by
// one: each row names the profile fields it covers, reads them for the
// comparison (an absent field as the value the native side gives it) and
// shows them as text in the display units.
import type { MachineProfile, PostConfig, Process } from '../../app/forms';
import { machineCornerSlowdown, machineMilledLayers, machineProcess } from '../../app/forms';
import { processInfo } from '../../lib/preset_catalogue';
import { countNoun, formatLength, formatNumber, formatSize, formatSpeed, type Units } from '../../lib/units';

export type MachineFieldKey =
  | 'name'
  | 'controller'
  | 'bed'
  | 'units'
  | 'direction'
  | 'stock'
  | 'corners'
  | 'mark_layers'
  | 'ignore_layers'
  | 'milled_layers'
  | 'rapid'
  | 'ihs'
  | 'format'
  | 'file_type'
  | 'header'
  | 'footer'
  | 'beam'
  | 's_max'
  | 'at_pierce'
  | 'at_cut_end'
  | 'heights'
  | 'z_zero'
  | 'marker'
  | 'bevel';

type ProfileField = Exclude<keyof MachineProfile, 'post'>;

export interface MachineField {
  key: MachineFieldKey;
  label: (process: Process) => string;
  /** The profile fields the row covers. */
  fields: readonly ProfileField[];
  /** The post fields the row covers. */
  post: readonly (keyof PostConfig)[];
  text: (m: MachineProfile, units: Units) => string;
}

/** G-code lines side by side; none reads "None". */
export const gcodeLines = (lines: readonly string[] | undefined) => (lines && lines.length > 0 ? lines.join(' · ') : 'None');
const names = (list: readonly string[] | undefined) => (list && list.length > 0 ? list.join(', ') : 'None');
const orNone = (text: string | undefined) => (text ? text : 'None');
const beamWord = (process: Process) => processInfo[process].beam;

/** How the comparison reads a field the profile leaves out. */
const absentProfile: Partial<Record<ProfileField, (m: MachineProfile) => unknown>> = {
  corner_slowdown: machineCornerSlowdown,
  milled_layers: machineMilledLayers,
};
const absentPost: Partial<Record<keyof PostConfig, unknown>> = { z_zero: 'StockTop', s_max: 1000, bevel: null };
/** What taking an absent field writes: none, said out loud, so the receiving value goes too. */
const takenAbsent: Partial<Record<ProfileField | keyof PostConfig, unknown>> = { corner_slowdown: null, milled_layers: [], bevel: null };

const fixed = (label: string) => () => label;
const row = (
  key: MachineFieldKey,
  label: string | ((process: Process) => string),
  fields: readonly ProfileField[],
  post: readonly (keyof PostConfig)[],
  text: (m: MachineProfile, units: Units) => string,
): MachineField => ({ key, label: typeof label === 'string' ? fixed(label) : label, fields, post, text });

function cornersText(m: MachineProfile, units: Units): string {
  const c = machineCornerSlowdown(m);
  if (!c) return 'Off';
  return `Turns over ${formatNumber(c.angle_deg, 1)}° at ${formatNumber(c.feed_share * 100, 0)}% feed for ${formatLength(c.distance_mm, units)}`;
}

function milledText(m: MachineProfile, units: Units): string {
  const layers = machineMilledLayers(m);
  if (layers.length === 0) return 'None';
  return layers
    .map((l) => {
      const depth = l.depth_mm != null ? formatLength(l.depth_mm, units) : l.kind === 'Drill' ? 'through' : 'depth per part';
      return `${l.layer} (${l.kind} ${depth})`;
    })
    .join(', ');
}

const commentWords: Record<PostConfig['comment_style'], string> = { Paren: '( comments )', Semicolon: '; comments', None: 'no comments' };

function formatText(m: MachineProfile): string {
  const p = m.post;
  const step = p.line_numbers ?? 0;
  return [
    p.units === 'in' ? 'Inches' : 'Millimeters',
    countNoun(p.decimals, 'decimal'),
    `${p.arc_center} arcs`,
    step > 0 ? `N every ${step}` : 'no line numbers',
    p.line_ending === 'Crlf' ? 'Windows endings' : 'Linux endings',
    commentWords[p.comment_style],
    p.feed_on_every_cut_line ? 'F on every cut line' : 'F when it changes',
  ].join(', ');
}

function heightsText(m: MachineProfile, units: Units): string {
  const p = m.post;
  const safe = p.safe_height_mm ?? 0;
  if (p.heights !== 'Program') return safe === 0 ? 'Set by the controller' : formatLength(safe, units);
  const text = `The file moves Z, safe height ${formatLength(safe, units)}`;
  const probe = p.probe;
  if (!probe) return text;
  return `${text}, touch off ${formatSpeed(probe.feed_mm_min, units)} up to ${formatLength(probe.depth_mm, units)} down, switch ${formatLength(probe.switch_offset_mm, units)}`;
}

function markerText(m: MachineProfile, units: Units): string {
  const p = m.post;
  if (!p.marker_on) return 'None';
  let text = `${p.marker_on} / ${orNone(p.marker_off)}`;
  if (p.mark_feed_mm_min != null) text += `, at ${formatSpeed(p.mark_feed_mm_min, units)}`;
  if ((p.before_mark?.length ?? 0) > 0 || (p.after_mark?.length ?? 0) > 0) text += `, ${gcodeLines(p.before_mark)} / ${gcodeLines(p.after_mark)}`;
  return text;
}

function bevelText(m: MachineProfile, units: Units): string {
  const b = m.post.bevel;
  if (!b) return 'None';
  const parts = [`up to ${formatNumber(b.max_tilt_deg, 1)}°`, `${formatNumber(b.tilt_speed_deg_s, 1)}°/s`];
  if (b.pivot_height_mm != null) parts.push(`pivot ${formatLength(b.pivot_height_mm, units)}`);
  if (b.corner_loop) parts.push(`${b.corner_loop} loops ${formatLength(b.loop_extra_mm ?? 0, units)} past`);
  parts.push(`${gcodeLines(b.start)} / ${gcodeLines(b.before_cut)} / ${gcodeLines(b.end)}`);
  return parts.join(', ');
}

export const machineFields: readonly MachineField[] = [
  row('name', 'Name', ['name'], [], (m) => m.name),
  row('controller', 'Controller', ['controller'], [], (m) => (m.controller ? m.controller : 'Not named')),
  row('bed', 'Bed Travel', ['bed_mm'], [], (m, u) => formatSize(m.bed_mm.x, m.bed_mm.y, u)),
  row('units', 'Display Units', ['display_units'], [], (m) => (m.display_units === 'in' ? 'Inches' : 'Millimeters')),
  row('direction', 'Cut Direction', ['cut_direction'], [], (m) => m.cut_direction),
  row('stock', 'Stock Sizes', ['stock_sizes'], [], (m) => names(m.stock_sizes.map((s) => s.name))),
  row('corners', 'Corner Slowdown', ['corner_slowdown'], [], cornersText),
  row('mark_layers', (p) => (p === 'Plasma' || p === 'Waterjet' ? 'Layers to Mark' : 'Layers to Engrave'), ['mark_layers'], [], (m) =>
    names(m.mark_layers),
  ),
  row('ignore_layers', 'Layers to Skip', ['ignore_layers'], [], (m) => names(m.ignore_layers)),
  row('milled_layers', 'Milled Layers', ['milled_layers'], [], milledText),
  row('rapid', 'Rapid Speed', ['rapid_mm_min'], [], (m, u) => formatSpeed(m.rapid_mm_min, u)),
  row('ihs', (p) => (p === 'Waterjet' ? 'Head Down and Up per Pierce' : 'Height Sensing per Pierce'), ['ihs_overhead_s'], [], (m) =>
    `${formatNumber(m.ihs_overhead_s, 2)} s`,
  ),
  row('format', 'Format', [], ['units', 'decimals', 'arc_center', 'line_numbers', 'line_ending', 'comment_style', 'feed_on_every_cut_line'], formatText),
  row('file_type', 'File Type', [], ['file_extension'], (m) => `.${m.post.file_extension}`),
  row('header', 'Program Start', [], ['header'], (m) => gcodeLines(m.post.header)),
  row('footer', 'Program End', [], ['footer'], (m) => gcodeLines(m.post.footer)),
  row('beam', (p) => `${beamWord(p)} On and Off`, [], ['torch_on', 'torch_off'], (m) => `${orNone(m.post.torch_on)} / ${orNone(m.post.torch_off)}`),
  row('s_max', 'Full Power', [], ['s_max'], (m) => `S${m.post.s_max ?? 1000}`),
  row('at_pierce', 'Before and After Pierce', [], ['before_pierce', 'after_pierce'], (m) =>
    `${gcodeLines(m.post.before_pierce)} / ${gcodeLines(m.post.after_pierce)}`,
  ),
  row('at_cut_end', (p) => `Before ${beamWord(p)} Off and After Cut`, [], ['before_torch_off', 'after_cut'], (m) =>
    `${gcodeLines(m.post.before_torch_off)} / ${gcodeLines(m.post.after_cut)}`,
  ),
  row('heights', (p) => (p === 'Mill' ? 'Clearance Height' : p === 'Waterjet' ? 'Head Heights' : 'Torch Heights'), [], ['heights', 'safe_height_mm', 'probe'], heightsText),
  row('z_zero', 'Z Zero', [], ['z_zero'], (m) => (m.post.z_zero === 'Table' ? 'Table' : 'Top of Stock')),
  row('marker', (p) => (p === 'Plasma' ? 'Plate Marker' : p === 'Laser' ? 'Engraving' : 'Marker'), [], ['marker_on', 'marker_off', 'before_mark', 'after_mark', 'mark_feed_mm_min'], markerText),
  row('bevel', 'Bevel Head', [], ['bevel'], bevelText),
];

const fieldByKey = new Map(machineFields.map((f) => [f.key, f]));

export function machineField(key: MachineFieldKey): MachineField {
  return fieldByKey.get(key)!;
}

/** The row's fields as the comparison reads them, as JSON text. */
function comparedText(field: MachineField, m: MachineProfile): string {
  const own = field.fields.map((f) => (f in m ? m[f] : absentProfile[f]?.(m)));
  const post = field.post.map((f) => (f in m.post ? m.post[f] : absentPost[f]));
  // An absent field with no default reads as null, the way JSON writes it in a list.
  return JSON.stringify([...own, ...post]);
}

/** The keys of the rows whose fields differ between two machines, in table order. */
export function changedMachineKeys(a: MachineProfile, b: MachineProfile): MachineFieldKey[] {
  return machineFields.filter((f) => comparedText(f, a) !== comparedText(f, b)).map((f) => f.key);
}

function copyField<T extends object>(into: T, from: T, field: keyof T): void {
  if (field in from) into[field] = from[field];
  else if (field in takenAbsent) into[field] = takenAbsent[field as keyof typeof takenAbsent] as T[keyof T];
  else delete into[field];
}

/**
 * A copy of `into` (with its own post) with the fields of the named rows
 * copied from `from` as they are; an absent corner slowdown or bevel head
 * comes over as null and absent milled layers as an empty list, so the
 * receiving machine loses its own. Send the result through `nativeMachine`.
 */
export function takeMachineFields(into: MachineProfile, from: MachineProfile, keys: Iterable<MachineFieldKey>): MachineProfile {
  const out: MachineProfile = { ...into, post: { ...into.post } };
  for (const key of keys) {
    const field = machineField(key);
    for (const f of field.fields) copyField(out, from, f);
    for (const f of field.post) copyField(out.post, from.post, f);
  }
  return out;
}

/** The row's label for the machine's process. */
export const machineFieldLabel = (key: MachineFieldKey, m: MachineProfile | null) => machineField(key).label(machineProcess(m));
