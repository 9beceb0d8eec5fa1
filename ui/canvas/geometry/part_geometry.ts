// The geometry of a copy on the sheet, free of any renderer: the hit test,
// the rotated box, the lock badge's shapes, the hatch's rebuild rule and the
// thumbnail's path.
import type { FlatPoints, PartInfo, Point } from '../../app/forms';
import type { Pose } from '../../job/job_doc';
import { sheetToPart } from '../camera';

/** Even-odd crossing test of a point against one closed flat point list. */
export function insideRing(ring: FlatPoints, x: number, y: number): boolean {
  let inside = false;
  const n = ring.length / 2;
  for (let i = 0, j = n - 1; i < n; j = i++) {
    const xi = ring[2 * i];
    const yi = ring[2 * i + 1];
    const xj = ring[2 * j];
    const yj = ring[2 * j + 1];
    if (yi > y !== yj > y && x < ((xj - xi) * (y - yi)) / (yj - yi) + xi) inside = !inside;
  }
  return inside;
}

/** Whether a sheet point lies on the copy: inside its box, then inside its outline (a hole counts as on it). */
export function copyContains(part: Pick<PartInfo, 'w_mm' | 'h_mm' | 'outline'>, pose: Pose, at: Point): boolean {
  const p = sheetToPart(pose, at);
  if (Math.abs(p.x) > part.w_mm / 2 + 0.000001 || Math.abs(p.y) > part.h_mm / 2 + 0.000001) return false;
  return insideRing(part.outline, p.x, p.y);
}

/** The axis-aligned box of the copy's turned w x h rectangle. */
export function copyBounds(part: Pick<PartInfo, 'w_mm' | 'h_mm'>, pose: Pose): { minX: number; minY: number; maxX: number; maxY: number } {
  const a = (pose.rotationDeg * Math.PI) / 180;
  const c = Math.abs(Math.cos(a));
  const s = Math.abs(Math.sin(a));
  const hw = (part.w_mm * c + part.h_mm * s) / 2;
  const hh = (part.w_mm * s + part.h_mm * c) / 2;
  return { minX: pose.x - hw, minY: pose.y - hh, maxX: pose.x + hw, maxY: pose.y + hh };
}

/** The badge's size: 16 % of the part's smaller side, held to 4 .. 30 mm. */
export function badgeSize(part: Pick<PartInfo, 'w_mm' | 'h_mm'>): number {
  return Math.min(30, Math.max(4, Math.min(part.w_mm, part.h_mm) * 0.16));
}

/** The badge's own turn and mirror inside the copy, so that it stands upright and unmirrored on the sheet. */
export function badgeTransform(pose: Pose): { rotationDeg: number; mirrored: boolean } {
  return { rotationDeg: pose.mirrored ? pose.rotationDeg : -pose.rotationDeg, mirrored: pose.mirrored };
}

/** The lock badge's shapes in millimetres about the part frame's origin, y up. */
export function lockBadge(n: number) {
  const shackle: Point[] = [{ x: -0.28 * n, y: 0.25 * n }, { x: -0.28 * n, y: 0.42 * n }];
  for (let k = 1; k < 16; k++) {
    const a = Math.PI - (Math.PI * k) / 16;
    shackle.push({ x: 0.28 * n * Math.cos(a), y: 0.42 * n + 0.28 * n * Math.sin(a) });
  }
  shackle.push({ x: 0.28 * n, y: 0.42 * n }, { x: 0.28 * n, y: 0.25 * n });
  return {
    disc: { center: { x: 0, y: 0 }, radius: 0.95 * n, alpha: 0.92 },
    body: { x: -0.5 * n, y: -0.45 * n, w: n, h: 0.7 * n, radius: 0.14 * n, alpha: 0.92 },
    shackle: { points: shackle, width: 0.12 * n, alpha: 0.92 },
    keyhole: { center: { x: 0, y: -0.12 * n }, radius: 0.08 * n, alpha: 0.95 },
  };
}

/** A hatch is built again only when the zoom moved 0.35 or more in natural logarithm. */
export function hatchStale(builtZoom: number | null, zoom: number): boolean {
  return builtZoom === null || Math.abs(Math.log(zoom / builtZoom)) >= 0.35;
}

/** The thumbnail's view box and its one even-odd path, y negated so up stays up. */
export function thumbnailPath(part: Pick<PartInfo, 'w_mm' | 'h_mm' | 'outline' | 'holes'>): { viewBox: string; d: string } {
  const pad = 0.08 * Math.max(part.w_mm, part.h_mm);
  const side = Math.max(part.w_mm + 2 * pad, part.h_mm + 2 * pad);
  const ring = (r: FlatPoints) => {
    let d = '';
    for (let i = 0; i + 1 < r.length; i += 2) d += `${i === 0 ? 'M' : 'L'}${r[i]} ${-r[i + 1]}`;
    return d === '' ? '' : `${d}Z`;
  };
  return { viewBox: `${-side / 2} ${-side / 2} ${side} ${side}`, d: [part.outline, ...part.holes].map(ring).join('') };
}
