// The records and forms the page sends to the native commands and receives
// from them, named and keyed as the native side writes them. Records owned by
// screens still to come are kept as plain JSON objects until those screens
// give them their fields.

export type Json = null | boolean | number | string | Json[] | { [key: string]: Json };
export type JsonObject = { [key: string]: Json };

/** A point in millimetres. */
export interface Point {
  x: number;
  y: number;
}

/** A flat point list x0, y0, x1, y1, ... in millimetres. */
export type FlatPoints = number[];

// ---- Job document and issues ----

export type Severity = 'Error' | 'Warning';
export type IssueCode =
  | 'OpenContour'
  | 'UnsupportedEntity'
  | 'UnitsMissing'
  | 'Overlap'
  | 'OutsideSheet'
  | 'SpacingTooSmall'
  | 'Unplaced'
  | 'LeadInConflict'
  | 'HoleTooSmall'
  | 'OffsetFailed'
  | 'OutsideBed'
  | 'InvalidGcode'
  | 'MarksLeftOut'
  | 'EarlierCut'
  | 'TabsLeftOut'
  | 'FeaturesLeftOut'
  | 'Bevel'
  | 'EarlyDrop';

/** One problem found in a drawing, a layout, a toolpath or a program; all six keys always written. */
export interface Issue {
  severity: Severity;
  code: IssueCode;
  message: string;
  part_id: string | null;
  instance_id: string | null;
  at: Point | null;
}

/** Where a copy lies on the sheets: its bounding-box centre, turned counter-clockwise. */
export interface Placement {
  x_mm: number;
  y_mm: number;
  /** Kept in 0 to below 360 by the page. */
  rotation_deg: number;
  mirrored: boolean;
  /** Sheet index from 0. */
  sheet: number;
}

/** One copy of a part; `placed` is null while it lies in the tray. */
export interface Instance {
  id: string;
  part_id: string;
  placed: Placement | null;
  locked: boolean;
  mirrored: boolean;
}

/** The plate copies are laid on; `cut` (only when it holds an outline) are the shapes already cut from it. */
export interface Sheet {
  w_mm: number;
  l_mm: number;
  label: string | null;
  cut?: FlatPoints[];
}

/** A start point chosen on a contour, in the part's frame. Exactly these three keys. */
export interface StartPoint {
  part_id: string;
  contour_id: number;
  at: Point;
}

/** A bevel shape as its one-key object; no bevel is a square edge. */
export type Bevel =
  | { V: { angle_deg: number } }
  | { A: { angle_deg: number } }
  | { YTop: { angle_deg: number; land_mm: number } }
  | { YBottom: { angle_deg: number; land_mm: number } }
  | { X: { top_deg: number; bottom_deg: number; top_depth_mm?: number; bottom_depth_mm?: number } }
  | {
      K: { top_deg: number; bottom_deg: number; land_mm: number; top_depth_mm?: number; bottom_depth_mm?: number };
    };

/** The bevel of a contour's segment, or of the whole contour when `segment` is left out. */
export interface EdgeBevel {
  contour: number;
  segment?: number;
  bevel: Bevel;
}

/** The job as `save_job` and `autosave_job` take it and `open_job` answers it. */
export interface JobDoc {
  id: string;
  name: string;
  preset: ProcessPreset;
  sheet: Sheet;
  part_ids: string[];
  instances: Instance[];
  starts: StartPoint[];
  stock: string | null;
  offcuts: boolean | null;
  rest: boolean;
  thickness_mm: number | null;
  created: string | null;
}

// ---- Errors ----

export type AppErrorKind = 'locked' | 'invalid' | 'not_found' | 'io' | 'unreachable' | 'busy' | 'internal';
export const appErrorKinds: readonly AppErrorKind[] = [
  'locked',
  'invalid',
  'not_found',
  'io',
  'unreachable',
  'busy',
  'internal',
];

/** The value every failed command answers. */
export interface AppError {
  kind: AppErrorKind;
  message: string;
}

// ---- Records owned by the settings, stock and toolpath screens ----


// ---- Toolpaths ----

export type Seg = { Line: { to: Point } } | { Arc: { to: Point; center: Point; ccw: boolean } };

export type CutKind = 'LeadIn' | 'Profile' | 'Overcut' | 'LeadOut' | 'Mark' | 'Link' | 'Loop' | 'Pocket' | 'Drill' | 'Engrave';

export interface PierceSource {
  instance_id: string;
  contour_id: number;
}

/** The reserved contour ids of pierces that start no contour of a part. */
export const pierceContour = {
  block: 4294967295,
  noPart: 4294967294,
  pocket: 4294967293,
  drill: 4294967292,
  engrave: 4294967291,
} as const;

/** One step of a toolpath: a bare name for the steps without data, else a one-key object. */
export type ToolpathOp =
  | 'TorchOff'
  | 'MarkOff'
  | { Comment: string }
  | { Rapid: { to: Point } }
  | { Pierce: { at: Point; source: PierceSource } }
  | { Cut: { seg: Seg; feed_mm_min: number; kind: CutKind } }
  | { MarkOn: { at: Point } }
  | { RapidZ: { to_z: number } }
  | { ZMove: { to_z: number; feed_mm_min: number } }
  | { Ramp: { seg: Seg; to_z: number; feed_mm_min: number; kind: CutKind } }
  | { TiltCut: { seg: Seg; to_deg: number; feed_mm_min: number; kind: CutKind } }
  | { Tilt: { to_deg: number; secs: number } };

export interface ToolpathStats {
  pierces: number;
  cut_len_mm: number;
  rapid_len_mm: number;
  est_time_s: number;
}

export interface Toolpath {
  ops: ToolpathOp[];
  stats: ToolpathStats;
}
export type SyncChanges = { stock: boolean; presets: boolean; costs: boolean; machines: boolean };

// ---- Process presets ----

export interface Lead {
  kind: 'Line' | 'Arc';
  /** Used for a line. */
  length_mm: number;
  /** Used for an arc. */
  radius_mm: number;
}

export interface SmallHoles {
  max_size_mm: number;
  /** Share of the preset's feed, percent. */
  feed_percent: number;
  lead_in: Lead;
  /** Null or left out: no lead-out on small holes. */
  lead_out?: Lead | null;
}

export interface Tabs {
  width_mm: number;
  height_mm: number;
  spacing_mm: number;
  on_holes?: boolean;
}

export interface OnionSkin {
  thickness_mm: number;
  /** Cut through in a last lap (the native default) or left on. */
  final_pass?: boolean;
}

export interface MillSettings {
  tool_diameter_mm: number;
  spindle_rpm: number;
  plunge_mm_min: number;
  step_down_mm: number;
  /** 0.3 when left out. */
  breakthrough_mm?: number;
  ramp_angle_deg?: number | null;
  tabs?: Tabs | null;
  engrave_depth_mm?: number | null;
  /** Left out while none. */
  stepover_pct?: number;
  /** Left out while none. */
  onion_skin?: OnionSkin;
  /** Left out while none. */
  dogbones?: 'dogbone' | 't_bone';
}

export interface LaserSettings {
  power_percent: number;
  /** 1 when left out. */
  passes?: number;
}

export interface WaterjetSettings {
  /** 1 (rough) to 5 (fine). */
  quality: number;
}

export interface BevelRow {
  angle_deg: number;
  tilt_deg: number;
  kerf_mm: number;
  feed_mm_min: number;
  offset_mm: number;
}

/**
 * A process preset as the native side writes it (schema 3). Optional keys are
 * the ones it leaves out (`laser`, `mill`, `waterjet` while none, an empty
 * `bevel`) or that an older file may lack; read them through the helpers below.
 */
export interface ProcessPreset {
  schema: number;
  id: string;
  machine_id?: string;
  name: string;
  process: Process;
  material: string;
  thickness_mm: number;
  amps?: number;
  kerf_mm?: number;
  feed_mm_min: number;
  pierce_delay_s: number;
  pierce_height_mm?: number | null;
  cut_height_mm?: number | null;
  plunge_mm_min?: number | null;
  thc_volts?: number | null;
  lead_in: Lead;
  lead_out?: Lead | null;
  small_holes?: SmallHoles | null;
  overcut_mm?: number;
  chain_blocks?: boolean;
  part_spacing_mm: number;
  edge_margin_mm: number;
  note: string;
  laser?: LaserSettings;
  mill?: MillSettings;
  waterjet?: WaterjetSettings;
  bevel?: BevelRow[];
}

/** The preset's keys in the native declaration's order. */
export const processPresetKeys = [
  'schema',
  'id',
  'machine_id',
  'name',
  'process',
  'material',
  'thickness_mm',
  'amps',
  'kerf_mm',
  'feed_mm_min',
  'pierce_delay_s',
  'pierce_height_mm',
  'cut_height_mm',
  'plunge_mm_min',
  'thc_volts',
  'lead_in',
  'lead_out',
  'small_holes',
  'overcut_mm',
  'chain_blocks',
  'part_spacing_mm',
  'edge_margin_mm',
  'note',
  'laser',
  'mill',
  'waterjet',
  'bevel',
] as const satisfies readonly (keyof ProcessPreset)[];

const leadKeys = ['kind', 'length_mm', 'radius_mm'] as const satisfies readonly (keyof Lead)[];
const millKeys = [
  'tool_diameter_mm',
  'spindle_rpm',
  'plunge_mm_min',
  'step_down_mm',
  'breakthrough_mm',
  'ramp_angle_deg',
  'tabs',
  'engrave_depth_mm',
  'stepover_pct',
  'onion_skin',
  'dogbones',
] as const satisfies readonly (keyof MillSettings)[];
const bevelRowKeys = ['angle_deg', 'tilt_deg', 'kerf_mm', 'feed_mm_min', 'offset_mm'] as const satisfies readonly (keyof BevelRow)[];

const nativeLead = (l: Lead): Lead => pickKeys(l, leadKeys);
const nativeOptionalLead = (l: Lead | null | undefined) => (l ? nativeLead(l) : l);

/**
 * The preset as the native readers take it: only the keys of its native form
 * (they refuse any other), at every level. Settings left out natively while
 * none (`laser`, `mill`, `waterjet`, an empty `bevel`) are left out here too.
 */
export function nativePreset(p: ProcessPreset): ProcessPreset {
  const out = pickKeys(p, processPresetKeys);
  out.lead_in = nativeLead(p.lead_in);
  if ('lead_out' in out) out.lead_out = nativeOptionalLead(p.lead_out);
  if (p.small_holes) {
    const sh = pickKeys(p.small_holes, ['max_size_mm', 'feed_percent', 'lead_in', 'lead_out']);
    sh.lead_in = nativeLead(p.small_holes.lead_in);
    if ('lead_out' in sh) sh.lead_out = nativeOptionalLead(p.small_holes.lead_out);
    out.small_holes = sh;
  }
  for (const k of ['laser', 'mill', 'waterjet'] as const) if (out[k] === null) delete out[k];
  if (p.laser) out.laser = pickKeys(p.laser, ['power_percent', 'passes']);
  if (p.waterjet) out.waterjet = pickKeys(p.waterjet, ['quality']);
  if (p.mill) {
    const m = pickKeys(p.mill, millKeys);
    if (p.mill.tabs) m.tabs = pickKeys(p.mill.tabs, ['width_mm', 'height_mm', 'spacing_mm', 'on_holes']);
    if (p.mill.onion_skin) m.onion_skin = pickKeys(p.mill.onion_skin, ['thickness_mm', 'final_pass']);
    for (const k of ['stepover_pct', 'onion_skin', 'dogbones'] as const) if (m[k] === null) delete m[k];
    out.mill = m;
  }
  if (!p.bevel || p.bevel.length === 0) delete out.bevel;
  else out.bevel = p.bevel.map((r) => pickKeys(r, bevelRowKeys));
  return out;
}

/** The native defaults of the preset keys its writer may leave out. */
export const presetDefaults = {
  amps: 0,
  kerf_mm: 0,
  overcut_mm: 0,
  chain_blocks: true,
  breakthrough_mm: 0.3,
  passes: 1,
  final_pass: true,
};

export const presetBevel = (p: ProcessPreset): BevelRow[] => p.bevel ?? [];
export const presetMill = (p: ProcessPreset): MillSettings | null => p.mill ?? null;
export const presetLaser = (p: ProcessPreset): LaserSettings | null => p.laser ?? null;
export const presetWaterjet = (p: ProcessPreset): WaterjetSettings | null => p.waterjet ?? null;
export const millBreakthrough = (m: MillSettings): number => m.breakthrough_mm ?? presetDefaults.breakthrough_mm;

// ---- Stock, costs, sync records and the admin file ----

export interface Reservation {
  job_id: string;
  job_name: string;
  by?: string;
  at: string;
}

export type StockKind = 'sheet' | 'remnant';
export type StockStatus = 'in_stock' | 'used' | 'scrapped';

export interface StockItem {
  id: string;
  /** "S-" for sheets, "R-" for remnants, and a number. */
  label: string;
  kind: StockKind;
  material: string;
  thickness_mm: number;
  w_mm: number;
  l_mm: number;
  location?: string;
  status: StockStatus;
  parent: string | null;
  notes?: string;
  /** Left out while none. */
  reserved?: Reservation | null;
  created: string;
  updated: string;
  rev: number;
  deleted?: boolean;
}

export interface NewStock {
  material: string;
  thickness_mm: number;
  w_mm: number;
  l_mm: number;
  location?: string;
  notes?: string;
}

export interface CutCount {
  name: string;
  count: number;
}

export interface SheetLayout {
  shapes: { name: string; outline: FlatPoints }[];
  copies: { shape: number; x_mm: number; y_mm: number; rotation_deg: number }[];
}

export interface CutRecord {
  id: string;
  /** The all-zero id for a record made without a job. */
  job_id: string;
  job_name: string;
  sheet_index: number;
  sheet_count: number;
  stock: string | null;
  stock_label?: string;
  preset_name: string;
  material: string;
  thickness_mm: number;
  parts: CutCount[];
  partial?: boolean;
  remnants?: string[];
  layout?: SheetLayout;
  /** Shared by the records of one action; none: its own batch. */
  batch?: string | null;
  created: string;
  updated: string;
  rev: number;
  deleted?: boolean;
}

export interface Inventory {
  schema: number;
  next_sheet: number;
  next_remnant: number;
  /** Removed ones included, in the order made. */
  items: StockItem[];
  history: CutRecord[];
}

export interface MaterialPrice {
  material: string;
  /** 0: not set. */
  price_per_kg: number;
  density_g_cm3: number;
}

export interface CostRates {
  schema: number;
  currency: string;
  machine_per_hour: number;
  setup_fee: number;
  markup_percent: number;
  materials: MaterialPrice[];
}

export type SyncKind = 'stock_item' | 'cut' | 'preset' | 'machine' | 'costs';

export interface SyncRecord {
  kind: SyncKind;
  id: string;
  data: Json;
  updated: string;
  deleted?: boolean;
  /** On pulled records only. */
  seq?: number;
}

/** The service's answer to one pushed record, in the order sent; sync_pushed reads it. */
export interface Pushed {
  kind: SyncKind;
  id: string;
  status: 'stored' | 'kept' | 'forbidden' | 'invalid';
  /** The record's number on the service. */
  seq?: number | null;
  /** The service's own copy, with a "kept" answer. */
  data?: Json;
  updated?: string;
  deleted?: boolean;
}

export interface AdminFile {
  schema: number;
  pin_hash: string | null;
}

// ---- Machine profiles ----

export type Process = 'Plasma' | 'Laser' | 'Mill' | 'Waterjet';
export type WorkUnits = 'in' | 'mm';

export interface Bed {
  x: number;
  y: number;
}

export interface StockSize {
  name: string;
  w_mm: number;
  l_mm: number;
}

export interface MilledLayer {
  layer: string;
  kind: FeatureKind;
  /** Left out for no depth of its own. */
  depth_mm?: number;
}

export interface CornerSlowdown {
  angle_deg: number;
  /** Fraction of the cut feed. */
  feed_share: number;
  distance_mm: number;
}

export interface Probe {
  feed_mm_min: number;
  depth_mm: number;
  switch_offset_mm: number;
}

export interface BevelHead {
  max_tilt_deg: number;
  /** Left out while not checked on the machine. */
  positive_tilt?: 'Left' | 'Right';
  pivot_height_mm?: number;
  tilt_speed_deg_s: number;
  corner_loop?: 'Arc' | 'Line';
  loop_extra_mm?: number;
  start?: string[];
  before_cut?: string[];
  end?: string[];
}

/** The post-processor settings; the optional keys are the ones a stored file may lack. */
export interface PostConfig {
  units: WorkUnits;
  decimals: number;
  arc_center: 'Incremental' | 'Absolute';
  torch_on: string;
  torch_off: string;
  header: string[];
  footer: string[];
  before_pierce?: string[];
  after_pierce?: string[];
  before_torch_off?: string[];
  after_cut?: string[];
  heights?: 'Controller' | 'Program';
  safe_height_mm?: number;
  probe?: Probe;
  comment_style: 'Paren' | 'Semicolon' | 'None';
  line_numbers?: number;
  line_ending?: 'Crlf' | 'Lf';
  file_extension: string;
  feed_on_every_cut_line: boolean;
  marker_on?: string;
  marker_off?: string;
  before_mark?: string[];
  after_mark?: string[];
  mark_feed_mm_min?: number;
  /** Left out while StockTop. */
  z_zero?: 'StockTop' | 'Table';
  /** Left out while 1000. */
  s_max?: number;
  /** Left out without a bevel head. */
  bevel?: BevelHead;
}

/**
 * A machine profile as the native side writes it. The optional keys are the
 * ones its writer leaves out at their defaults (`process` while Plasma, empty
 * offcut sizes and milled layers, `offcut_smallest` at 0.9, no corner
 * slowdown) or that an older file may lack; read them through the machine*
 * helpers below, never with a default of one's own.
 */
export interface MachineProfile {
  schema: number;
  id: string;
  name: string;
  process?: Process;
  controller?: string;
  about?: string;
  bed_mm: Bed;
  display_units: WorkUnits;
  cut_direction: 'Climb' | 'Conventional';
  rapid_mm_min: number;
  ihs_overhead_s: number;
  hot_folder: string | null;
  stock_sizes: StockSize[];
  ignore_layers?: string[];
  mark_layers?: string[];
  post: PostConfig;
  setup_notes?: string[];
  recut_clearance_mm?: number;
  offcut_sizes?: StockSize[];
  offcut_smallest?: number;
  corner_slowdown?: CornerSlowdown;
  milled_layers?: MilledLayer[];
  /** The controller times every pierce from its own cut chart. */
  controller_pierce_delay?: boolean;
}

/** The profile's keys in the native declaration's order. */
export const machineProfileKeys = [
  'schema',
  'id',
  'name',
  'process',
  'controller',
  'about',
  'bed_mm',
  'display_units',
  'cut_direction',
  'rapid_mm_min',
  'ihs_overhead_s',
  'hot_folder',
  'stock_sizes',
  'ignore_layers',
  'mark_layers',
  'post',
  'setup_notes',
  'recut_clearance_mm',
  'offcut_sizes',
  'offcut_smallest',
  'corner_slowdown',
  'milled_layers',
  'controller_pierce_delay',
] as const satisfies readonly (keyof MachineProfile)[];

export const postConfigKeys = [
  'units',
  'decimals',
  'arc_center',
  'torch_on',
  'torch_off',
  'header',
  'footer',
  'before_pierce',
  'after_pierce',
  'before_torch_off',
  'after_cut',
  'heights',
  'safe_height_mm',
  'probe',
  'comment_style',
  'line_numbers',
  'line_ending',
  'file_extension',
  'feed_on_every_cut_line',
  'marker_on',
  'marker_off',
  'before_mark',
  'after_mark',
  'mark_feed_mm_min',
  'z_zero',
  's_max',
  'bevel',
] as const satisfies readonly (keyof PostConfig)[];

const bevelHeadKeys = [
  'max_tilt_deg',
  'positive_tilt',
  'pivot_height_mm',
  'tilt_speed_deg_s',
  'corner_loop',
  'loop_extra_mm',
  'start',
  'before_cut',
  'end',
] as const satisfies readonly (keyof BevelHead)[];

/** The named keys of `record` that are set, in that order; absent and undefined keys stay out. */
export function pickKeys<T extends object>(record: T, keys: readonly (keyof T)[]): T {
  const out: Partial<T> = {};
  for (const k of keys) if (record[k] !== undefined) out[k] = record[k];
  return out as T;
}

/**
 * The profile as the native readers take it: only the keys of its native
 * form (they refuse any other), so a page-side addition never reaches
 * `save_machine` or `add_machine`. A null corner slowdown means none and is
 * left out as the native writer does.
 */
export function nativeMachine(m: MachineProfile): MachineProfile {
  const out = pickKeys(m, machineProfileKeys);
  if (out.corner_slowdown === null) delete out.corner_slowdown;
  const post = pickKeys(m.post, postConfigKeys);
  if (post.bevel === null) delete post.bevel;
  if (post.bevel) post.bevel = pickKeys(post.bevel, bevelHeadKeys);
  if (post.probe) post.probe = pickKeys(post.probe, ['feed_mm_min', 'depth_mm', 'switch_offset_mm']);
  out.post = post;
  out.bed_mm = pickKeys(m.bed_mm, ['x', 'y']);
  out.stock_sizes = m.stock_sizes.map((s) => pickKeys(s, ['name', 'w_mm', 'l_mm']));
  if (m.offcut_sizes) out.offcut_sizes = m.offcut_sizes.map((s) => pickKeys(s, ['name', 'w_mm', 'l_mm']));
  if (m.corner_slowdown) out.corner_slowdown = pickKeys(m.corner_slowdown, ['angle_deg', 'feed_share', 'distance_mm']);
  if (m.milled_layers) out.milled_layers = m.milled_layers.map((l) => pickKeys(l, ['layer', 'kind', 'depth_mm']));
  return out;
}

/** The native defaults of the keys a machine file may leave out. */
export const machineDefaults = {
  process: 'Plasma' as Process,
  recut_clearance_mm: 12.7,
  offcut_smallest: 0.9,
};

/** The machine's process; a missing machine or process is Plasma. */
export function machineProcess(m: MachineProfile | null | undefined): Process {
  return m?.process ?? machineDefaults.process;
}

export function machineUnits(m: MachineProfile | null | undefined): WorkUnits {
  return m?.display_units ?? 'in';
}

export const machineOffcutSizes = (m: MachineProfile): StockSize[] => m.offcut_sizes ?? [];
export const machineMilledLayers = (m: MachineProfile): MilledLayer[] => m.milled_layers ?? [];
export const machineOffcutSmallest = (m: MachineProfile): number => m.offcut_smallest ?? machineDefaults.offcut_smallest;
export const machineRecutClearance = (m: MachineProfile): number =>
  m.recut_clearance_mm ?? machineDefaults.recut_clearance_mm;
export const machineCornerSlowdown = (m: MachineProfile): CornerSlowdown | null => m.corner_slowdown ?? null;

// ---- Command forms ----

export interface MachineSummary {
  id: string;
  name: string;
  controller: string;
  process: Process;
}

export interface MachineList {
  machine: MachineProfile;
  machines: MachineSummary[];
}

export interface PresetList {
  presets: { preset: ProcessPreset }[];
  problems: string[];
}

export interface RecentEntry {
  path: string;
  name: string;
  opened: string;
  exists: boolean;
}

export interface AutosaveEntry {
  id: string;
  name: string;
  modified: string;
  path: string;
}

export interface BootstrapInfo {
  app_version: string;
  computer_name: string;
  data_dir: string;
  has_pin: boolean;
  admin: boolean;
  machine: MachineProfile | null;
  machine_problem: string | null;
  machines: MachineSummary[];
  templates: MachineProfile[];
  presets: PresetList;
  recent: RecentEntry[];
  recovery: AutosaveEntry[];
  open_path: string | null;
  import_paths: string[];
}

export type FeatureKind = 'Pocket' | 'Drill' | 'Engrave';

export interface PartFeature {
  kind: FeatureKind;
  layer: string;
  depth_mm: number | null;
  outline: FlatPoints;
  closed: boolean;
  islands: FlatPoints[];
  diameter_mm: number | null;
}

export interface PartSide {
  contour: number;
  first: number;
  count: number;
  points: FlatPoints;
}

/** A part as the page receives it. */
export interface PartInfo {
  id: string;
  name: string;
  file_name: string;
  /** The units the drawing was read in. */
  units_detected?: 'in' | 'mm';
  w_mm: number;
  h_mm: number;
  area_mm2: number;
  hole_count: number;
  placeable: boolean;
  issues: Issue[];
  outline: FlatPoints;
  holes: FlatPoints[];
  outer_id: number;
  hole_ids: number[];
  hole_diameters: (number | null)[];
  mark_diameters: (number | null)[];
  marks: FlatPoints[];
  open_lines: FlatPoints[];
  features: PartFeature[];
  sides: PartSide[];
  bevels: EdgeBevel[];
}

export type ImportOutcome =
  | { kind: 'imported'; file_name: string; parts: PartInfo[]; notices: Issue[] }
  | { kind: 'cancelled'; file_name: string }
  | { kind: 'failed'; file_name: string; message: string }
  | {
      kind: 'needs_choice';
      pending_id: string;
      file_name: string;
      units_missing: boolean;
      part_count: number;
      as_inches: [number, number];
      as_mm: [number, number];
    };

export type Gather = 'bottom_left' | 'bottom_right' | 'top_left' | 'top_right' | 'bottom' | 'left';
/** Texts, digits included: "90", not 90. */
export type Turns = 'as_drawn' | '90' | '45' | '15' | 'any';
export type ArrangeSeconds = 5 | 15 | 30 | 120;

export interface ArrangeOptions {
  gather: Gather;
  turns: Turns;
  seconds: ArrangeSeconds;
  sheets: 'as_needed' | 'one';
  fill_holes: boolean;
  share_cuts: boolean;
}

export interface ArrangeRequest {
  preset: ProcessPreset;
  sheet: Sheet;
  instances: Instance[];
  options: ArrangeOptions;
  starts: StartPoint[];
}

export interface ArrangeProgress {
  placed: number;
  total: number;
  utilization: number;
  elapsed_s: number;
}

export interface ArrangeResult {
  placements: [string, Placement | null][];
  utilization: number;
  unplaced: number;
  stopped_early: boolean;
  warning: string | null;
}

export interface GenerateRequest {
  preset: ProcessPreset;
  name: string;
  sheet: Sheet;
  instances: Instance[];
  thickness_mm: number | null;
  offcuts: boolean;
  starts: StartPoint[];
  rest: boolean;
}

export interface Rect {
  min: Point;
  max: Point;
}

export interface Offcut {
  name: string;
  rect: Rect;
}

export interface SheetResult {
  toolpath: Toolpath;
  op_seconds: number[];
  utilization: number;
  placed: number;
  offcuts: Offcut[];
  offcuts_cut: boolean;
  rest: Offcut | null;
  rest_looked: boolean;
  gcode_ready: boolean;
  file_name: string;
  /** Lines of the sheet's program; 0 when there is none. */
  line_count: number;
  issues: Issue[];
  blocked: boolean;
  bevel_traces: FlatPoints[];
}

export interface CostQuote {
  currency: string;
  /** The sheet area the job uses, mm². */
  area_mm2: number;
  weight_kg: number | null;
  material: number | null;
  time_s: number;
  machine: number;
  setup: number;
  cost: number;
  markup_percent: number;
  price: number;
}

export interface GenerateResult {
  sheets: SheetResult[];
  file_name: string;
  hot_folder: string | null;
  cost: CostQuote | null;
}

export interface DrawingRequest {
  format: 'dxf' | 'svg';
  sheet: Sheet;
  instances: Instance[];
}

export interface OpenedJob {
  doc: JobDoc;
  parts: PartInfo[];
  path: string | null;
  warnings: string[];
}

export interface SavedJob {
  path: string;
  created: string;
  modified: string;
  /** What went wrong beside the save itself, such as the recent list not updated. */
  warnings?: string[];
}

export interface SentFiles {
  path: string;
  files: number;
  drive: { root: string; label: string } | null;
}

/** The job fields of a send or mark request. */
export interface CutJob {
  job_id: string;
  job_name: string;
  preset: ProcessPreset;
  sheet: Sheet;
  instances: Instance[];
  stock: string | null;
  starts: StartPoint[];
}

export interface SendRequest extends CutJob {
  replace: boolean;
}

export interface MarkRequest extends CutJob {
  sheet_index: number;
  piece: string | null;
  replaces: string | null;
}

export interface ReserveRequest {
  id: string;
  job_id: string;
  job_name: string;
  by: string;
}

export interface CutsRecorded {
  inventory: Inventory;
  recorded: { records: CutRecord[]; replaced: boolean };
}

export interface CostsAnswer {
  rates: CostRates;
  problem: string | null;
}

export interface PresetSaved {
  presets: PresetList;
  id: string;
}

export interface PresetsSaved {
  presets: PresetList;
  added: string[];
  problems: string[];
}

export interface PresetCopied {
  presets: PresetList;
  replaced: string | null;
}

export type PresetDeleted = PresetList;

export interface LayoutDto {
  sheet: Sheet;
  spacing_mm: number;
  margin_mm: number;
  instances: Instance[];
  kerf_mm: number;
}

export type ConflictKind = 'Overlap' | 'TooClose' | 'OffSheet' | 'InMargin' | 'EarlierCut' | 'KerfApart';

export interface LayoutConflict {
  instance_id: string;
  other_id: string | null;
  kind: ConflictKind;
  at: Point;
  gap_mm: number;
}

export interface MillEntry {
  at: number;
  kind: FeatureKind;
  depth_mm: number | null;
}

export interface PartEdit {
  holes: number[];
  marks: number[];
  open_lines: number[];
  features: number[];
  mark_holes: number[];
  mark_open_lines: number[];
  cut_marks: number[];
  cut_features: number[];
  mill_holes: MillEntry[];
  mill_marks: MillEntry[];
  mill_open_lines: MillEntry[];
  mill_features: MillEntry[];
  bevels?: EdgeBevel[];
}

export interface SyncInfo {
  company: string | null;
  pending: number;
  sharing_machine: boolean;
  company_machines: { id: string; machine: MachineProfile }[];
  duplicate_labels: string[];
}

export interface LabelNeed {
  kind: 'S' | 'R';
  above: number;
}

export type Scope = 'everything' | 'presets' | 'change';

export interface AiAnswer {
  answer: {
    machine: MachineProfile | null;
    presets: { preset: ProcessPreset; current: ProcessPreset | null }[];
    left_out: string[];
    check: string[];
    sources: string[];
  } | null;
  problems: string[];
  fix_request: string | null;
  other_machine: { process: Process; base: MachineProfile | null } | null;
}

export interface GcodeSample {
  gcode: string | null;
  problems: string[];
}

export interface CouponReadings {
  width_mm: number | null;
  height_mm: number | null;
  hole_mm: number | null;
  slot_width_mm: number | null;
  slot_length_mm: number | null;
}

export type CouponFeature = 'Width' | 'Height' | 'Hole' | 'SlotWidth' | 'SlotLength';

export interface CutWidthResult {
  kerf_mm: number;
  each: [CouponFeature, number][];
  worst: CouponFeature;
  worst_mm: number;
  fit_mm: number;
  off: boolean;
}

export interface BevelReadings {
  v_angle_deg: number | null;
  a_angle_deg: number | null;
  land_mm: number | null;
  v_to_y_mm: number | null;
  square_to_a_mm: number | null;
}

export interface BevelCouponRow {
  row: BevelRow;
  cut_tilt_deg: number;
  cut_offset_mm: number;
  measured_deg: number | null;
  top_mm: number | null;
  bottom_mm: number | null;
  pivot_height_mm: number | null;
  off: boolean;
  recut: boolean;
  fit_mm: number;
}

export interface ImportFill {
  lead_in: Lead | null;
  pierce_delay_s: number | null;
  part_spacing_mm: number | null;
  edge_margin_mm: number | null;
}

export type ToolNeed = 'LeadIn' | 'PierceDelay' | 'PartSpacing' | 'EdgeMargin';

export interface ToolLibraryRow {
  tool_name: string;
  tool_number: number | null;
  preset: ProcessPreset | null;
  replaces: string | null;
  kept_lead_in: boolean;
  needs: ToolNeed[];
  problem: string | null;
}

export interface ToolLibrary {
  file_name: string;
  rows: ToolLibraryRow[];
}

export interface PostFile {
  name: string;
  file_name: string;
  config: PostConfig;
  notes: string[];
  problems: string[];
}

export type StockVerdict = 'fits' | 'too_small' | 'too_big' | 'no_room' | 'unchecked';

export interface StockFit {
  found: { stock: string; sheet: Sheet; placements: [string, Placement][]; utilization: number } | null;
  checked: { stock: string; verdict: StockVerdict }[];
  copies: number;
  stopped_early: boolean;
}

export interface StockPiece {
  item: StockItem;
  sheet: Sheet;
  cuts: {
    record: string;
    job_name: string;
    created: string;
    unavailable: boolean;
    copies: { copy: number; name: string; outline: FlatPoints }[];
  }[];
}

export interface FindStockRequest {
  preset: ProcessPreset;
  instances: Instance[];
  starts: StartPoint[];
  options: ArrangeOptions;
}

export type WebsitePage = 'account' | 'reset' | 'terms' | 'privacy' | 'download';

/** The account as the native side confirmed it with the hosted service. */
export interface AccountSet {
  role: 'admin' | 'member' | null;
  admin: boolean;
}
