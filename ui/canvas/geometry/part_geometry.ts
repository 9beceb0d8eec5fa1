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

/**
 * The detail level of a drawing at a zoom: device pixels per millimetre
 * rounded down to a power of two. Drawings of one level are flattened for its
 * finest zoom, so an edge strays from the true outline by at most a quarter
 * of a device pixel anywhere in the level.
 */
export function detailLevel(zoom: number, pixelRatio = 1): number {
  return Math.floor(Math.log2(zoom * pixelRatio));
}

/** The flattening tolerance of a level in millimetres. */
export const levelTolerance = (level: number): number => 0.25 / 2 ** (level + 1);

const lineDistance2 = (flat: readonly number[], i: number, a: number, b: number): number => {
  const ax = flat[2 * a];
  const ay = flat[2 * a + 1];
  const dx = flat[2 * b] - ax;
  const dy = flat[2 * b + 1] - ay;
  const px = flat[2 * i] - ax;
  const py = flat[2 * i + 1] - ay;
  const len2 = dx * dx + dy * dy;
  const t = len2 > 0 ? Math.min(1, Math.max(0, (px * dx + py * dy) / len2)) : 0;
  return (px - t * dx) ** 2 + (py - t * dy) ** 2;
};

/** Marks the points of the chain a..b (point indices, b may pass the end of a closed ring) that stay within `tol2`. */
function keepWithin(flat: readonly number[], n: number, a: number, b: number, tol2: number, keep: Uint8Array): void {
  const stack: [number, number][] = [[a, b]];
  while (stack.length > 0) {
    const [s, e] = stack.pop()!;
    let worst = -1;
    let worstD = tol2;
    for (let k = s + 1; k < e; k++) {
      const d = lineDistance2(flat, k % n, s % n, e % n);
      if (d > worstD) {
        worst = k;
        worstD = d;
      }
    }
    if (worst < 0) continue;
    keep[worst % n] = 1;
    stack.push([s, worst], [worst, e]);
  }
}

/**
 * A flat point list with the points dropped that lie within `tol` mm of the
 * line kept (Douglas-Peucker). A closed ring keeps at least four points, so a
 * ring smaller than the tolerance stays a ring; the list itself comes back
 * when nothing can go.
 */
export function simplifyFlat(flat: readonly number[], closed: boolean, tol: number): readonly number[] {
  const n = flat.length >> 1;
  if (n <= (closed ? 4 : 2)) return flat;
  const keep = new Uint8Array(n);
  const tol2 = tol * tol;
  if (closed) {
    // Anchors: the first point and the one farthest from it.
    let far = 0;
    let farD = -1;
    for (let k = 1; k < n; k++) {
      const d = (flat[2 * k] - flat[0]) ** 2 + (flat[2 * k + 1] - flat[1]) ** 2;
      if (d > farD) {
        far = k;
        farD = d;
      }
    }
    keep[0] = 1;
    keep[far] = 1;
    // Each half keeps its point farthest from the anchors' chord at least.
    for (const [a, b] of [[0, far], [far, n]] as const) {
      let worst = -1;
      let worstD = -1;
      for (let k = a + 1; k < b; k++) {
        const d = lineDistance2(flat, k % n, a % n, b % n);
        if (d > worstD) {
          worst = k;
          worstD = d;
        }
      }
      if (worst < 0) continue;
      keep[worst % n] = 1;
      keepWithin(flat, n, a, worst, tol2, keep);
      keepWithin(flat, n, worst, b, tol2, keep);
    }
  } else {
    keep[0] = 1;
    keep[n - 1] = 1;
    keepWithin(flat, n, 0, n - 1, tol2, keep);
  }
  let kept = 0;
  for (let k = 0; k < n; k++) kept += keep[k];
  if (kept === n) return flat;
  const out = new Array<number>(2 * kept);
  for (let k = 0, j = 0; k < n; k++) {
    if (!keep[k]) continue;
    out[j++] = flat[2 * k];
    out[j++] = flat[2 * k + 1];
  }
  return out;
}

/** The point lists that the part's drawing draws, flattened for a detail level; the rest of the part as it is. */
export function partAtLevel<P extends Pick<PartInfo, 'outline' | 'holes' | 'marks' | 'features' | 'sides'>>(part: P, level: number): P {
  const tol = levelTolerance(level);
  const ring = (r: FlatPoints) => simplifyFlat(r, true, tol) as FlatPoints;
  const open = (r: FlatPoints) => simplifyFlat(r, false, tol) as FlatPoints;
  return {
    ...part,
    outline: ring(part.outline),
    holes: part.holes.map(ring),
    marks: part.marks.map(open),
    features: part.features.map((f) => ({ ...f, outline: f.closed ? ring(f.outline) : open(f.outline), islands: f.islands.map(ring) })),
    sides: part.sides.map((s) => ({ ...s, points: open(s.points) })),
  };
}

/** The number of points a drawing of the part draws. */
export function drawnPoints(part: Pick<PartInfo, 'outline' | 'holes' | 'marks' | 'features' | 'sides'>): number {
  let n = part.outline.length;
  for (const h of part.holes) n += h.length;
  for (const m of part.marks) n += m.length;
  for (const f of part.features) n += f.outline.length + f.islands.reduce((s, i) => s + i.length, 0);
  for (const s of part.sides) n += s.points.length;
  return n >> 1;
}

/**
 * The texture size (texels, both even) of a part's picture at `scale` texels
 * per millimetre: its w x h box with the part frame's origin at the centre,
 * grown by the bevel marks' half width and by the half texel (and a little
 * more) that an edge drawn as a one-pixel line reaches past the box. Even sizes put the centre on a texel corner, so a copy turned by
 * a right angle about a point on the device pixel grid lands every texel on a
 * pixel.
 */
export function pictureSize(part: Pick<PartInfo, 'w_mm' | 'h_mm'>, scale: number): { width: number; height: number } {
  return sizeAbout(part.w_mm / 2, part.h_mm / 2, part, scale);
}

/** Even texture sizes round half extents (mm) about the centre, grown by the part's bevel reach and the edges' half texel. */
function sizeAbout(halfW: number, halfH: number, part: Pick<PartInfo, 'w_mm' | 'h_mm'>, scale: number): { width: number; height: number } {
  const reach = Math.max(part.w_mm, part.h_mm) / 180;
  const half = (mm: number) => Math.ceil((mm + reach) * scale + 0.6);
  return { width: 2 * half(halfW), height: 2 * half(halfH) };
}

/**
 * The size of a part's picture drawn turned by `turnDeg` about the part
 * frame's origin: as `pictureSize`, round the turned outline's reach from the
 * origin on each axis (the box's corners for a part without an outline).
 */
export function turnedPictureSize(part: Pick<PartInfo, 'w_mm' | 'h_mm' | 'outline'>, scale: number, turnDeg: number): { width: number; height: number } {
  if (turnDeg === 0) return pictureSize(part, scale);
  const a = (turnDeg * Math.PI) / 180;
  const cos = Math.cos(a);
  const sin = Math.sin(a);
  const ring = part.outline.length >= 6 ? part.outline : [-1, -1, 1, -1, 1, 1, -1, 1].map((v, i) => (v * (i % 2 === 0 ? part.w_mm : part.h_mm)) / 2);
  let hx = 0;
  let hy = 0;
  for (let i = 0; i + 1 < ring.length; i += 2) {
    hx = Math.max(hx, Math.abs(ring[i] * cos - ring[i + 1] * sin));
    hy = Math.max(hy, Math.abs(ring[i] * sin + ring[i + 1] * cos));
  }
  return sizeAbout(hx, hy, part, scale);
}

/**
 * A copy's turn split for its picture: the quarter turns the picture is
 * turned by on the canvas, about a point of the pixel grid (which keeps its
 * texels on the pixels), and the rest, in [0, 90) degrees to a thousandth,
 * that the part is turned by when its picture is drawn. A mirrored copy
 * shows the picture mirrored, which turns the other way: copies whose
 * angles differ by quarter turns, mirrored or not, share the one picture.
 */
export function pictureTurn(rotationDeg: number, mirrored: boolean): { quarters: number; turnDeg: number } {
  const rest = (((mirrored ? -rotationDeg : rotationDeg) % 90) + 90) % 90;
  let turnDeg = Math.round(rest * 1000) / 1000;
  if (turnDeg >= 90) turnDeg = 0;
  return { quarters: Math.round((mirrored ? rotationDeg + turnDeg : rotationDeg - turnDeg) / 90), turnDeg };
}

/** The texture size (texels, both even) of a lock badge's picture at `scale` texels per millimetre, its centre on a texel corner. */
export function badgePictureSize(part: Pick<PartInfo, 'w_mm' | 'h_mm'>, scale: number): { width: number; height: number } {
  const side = 2 * Math.ceil(0.95 * badgeSize(part) * scale + 1);
  return { width: side, height: side };
}

/** The sheet point nearest to `p` that the camera puts on a device pixel corner (`resolution` device pixels per CSS pixel). */
export function onPixelGrid(cam: { x: number; y: number; zoom: number }, resolution: number, p: Point): Point {
  const sx = Math.round((cam.x + p.x * cam.zoom) * resolution) / resolution;
  const sy = Math.round((cam.y - p.y * cam.zoom) * resolution) / resolution;
  return { x: (sx - cam.x) / cam.zoom, y: (cam.y - sy) / cam.zoom };
}

/** Rows of rectangles packed into a square of `size` texels: the next free spot and the height of the row under way. */
export interface Shelves {
  size: number;
  gap: number;
  x: number;
  y: number;
  rowHeight: number;
}

/** The top-left corner for a width x height rectangle, moving the shelves on past it; null when it does not fit. */
export function shelfPlace(s: Shelves, width: number, height: number): Point | null {
  if (width + 2 * s.gap > s.size) return null;
  if (s.x + width + s.gap > s.size) {
    s.y += s.rowHeight + s.gap;
    s.x = s.gap;
    s.rowHeight = 0;
  }
  if (s.y + height + s.gap > s.size) return null;
  const at = { x: s.x, y: s.y };
  s.x += width + s.gap;
  s.rowHeight = Math.max(s.rowHeight, height);
  return at;
}

/** The side of a square atlas for pictures of `area` texels in all: a power of two with room to spare for packing, 256 to 2048. */
export function atlasSide(area: number): number {
  let side = 256;
  while (side < 2048 && side * side < 1.5 * area) side *= 2;
  return side;
}
