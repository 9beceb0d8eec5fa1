// Small parts and jobs for the job store's tests.
import type { Instance, PartInfo, Placement, ProcessPreset, Sheet, SheetResult } from '../../app/forms';
import { useDialogQueue, type DialogKind, type DialogKinds } from '../dialog_queue';

export function part(id: string, w = 100, h = 50, fileName = `${id}.dxf`): PartInfo {
  return {
    id,
    name: id,
    file_name: fileName,
    w_mm: w,
    h_mm: h,
    area_mm2: w * h,
    hole_count: 1,
    placeable: true,
    issues: [],
    outline: [-w / 2, -h / 2, w / 2, -h / 2, w / 2, h / 2, -w / 2, h / 2],
    holes: [[0, 0, 1, 0, 1, 1]],
    outer_id: 1,
    hole_ids: [2],
    hole_diameters: [null],
    mark_diameters: [],
    marks: [],
    open_lines: [],
    features: [],
    sides: [],
    bevels: [],
  };
}

export function preset(id = 'steel-10', spacing = 5, extra: Partial<ProcessPreset> = {}): ProcessPreset {
  return {
    schema: 3,
    id,
    machine_id: 'shop-plasma',
    name: id,
    process: 'Plasma',
    material: 'Steel',
    thickness_mm: 10,
    amps: 65,
    kerf_mm: 1.5,
    feed_mm_min: 2500,
    pierce_delay_s: 0.5,
    lead_in: { kind: 'Arc', length_mm: 5, radius_mm: 3 },
    part_spacing_mm: spacing,
    edge_margin_mm: 10,
    note: '',
    ...extra,
  };
}

export const sheet: Sheet = { w_mm: 3000, l_mm: 1500, label: null };

export function at(x: number, y: number, rotation = 0, sheetIndex = 0): Placement {
  return { x_mm: x, y_mm: y, rotation_deg: rotation, mirrored: false, sheet: sheetIndex };
}

export function copy(id: string, partId: string, placed: Placement | null = null, locked = false): Instance {
  return { id, part_id: partId, placed, locked, mirrored: false };
}

/** One sheet of a generate answer, ready for G-code unless changed. */
export function sheetResult(extra: Partial<SheetResult> = {}): SheetResult {
  return {
    toolpath: { ops: ['TorchOff'], stats: { pierces: 0, cut_len_mm: 0, rapid_len_mm: 0, est_time_s: 1 } },
    op_seconds: [1],
    utilization: 0.4,
    placed: 1,
    offcuts: [],
    offcuts_cut: false,
    rest: null,
    rest_looked: false,
    gcode_ready: true,
    file_name: 'job.nc',
    line_count: 120,
    issues: [],
    blocked: false,
    bevel_traces: [],
    ...extra,
  };
}

/** Answers the next dialog of that kind once it is asked; gives its fields. */
export async function answerNext<K extends DialogKind>(kind: K, answer: DialogKinds[K]['answer']): Promise<DialogKinds[K]['props']> {
  for (let i = 0; i < 50 && useDialogQueue.getState().queue.length === 0; i++) await new Promise((r) => setTimeout(r, 0));
  const request = useDialogQueue.getState().queue[0];
  if (request?.kind !== kind) throw new Error(`expected a ${kind} dialog, found ${request?.kind ?? 'none'}`);
  request.resolve(answer as never);
  return request.props as DialogKinds[K]['props'];
}
