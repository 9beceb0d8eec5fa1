// What the sheet scene draws and answers, free of the renderer: the sheet
// shown (the default one without a job sheet, earlier cuts on the first sheet
// only), the tray's columns of unplaced copies, the grid levels, the dashed
// margin, the copies shown with their looks, the hint, the start handles of a
// toolpath and the hit test's choice.
import type { Instance, PartInfo, Point, Sheet, StockSize, ToolpathOp } from '../../app/forms';
import { pierceContour } from '../../app/forms';
import type { PageJobDoc, Pose } from '../../job/job_doc';
import type { Box } from '../camera';
import type { LookName } from '../part_art';
import { cuttingOf, dashes } from './toolpath_geometry';

export const defaultSheet: Sheet = { w_mm: 1219.2, l_mm: 2438.4, label: null };

/** The sheet drawn: the job's, else the machine's first stock size, else the default; earlier cuts on sheet 1 only. */
export function shownSheet(jobSheet: Sheet | null, stockSizes: readonly StockSize[], sheetIndex: number): Sheet {
  const first = stockSizes[0];
  const sheet = jobSheet ?? (first ? { w_mm: first.w_mm, l_mm: first.l_mm, label: null } : defaultSheet);
  if (sheetIndex > 0 && sheet.cut) {
    const { cut: _cut, ...rest } = sheet;
    return rest;
  }
  return sheet;
}

export interface TraySlot {
  id: string;
  at: Point;
}

/**
 * The tray to the right of the sheet, and of the bed's outline where the bed
 * (its width in `bedWidth`, 0 when none is drawn) reaches further: its copies
 * in columns from the top, in document order.
 */
export function trayLayout(
  unplaced: readonly { id: string; part: Pick<PartInfo, 'w_mm' | 'h_mm'> | undefined }[],
  sheet: Pick<Sheet, 'w_mm' | 'l_mm'>,
  bedWidth = 0,
): { area: Box; slots: TraySlot[] } {
  const gap = Math.max(40, 0.06 * sheet.w_mm);
  const pad = Math.max(20, gap * 0.5);
  const left = Math.max(sheet.w_mm, bedWidth) + gap;
  const L = sheet.l_mm;
  let x = left + pad;
  let top = L - pad;
  let column = 0;
  const slots: TraySlot[] = [];
  for (const c of unplaced) {
    if (!c.part) continue;
    const { w_mm: w, h_mm: h } = c.part;
    if (top - h < pad && top < L - pad) {
      x += column + pad;
      top = L - pad;
      column = 0;
    }
    slots.push({ id: c.id, at: { x: x + w / 2, y: top - h / 2 } });
    top -= h + pad;
    column = Math.max(column, w);
  }
  const right = Math.max(x + column + pad, left + Math.max(0.45 * sheet.w_mm, 200));
  return { area: { minX: left, minY: 0, maxX: right, maxY: L }, slots };
}

export interface GridLevel {
  step: number;
  major: boolean;
  lines: [Point, Point][];
}

/** The grid levels drawn at this zoom (a level under 7 px is left out), minor first; no lines on the edges. */
export function gridLevels(sheet: Pick<Sheet, 'w_mm' | 'l_mm'>, units: 'in' | 'mm', zoom: number): GridLevel[] {
  const steps = units === 'in' ? [25.4, 304.8] : [10, 100];
  const out: GridLevel[] = [];
  steps.forEach((step, k) => {
    if (step * zoom < 7) return;
    const lines: [Point, Point][] = [];
    for (let i = 1; i * step < sheet.w_mm - 0.000001; i++) lines.push([{ x: i * step, y: 0 }, { x: i * step, y: sheet.l_mm }]);
    for (let i = 1; i * step < sheet.l_mm - 0.000001; i++) lines.push([{ x: 0, y: i * step }, { x: sheet.w_mm, y: i * step }]);
    out.push({ step, major: k === 1, lines });
  });
  return out;
}

/** The margin's dashes (6 px on, 4 px off), side by side round the inner rectangle; none when it has no room. */
export function marginDashes(sheet: Pick<Sheet, 'w_mm' | 'l_mm'>, margin: number, zoom: number): [Point, Point][] {
  if (!(margin > 0) || 2 * margin >= Math.min(sheet.w_mm, sheet.l_mm)) return [];
  const a = { x: margin, y: margin };
  const b = { x: sheet.w_mm - margin, y: margin };
  const c = { x: sheet.w_mm - margin, y: sheet.l_mm - margin };
  const d = { x: margin, y: sheet.l_mm - margin };
  return [...dashes(a, b, zoom, 6, 4), ...dashes(b, c, zoom, 6, 4), ...dashes(c, d, zoom, 6, 4), ...dashes(d, a, zoom, 6, 4)];
}

export interface ShownCopy {
  id: string;
  partId: string;
  pose: Pose;
  look: LookName;
  hatch: boolean;
  locked: boolean;
}

export interface SceneView {
  sheet: number;
  selection: readonly string[];
  hover: string | null;
}

/**
 * The copies shown: those placed on the current sheet and the unplaced ones
 * (in their tray slots), each with its look, hatch and lock; the selected
 * copies come last so they lie above the others when first drawn.
 */
export function shownCopies(
  doc: Pick<PageJobDoc, 'instances'>,
  parts: Readonly<Record<string, PartInfo>>,
  view: SceneView,
  hatched: ReadonlySet<string>,
  slots: readonly TraySlot[],
): ShownCopy[] {
  const slotOf = new Map(slots.map((s) => [s.id, s.at]));
  const selected = new Set(view.selection);
  const out: ShownCopy[] = [];
  const last: ShownCopy[] = [];
  for (const inst of doc.instances) {
    const part = parts[inst.part_id];
    if (!part) continue;
    let pose: Pose;
    if (inst.placed) {
      if (inst.placed.sheet !== view.sheet) continue;
      pose = { x: inst.placed.x_mm, y: inst.placed.y_mm, rotationDeg: inst.placed.rotation_deg, mirrored: inst.mirrored };
    } else {
      const at = slotOf.get(inst.id);
      if (!at) continue;
      pose = { x: at.x, y: at.y, rotationDeg: 0, mirrored: inst.mirrored };
    }
    const look: LookName = !part.placeable ? 'bad' : selected.has(inst.id) ? 'selected' : view.hover === inst.id ? 'hover' : 'normal';
    const copy = { id: inst.id, partId: inst.part_id, pose, look, hatch: hatched.has(inst.id), locked: inst.locked && inst.placed !== null };
    (selected.has(inst.id) ? last : out).push(copy);
  }
  return [...out, ...last];
}

export const unplacedOf = (doc: Pick<PageJobDoc, 'instances'>): Instance[] => doc.instances.filter((i) => i.placed === null);

export const hintAddParts = 'Drop DXF, SVG or PLT files here, or click Add Parts.';
export const hintPickSheet = 'Pick the sheet you are cutting from.';

export function hintOf(doc: Pick<PageJobDoc, 'instances' | 'sheet'>): string | null {
  if (doc.instances.length === 0) return hintAddParts;
  if (!doc.sheet) return hintPickSheet;
  return null;
}

export const trayLabel = (count: number) => (count > 0 ? `Unplaced Parts (${count})` : 'Unplaced Parts');

export interface StartHandle {
  source: { instance_id: string; contour_id: number };
  at: Point;
}

const specialContours = new Set<number>(Object.values(pierceContour));

/** One handle per pierced contour, at the end of the first lead-in after its first pierce. */
export function startHandles(ops: readonly ToolpathOp[]): StartHandle[] {
  const out: StartHandle[] = [];
  const seen = new Set<string>();
  let armed: StartHandle['source'] | null = null;
  for (const op of ops) {
    if (typeof op !== 'string' && 'Pierce' in op) {
      const s = op.Pierce.source;
      const key = `${s.instance_id}/${s.contour_id}`;
      armed = !specialContours.has(s.contour_id) && !seen.has(key) ? s : null;
      seen.add(key);
      continue;
    }
    const cut = cuttingOf(op);
    if (armed && cut?.kind === 'LeadIn') {
      out.push({ source: armed, at: 'Line' in cut.seg ? cut.seg.Line.to : cut.seg.Arc.to });
      armed = null;
    }
  }
  return out;
}

/** Of the copies containing a point, the one with the smallest box; the first on a tie. */
export function smallestHit<T extends { contains(p: Point): boolean; bounds(): Box }>(views: Iterable<T>, at: Point): T | null {
  let best: T | null = null;
  let bestArea = Infinity;
  for (const v of views) {
    if (!v.contains(at)) continue;
    const b = v.bounds();
    const area = (b.maxX - b.minX) * (b.maxY - b.minY);
    if (area < bestArea) {
      best = v;
      bestArea = area;
    }
  }
  return best;
}

export const boxesOverlap = (a: Box, b: Box) => a.minX <= b.maxX && b.minX <= a.maxX && a.minY <= b.maxY && b.minY <= a.maxY;
