// The job document as the page holds it, and the one mapping between it and
// the native JobDoc and OpenedJob: every other module goes through here for
// the page's and the native side's names. Also the small helpers of the job:
// ids, angles, rotated sizes, the sheet count and the effective preset.
import type {
  ArrangeOptions,
  CutJob,
  LayoutDto,
  ArrangeRequest,
  FindStockRequest,
  GenerateRequest,
  Instance,
  JobDoc,
  OpenedJob,
  PartInfo,
  Placement,
  ProcessPreset,
  Sheet,
  StartPoint,
} from '../app/forms';

export const untitledJob = 'Untitled job';

/** The job document as the page edits it. */
export interface PageJobDoc {
  name: string;
  preset: ProcessPreset | null;
  sheet: Sheet | null;
  partIds: string[];
  instances: Instance[];
  starts: StartPoint[];
  stock: string | null;
  offcuts: boolean | null;
  rest: boolean;
  /** The measured stock thickness, mm. */
  thickness: number | null;
}

export function emptyJobDoc(preset: ProcessPreset | null = null, sheet: Sheet | null = null): PageJobDoc {
  return {
    name: untitledJob,
    preset,
    sheet,
    partIds: [],
    instances: [],
    starts: [],
    stock: null,
    offcuts: null,
    rest: false,
    thickness: null,
  };
}

/** The page's doc of a stored job. */
export function docFromNative(doc: JobDoc): PageJobDoc {
  const stored = doc as Partial<JobDoc>;
  return {
    name: doc.name,
    preset: doc.preset ?? null,
    sheet: doc.sheet ?? null,
    partIds: stored.part_ids ?? [],
    instances: stored.instances ?? [],
    starts: stored.starts ?? [],
    stock: stored.stock ?? null,
    offcuts: stored.offcuts ?? null,
    rest: stored.rest === true,
    thickness: stored.thickness_mm ?? null,
  };
}

/** The page's side of an opened job. */
export function openedJobParts(opened: OpenedJob) {
  return {
    id: opened.doc.id,
    created: opened.doc.created ?? null,
    path: opened.path ?? null,
    doc: docFromNative(opened.doc),
    parts: opened.parts,
  };
}

/** The JobDoc that save_job and autosave_job take; none without a preset and a sheet. */
export function buildJobDoc(id: string, created: string | null, doc: PageJobDoc): JobDoc | null {
  if (!doc.preset || !doc.sheet) return null;
  return {
    id,
    name: doc.name,
    preset: doc.preset,
    sheet: doc.sheet,
    part_ids: doc.partIds,
    instances: doc.instances,
    starts: doc.starts,
    stock: doc.stock,
    offcuts: doc.offcuts,
    rest: doc.rest,
    thickness_mm: doc.thickness,
    created,
  };
}

/** The `arrange` request of the given copies; none without a preset and a sheet. */
export function arrangeRequest(doc: PageJobDoc, instances: Instance[], options: ArrangeOptions): ArrangeRequest | null {
  if (!doc.preset || !doc.sheet) return null;
  return { preset: doc.preset, sheet: doc.sheet, instances, options, starts: doc.starts };
}

/** The `find_stock` request: every copy of the job, laid out afresh on each piece; none without a preset. */
export function findStockRequest(doc: PageJobDoc, options: ArrangeOptions): FindStockRequest | null {
  if (!doc.preset) return null;
  return { preset: doc.preset, instances: doc.instances, starts: doc.starts, options };
}

/** The `generate` request of the job; none without a preset and a sheet. Offcuts only when asked for. */
export function generateRequest(doc: PageJobDoc): GenerateRequest | null {
  if (!doc.preset || !doc.sheet) return null;
  return {
    name: doc.name,
    preset: doc.preset,
    sheet: doc.sheet,
    instances: doc.instances,
    starts: doc.starts,
    offcuts: doc.offcuts === true,
    rest: doc.rest,
    thickness_mm: doc.thickness,
  };
}

/** The job fields of `record_send` and `mark_cut`; none without a preset and a sheet. */
export function cutJobFields(id: string, doc: PageJobDoc): CutJob | null {
  if (!doc.preset || !doc.sheet) return null;
  return { job_id: id, job_name: doc.name, preset: doc.preset, sheet: doc.sheet, stock: doc.stock, instances: doc.instances, starts: doc.starts };
}

/** The layout of `check_layout`: every copy, the preset's spacing and margin, no kerf for a mill. */
export function layoutDto(doc: PageJobDoc): LayoutDto | null {
  if (!doc.preset || !doc.sheet) return null;
  return {
    sheet: doc.sheet,
    spacing_mm: doc.preset.part_spacing_mm,
    margin_mm: doc.preset.edge_margin_mm,
    kerf_mm: doc.preset.process === 'Mill' ? 0 : (doc.preset.kerf_mm ?? 0),
    instances: doc.instances,
  };
}

// ---- The pose of a copy ----

/** A copy's pose in the sheet frame: mirror x first, turn counter-clockwise, then move. */
export interface Pose {
  x: number;
  y: number;
  rotationDeg: number;
  mirrored: boolean;
}

export function poseOf(placed: Placement): Pose {
  return { x: placed.x_mm, y: placed.y_mm, rotationDeg: placed.rotation_deg, mirrored: placed.mirrored };
}

export function placementOf(pose: Pose, sheet: number): Placement {
  return { x_mm: pose.x, y_mm: pose.y, rotation_deg: pose.rotationDeg, mirrored: pose.mirrored, sheet };
}

// ---- Ids ----

/** Version 4 UUID text from 16 random bytes (the bytes are not changed). */
export function uuidFromBytes(random: Uint8Array): string {
  const b = Uint8Array.from(random.subarray(0, 16));
  b[6] = (b[6] & 0x0f) | 0x40;
  b[8] = (b[8] & 0x3f) | 0x80;
  const hex = Array.from(b, (x) => x.toString(16).padStart(2, '0')).join('');
  return `${hex.slice(0, 8)}-${hex.slice(8, 12)}-${hex.slice(12, 16)}-${hex.slice(16, 20)}-${hex.slice(20)}`;
}

/** A new random id; made from random bytes where the web view has no UUID maker. */
export function newId(): string {
  const c = globalThis.crypto;
  if (typeof c?.randomUUID === 'function') return c.randomUUID();
  return uuidFromBytes(c.getRandomValues(new Uint8Array(16)));
}

// ---- Angles and sizes ----

const tolerance = 1e-9;

/** Degrees into 0 to under 360; a result within 1e-9 of 360 is 0. */
export function normalizeAngle(deg: number): number {
  let a = deg % 360;
  if (a < 0) a += 360;
  if (Math.abs(a - 360) <= tolerance) a = 0;
  return a;
}

/** The size of a part's bounding box turned by an angle. */
export function rotatedSize(part: Pick<PartInfo, 'w_mm' | 'h_mm'>, deg: number): { w: number; h: number } {
  const a = normalizeAngle(deg);
  const q = Math.round(a / 90);
  if (Math.abs(a - q * 90) <= tolerance) {
    return q % 2 === 1 ? { w: part.h_mm, h: part.w_mm } : { w: part.w_mm, h: part.h_mm };
  }
  const r = (a * Math.PI) / 180;
  const c = Math.abs(Math.cos(r));
  const s = Math.abs(Math.sin(r));
  return { w: part.w_mm * c + part.h_mm * s, h: part.w_mm * s + part.h_mm * c };
}

/** The rotation every placed copy among the ids shares, or null. */
export function commonRotation(doc: PageJobDoc, ids: Iterable<string>): number | null {
  const wanted = new Set(ids);
  let found: number | null = null;
  for (const i of doc.instances) {
    if (!wanted.has(i.id) || !i.placed) continue;
    if (found === null) found = i.placed.rotation_deg;
    else if (Math.abs(found - i.placed.rotation_deg) > tolerance) return null;
  }
  return found;
}

/** One more than the highest sheet index of a placed copy, at least 1. */
export function sheetCount(doc: PageJobDoc): number {
  let highest = -1;
  for (const i of doc.instances) if (i.placed) highest = Math.max(highest, i.placed.sheet);
  return Math.max(1, highest + 1);
}

/** A mill preset cuts the measured thickness; any other preset is used as it is. */
export function effectivePreset(preset: ProcessPreset, thickness: number | null): ProcessPreset {
  if (preset.process === 'Mill' && thickness !== null) return { ...preset, thickness_mm: thickness };
  return preset;
}
