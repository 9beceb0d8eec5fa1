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

export type MachineProfile = JsonObject;
export type ProcessPreset = JsonObject;
export type PostConfig = JsonObject;
export type Lead = JsonObject;
export type Inventory = JsonObject;
export type StockItem = JsonObject;
export type CutRecord = JsonObject;
export type CostRates = JsonObject;
export type SyncRecord = JsonObject;
export type Toolpath = JsonObject;
export type SyncChanges = { stock: boolean; presets: boolean; costs: boolean; machines: boolean };

// ---- Command forms ----

export type Process = 'Plasma' | 'Laser' | 'Mill' | 'Waterjet';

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

export interface ArrangeOptions {
  gather: boolean;
  turns: number;
  seconds: number;
  sheets: number;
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
  placements: [string, JsonObject | null][];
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
  issues: Issue[];
  blocked: boolean;
  bevel_traces: FlatPoints[];
}

export interface CostQuote {
  currency: string;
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
}

export interface SentFiles {
  path: string;
  files: number;
  drive: { root: string; label: string } | null;
}

interface JobFields {
  job_id: string;
  job_name: string;
  preset: ProcessPreset;
  sheet: Sheet;
  instances: Instance[];
  stock: string | null;
  starts: StartPoint[];
}

export interface SendRequest extends JobFields {
  replace: boolean;
}

export interface MarkRequest extends JobFields {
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
  row: JsonObject;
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
  found: { stock: string; sheet: Sheet; placements: [string, JsonObject][]; utilization: number } | null;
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
