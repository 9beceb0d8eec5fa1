// Which parts of the canvas a frame redraws. Most changes touch a few
// copies (a selection, a hatch, a lock, a drag) or a few steps of the
// toolpath playback; the frame then clears and redraws only the device-pixel
// rectangles round them and leaves the rest of the picture as it was. A
// frame whose rectangles would cover most of the canvas redraws all of it.
import type { Camera, Box } from '../camera';
import type { Pose } from '../../job/job_doc';
import type { PartInfo } from '../../app/forms';
import { badgeSize, copyBounds } from './part_geometry';

/** A device-pixel rectangle, y down from the canvas's top, [x0, x1) x [y0, y1). */
export interface PixelRect {
  x0: number;
  y0: number;
  x1: number;
  y1: number;
}

/** More rectangles than this in one frame are drawn as the one rectangle round them all. */
export const maxRects = 8;
/** Rectangles covering more than this share of the canvas make the frame redraw all of it. */
export const wholeShare = 0.6;

/**
 * What a copy can cover in sheet millimetres: its turned box, the bevel marks
 * reaching out by half their width, and the lock badge's disc, which on a
 * small part is larger than the part.
 */
export function copyReach(part: Pick<PartInfo, 'w_mm' | 'h_mm'>, pose: Pose): Box {
  const b = copyBounds(part, pose);
  const grow = Math.max(part.w_mm, part.h_mm) / 180;
  const r = 0.95 * badgeSize(part);
  return {
    minX: Math.min(b.minX - grow, pose.x - r),
    minY: Math.min(b.minY - grow, pose.y - r),
    maxX: Math.max(b.maxX + grow, pose.x + r),
    maxY: Math.max(b.maxY + grow, pose.y + r),
  };
}

/** A box in sheet millimetres on the screen (CSS px, y down), grown by `padPx` for line widths and smoothing. */
export function screenBox(c: Camera, box: Box, padPx: number): Box {
  return {
    minX: c.x + box.minX * c.zoom - padPx,
    maxX: c.x + box.maxX * c.zoom + padPx,
    minY: c.y - box.maxY * c.zoom - padPx,
    maxY: c.y - box.minY * c.zoom + padPx,
  };
}

const overlap = (a: PixelRect, b: PixelRect) => a.x0 <= b.x1 && b.x0 <= a.x1 && a.y0 <= b.y1 && b.y0 <= a.y1;
const join = (a: PixelRect, b: PixelRect): PixelRect => ({ x0: Math.min(a.x0, b.x0), y0: Math.min(a.y0, b.y0), x1: Math.max(a.x1, b.x1), y1: Math.max(a.y1, b.y1) });
const size = (r: PixelRect) => (r.x1 - r.x0) * (r.y1 - r.y0);

/**
 * The device-pixel rectangles to redraw for screen boxes (CSS px) on a canvas
 * of `width` x `height` CSS px at `resolution` device pixels per CSS pixel:
 * each box rounded out to whole device pixels and clipped to the canvas,
 * touching or overlapping ones joined, at most `maxRects` of them. Null when
 * the frame should redraw the whole canvas; an empty list when nothing on
 * the canvas changed.
 */
export function redrawRects(boxes: readonly Box[], width: number, height: number, resolution: number): PixelRect[] | null {
  const W = Math.ceil(width * resolution);
  const H = Math.ceil(height * resolution);
  let rects: PixelRect[] = [];
  for (const b of boxes) {
    const r = {
      x0: Math.max(0, Math.floor(b.minX * resolution)),
      y0: Math.max(0, Math.floor(b.minY * resolution)),
      x1: Math.min(W, Math.ceil(b.maxX * resolution)),
      y1: Math.min(H, Math.ceil(b.maxY * resolution)),
    };
    if (!(r.x1 > r.x0 && r.y1 > r.y0)) continue;
    rects.push(r);
  }
  // Join until no two touch: a pixel is then redrawn once a frame.
  for (let joined = true; joined; ) {
    joined = false;
    const out: PixelRect[] = [];
    for (const r of rects) {
      const k = out.findIndex((o) => overlap(o, r));
      if (k < 0) {
        out.push(r);
        continue;
      }
      out[k] = join(out[k], r);
      joined = true;
    }
    rects = out;
  }
  if (rects.length > maxRects) rects = [rects.reduce(join)];
  const covered = rects.reduce((s, r) => s + size(r), 0);
  return covered > wholeShare * W * H ? null : rects;
}

/**
 * Where a picture of the whole canvas drawn for camera `from` lies on the
 * screen under camera `to`: its top-left corner and its scale (CSS px).
 */
export function shiftedView(from: Camera, to: Camera, width: number, height: number): { box: Box; scale: number } {
  const scale = to.zoom / from.zoom;
  const x = to.x - from.x * scale;
  const y = to.y - from.y * scale;
  return { box: { minX: x, minY: y, maxX: x + width * scale, maxY: y + height * scale }, scale };
}

/**
 * The device-pixel rectangles of a `width` x `height` CSS px canvas that a
 * picture covering `cover` (CSS px) leaves bare: the strips round it, each
 * reaching `overlapPx` into the picture where its edge lies inside the
 * canvas, so that the picture's smoothed edge is drawn over. At most four;
 * empty when the picture covers the canvas.
 */
export function bareRects(cover: Box, width: number, height: number, resolution: number, overlapPx: number): PixelRect[] {
  const W = Math.ceil(width * resolution);
  const H = Math.ceil(height * resolution);
  const inner = pictureInner(cover, width, height, resolution, overlapPx);
  if (!inner) return [{ x0: 0, y0: 0, x1: W, y1: H }];
  const { x0, y0, x1, y1 } = inner;
  const rects: PixelRect[] = [
    { x0: 0, y0: 0, x1: W, y1: y0 },
    { x0: 0, y0: y1, x1: W, y1: H },
    { x0: 0, y0, x1: x0, y1 },
    { x0: x1, y0, x1: W, y1 },
  ];
  return rects.filter((r) => r.x1 > r.x0 && r.y1 > r.y0);
}

/**
 * The device-pixel rectangle of the canvas that the picture covering `cover`
 * (CSS px) shows once the strips of `bareRects` are drawn: the rest of the
 * canvas. Its edges are rounded inwards and moved in by `overlapPx` where
 * they lie inside the canvas; null when the picture leaves nothing shown.
 */
export function pictureInner(cover: Box, width: number, height: number, resolution: number, overlapPx: number): PixelRect | null {
  const W = Math.ceil(width * resolution);
  const H = Math.ceil(height * resolution);
  const clampX = (v: number) => Math.min(W, Math.max(0, v));
  const clampY = (v: number) => Math.min(H, Math.max(0, v));
  const x0 = cover.minX > 0 ? clampX(Math.ceil((cover.minX + overlapPx) * resolution)) : 0;
  const y0 = cover.minY > 0 ? clampY(Math.ceil((cover.minY + overlapPx) * resolution)) : 0;
  const x1 = cover.maxX < width ? clampX(Math.floor((cover.maxX - overlapPx) * resolution)) : W;
  const y1 = cover.maxY < height ? clampY(Math.floor((cover.maxY - overlapPx) * resolution)) : H;
  return x1 <= x0 || y1 <= y0 ? null : { x0, y0, x1, y1 };
}

/**
 * On a software renderer one render of the scene costs, whatever it draws,
 * about what drawing this share of the canvas does: the strips round a
 * picture scaled down (four of them) cost over twice a whole frame drawn
 * one by one.
 */
export const renderShare = 0.4;

/**
 * Whether the strips are drawn in one render over the rectangle round them,
 * which the picture then covers but for the strips, rather than in a render
 * each: the part of that rectangle they leave out costs less than the
 * renders saved. A pan's strips along two edges stay apart; the four round
 * a picture scaled down go together.
 */
export function stripsTogether(strips: readonly PixelRect[], width: number, height: number, resolution: number): boolean {
  if (strips.length < 2) return false;
  const box = strips.reduce(join);
  return rectsShare([box], width, height, resolution) - rectsShare(strips, width, height, resolution) < (strips.length - 1) * renderShare;
}

/** The share of the canvas the rectangles cover (they do not overlap). */
export function rectsShare(rects: readonly PixelRect[], width: number, height: number, resolution: number): number {
  return rects.reduce((s, r) => s + size(r), 0) / (Math.ceil(width * resolution) * Math.ceil(height * resolution));
}

/** The camera at rest soonest this long after its last change (ms)... */
export const restDelayMs = 70;
/** ...and at most this long: input steps further apart than this are taken one by one. */
export const restDelayMaxMs = 250;

/**
 * How long the camera must stay still before the view counts it at rest and
 * draws the world itself again, given the time between its last two changes
 * (ms). A whole redraw of many copies costs several frames on a slow
 * renderer: drawn between two steps of a zoom or pan that goes on, it holds
 * the next step's frame back. Input that comes in steps (wheel notches, a
 * held key, a trackpad) is waited out by twice its own pace, so that only its
 * end is drawn in full; a step on its own is drawn in full after the shortest
 * delay.
 */
export function restDelay(sinceLastChangeMs: number): number {
  if (!(sinceLastChangeMs >= 0) || sinceLastChangeMs > restDelayMaxMs) return restDelayMs;
  return Math.min(restDelayMaxMs, Math.max(restDelayMs, 2 * sinceLastChangeMs));
}

/**
 * The camera a picture holds after it was drawn for `from` and shown under
 * `to` (see `shiftedView`) and copied back from the canvas: `to` itself when
 * it was scaled (smoothed, every point lands where `to` puts it), or when
 * moved by whole device pixels; null when moved by a fraction of one, which
 * the unsmoothed copy rounds, so that copying it back would shift the world
 * by that fraction each time.
 */
export function retakenCamera(from: Camera, to: Camera, resolution: number): Camera | null {
  if (to.zoom !== from.zoom) return { ...to };
  const whole = (d: number) => Math.abs(d * resolution - Math.round(d * resolution)) < 1e-6;
  return whole(to.x - from.x) && whole(to.y - from.y) ? { ...to } : null;
}

/**
 * The rows of device pixels a rest drawn over several frames draws one a
 * frame, top first: `count` bands of the canvas's full width (rows cost a
 * software renderer less than columns of the same area), which together
 * cover every pixel once. Fewer on a canvas of fewer rows.
 */
export function restBands(width: number, height: number, resolution: number, count: number): PixelRect[] {
  const W = Math.ceil(width * resolution);
  const H = Math.ceil(height * resolution);
  const n = Math.max(1, Math.min(Math.floor(count), H));
  return Array.from({ length: n }, (_, k) => ({ x0: 0, y0: Math.round((k * H) / n), x1: W, y1: Math.round(((k + 1) * H) / n) }));
}
