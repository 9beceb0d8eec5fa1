// The drawings of one part, shared by all its copies: the five looks (built
// on first use, per palette and detail level), the lock badge and the
// conflict hatch (built for a zoom, again only when the zoom moved 0.35 or
// more in natural logarithm). A copy costs a transform and a choice of
// drawing: the renderer keeps one geometry per drawing, whatever the number
// of copies. A look comes in passes (fills, edges, the details' fills, the
// details' lines), each a drawing of its own: the sheet view draws one pass
// of every copy before the next, so the copies' drawings of a pass follow
// one another and go to the GPU together, a few draws for the whole sheet
// instead of several per copy. The looks are flattened for the zoom's detail
// level, so a part of many points drawn a few pixels wide costs what its
// picture needs; the hit test and the hatch keep the part's own points.
//
// A part drawn small (at most `pictureMaxPx` device pixels across) is also
// drawn into a texture per look and turn, its picture, at the zoom's own
// scale with the canvas's smoothing: its copies then show the picture, two
// triangles each, instead of every triangle and line of the look. A turn is
// what a copy's angle leaves over quarter turns (see `pictureTurn`): the
// copies of a few parts nested at a few angles share a few pictures. A software
// rasteriser spends far more on many small triangles and short lines than on
// the pixels they cover; a sheet of thousands of small copies is drawn at the
// cost of its pixels.
import { BufferImageSource, FillPattern, GraphicsContext, Matrix, Texture } from 'pixi.js';
import type { EdgeBevel, PartInfo } from '../app/forms';
import type { CanvasPalette } from '../styles/palettes';
import { badgePictureSize, badgeSize, detailLevel, drawnPoints, hatchStale, lockBadge, partAtLevel, turnedPictureSize } from './geometry/part_geometry';
import type { PictureStore } from './picture_atlas';
import { hairline, pathOf } from './pixi_drawing';

export type LookName = 'normal' | 'hover' | 'selected' | 'dim' | 'bad';

/** The passes of a look, in drawing order. */
export const lookPasses = ['fill', 'edge', 'detailFill', 'detailLine'] as const;
export type LookPasses = readonly [fill: GraphicsContext, edge: GraphicsContext, detailFill: GraphicsContext, detailLine: GraphicsContext];

const newPasses = (): LookPasses => [batched(), batched(), batched(), batched()];

/**
 * A drawing merged into the renderer's batches with its neighbours of the
 * same kind, whatever its size: the copies of a pass then go to the GPU in
 * one draw. Every copy is always drawn this way, so a copy redrawn on its own
 * (a redraw of part of the canvas) lands on exactly the pixels it had.
 */
function batched(ctx = new GraphicsContext()): GraphicsContext {
  ctx.batchMode = 'batch';
  return ctx;
}

type Role = keyof CanvasPalette;

const looks: Record<LookName, { fill: Role; alpha: number; edge: Role; details: boolean }> = {
  normal: { fill: 'part', alpha: 0.94, edge: 'partEdge', details: true },
  hover: { fill: 'partHover', alpha: 0.97, edge: 'accent', details: true },
  selected: { fill: 'partSelected', alpha: 0.97, edge: 'accent', details: true },
  dim: { fill: 'partDim', alpha: 0.55, edge: 'partDimEdge', details: false },
  bad: { fill: 'partBad', alpha: 0.9, edge: 'plasma', details: false },
};

/** The largest drawn size (device pixels across the part's box) at which copies show the part's pictures. */
export const pictureMaxPx = 48;

export const hatchColor = 0xf2a33a;
const hatchTile = 16;

/** The bevel of a side: its contour's bevel on its first segment, else the contour's own. */
export function sideBevel(bevels: readonly EdgeBevel[], contour: number, first: number): EdgeBevel | undefined {
  return bevels.find((b) => b.contour === contour && b.segment === first) ?? bevels.find((b) => b.contour === contour && b.segment === undefined);
}

/** Draws one look of a part into its passes, in the part frame. */
export function drawLook(
  passes: LookPasses,
  part: Pick<PartInfo, 'outline' | 'holes' | 'marks' | 'features' | 'sides' | 'bevels' | 'w_mm' | 'h_mm'>,
  c: Readonly<CanvasPalette>,
  name: LookName,
): LookPasses {
  const [fill, edge, detailFill, detailLine] = passes;
  const look = looks[name];
  pathOf(fill, part.outline, true);
  fill.fill({ color: c[look.fill], alpha: look.alpha });
  for (const hole of part.holes) {
    if (hole.length < 6) continue;
    pathOf(fill, hole, true);
    fill.cut();
  }
  for (const ring of [part.outline, ...part.holes]) pathOf(edge, ring, true);
  edge.stroke(hairline(c[look.edge]));
  if (!look.details) return passes;
  const markWidth = Math.max(part.w_mm, part.h_mm) / 90;
  for (const side of part.sides) {
    if (!sideBevel(part.bevels, side.contour, side.first)) continue;
    pathOf(detailFill, side.points, false);
    detailFill.stroke({ width: markWidth, color: c.bevel, alpha: 0.35 });
    pathOf(detailLine, side.points, false);
    detailLine.stroke(hairline(c.bevel));
  }
  if (part.marks.length > 0) {
    for (const m of part.marks) pathOf(detailLine, m, false);
    detailLine.stroke(hairline(c.mark));
  }
  for (const f of part.features) {
    if (f.kind === 'Engrave') {
      pathOf(detailLine, f.outline, f.closed);
      detailLine.stroke(hairline(c.partEngrave));
      continue;
    }
    const color = f.kind === 'Pocket' ? c.partPocket : c.partDrill;
    pathOf(detailFill, f.outline, true);
    detailFill.fill({ color, alpha: 0.22 });
    for (const island of f.islands) {
      pathOf(detailFill, island, true);
      detailFill.cut();
    }
    for (const ring of [f.outline, ...f.islands]) pathOf(detailLine, ring, true);
    detailLine.stroke(hairline(color));
  }
  return passes;
}

let tile: Texture | null = null;

/**
 * The 16 x 16 px hatch tile as RGBA bytes: three lines 3 px wide from
 * (-16, 16) to (0, 0), (0, 16) to (16, 0) and (16, 16) to (32, 0) (pattern
 * pixels, y down), their edges smoothed over one pixel.
 */
export function hatchPixels(): Uint8Array {
  const px = new Uint8Array(hatchTile * hatchTile * 4);
  for (let y = 0; y < hatchTile; y++) {
    for (let x = 0; x < hatchTile; x++) {
      // The lines are x + y = 0, 16 and 32; distance from the pixel's centre.
      const s = x + 0.5 + y + 0.5;
      const d = Math.min(...[0, 16, 32].map((c) => Math.abs(s - c))) / Math.SQRT2;
      const cover = Math.min(1, Math.max(0, 1.5 + 0.5 - d));
      const i = (y * hatchTile + x) * 4;
      px[i] = (hatchColor >> 16) & 0xff;
      px[i + 1] = (hatchColor >> 8) & 0xff;
      px[i + 2] = hatchColor & 0xff;
      px[i + 3] = Math.round(cover * 255);
    }
  }
  return px;
}

function hatchTexture(): Texture {
  if (tile) return tile;
  const source = new BufferImageSource({ resource: hatchPixels(), width: hatchTile, height: hatchTile, alphaMode: 'premultiply-alpha-on-upload' });
  source.style.addressMode = 'repeat';
  tile = new Texture({ source });
  return tile;
}

/** Draws the lock badge of a part into a context: upright, in millimetres about the part frame's origin. */
export function drawBadge(ctx: GraphicsContext, part: Pick<PartInfo, 'w_mm' | 'h_mm'>, accent: number): GraphicsContext {
  const b = lockBadge(badgeSize(part));
  ctx.circle(b.disc.center.x, b.disc.center.y, b.disc.radius).fill({ color: 0xffffff, alpha: b.disc.alpha });
  ctx.roundRect(b.body.x, b.body.y, b.body.w, b.body.h, b.body.radius).fill({ color: accent, alpha: b.body.alpha });
  ctx.moveTo(b.shackle.points[0].x, b.shackle.points[0].y);
  for (const p of b.shackle.points.slice(1)) ctx.lineTo(p.x, p.y);
  ctx.stroke({ width: b.shackle.width, color: accent, alpha: b.shackle.alpha });
  ctx.circle(b.keyhole.center.x, b.keyhole.center.y, b.keyhole.radius).fill({ color: 0xffffff, alpha: b.keyhole.alpha });
  return ctx;
}

export class PartArt {
  private readonly cache = new Map<LookName, LookPasses>();
  private hatchCtx: GraphicsContext | null = null;
  private hatchZoom: number | null = null;
  private badgeCtx: GraphicsContext | null = null;
  /** The points the looks draw: the part's own, or flattened for `level`. */
  private shape: PartInfo;
  /** The points a copy's look drawings hold at the detail level they are flattened for. */
  points: number;
  /** The detail level the looks are flattened for; null = the part's own points. */
  level: number | null = null;
  /** The lowest level known to keep every point of the part: from there on the part's own points are drawn. */
  private fullFrom = Infinity;
  /** Look drawings built so far (tests read it). */
  builds = 0;
  /** By look and turn (`normal/0`), and the badge's (`badge`). */
  private readonly pictures = new Map<string, Texture | null>();
  /** Texels per millimetre of the pictures; null while copies show the look drawings themselves. */
  pictureScale: number | null = null;

  /**
   * With a zoom, the looks are flattened for its detail level (see
   * `setZoom`). With a store the part has pictures while it is drawn small
   * (see `resetPictures`).
   */
  constructor(
    readonly part: PartInfo,
    public colors: Readonly<CanvasPalette>,
    zoom?: number,
    private readonly pixelRatio = 1,
    private readonly store: PictureStore | null = null,
  ) {
    this.shape = part;
    this.points = drawnPoints(part);
    if (zoom !== undefined) this.setZoom(zoom);
  }

  /**
   * Forgets the pictures (their store was cleared) and takes the zoom's
   * scale for the next ones while the part is drawn at most `pictureMaxPx`
   * device pixels across, else none: the copies then show the look drawings.
   */
  resetPictures(zoom: number): void {
    this.pictures.clear();
    this.pictureScale = this.picturedAt(zoom) ? zoom * this.pixelRatio : null;
  }

  /** Whether copies drawn at this zoom show pictures once they are drawn for it. */
  picturedAt(zoom: number): boolean {
    return this.store !== null && zoom > 0 && Math.max(this.part.w_mm, this.part.h_mm) * zoom * this.pixelRatio <= pictureMaxPx;
  }

  /** Texels that two looks' pictures in each of these turns and the badge's take at the pictures' scale (0 without pictures). */
  pictureArea(turns: Iterable<number> = [0]): number {
    const scale = this.pictureScale;
    if (scale === null) return 0;
    const badge = badgePictureSize(this.part, scale);
    let area = badge.width * badge.height;
    for (const turn of turns) {
      const look = turnedPictureSize(this.part, scale, turn);
      area += 2 * look.width * look.height;
    }
    return area;
  }

  /**
   * The picture of a look turned by `turnDeg` (see `pictureTurn`), or of the
   * lock badge, at the pictures' scale, painted on first use; null without
   * pictures or room for one.
   */
  picture(name: LookName | 'badge', turnDeg = 0): Texture | null {
    const scale = this.pictureScale;
    if (scale === null || !this.store) return null;
    const badge = name === 'badge';
    const key = badge ? name : `${name}/${turnDeg}`;
    let t = this.pictures.get(key);
    if (t === undefined) {
      const { width, height } = badge ? badgePictureSize(this.part, scale) : turnedPictureSize(this.part, scale, turnDeg);
      t = this.store.paint(badge ? [this.badge()] : this.passes(name), width, height, scale, badge ? 0 : turnDeg);
      this.pictures.set(key, t);
    }
    return t;
  }

  /** The passes of a look, in drawing order. */
  passes(name: LookName): LookPasses {
    let passes = this.cache.get(name);
    if (!passes) {
      passes = drawLook(newPasses(), this.shape, this.colors, name);
      this.builds++;
      this.cache.set(name, passes);
    }
    return passes;
  }

  /** The fill pass of a look, the first drawn. */
  look(name: LookName): GraphicsContext {
    return this.passes(name)[0];
  }

  /**
   * Flattens the looks for the zoom's detail level; only when the level
   * changed, and never again for a part already drawn with all its points
   * at a coarser level. The cached looks are redrawn in place, so copies
   * showing them follow. Answers whether anything was redrawn.
   */
  setZoom(zoom: number): boolean {
    if (!(zoom > 0)) return false;
    const wanted = detailLevel(zoom, this.pixelRatio);
    const level = wanted >= this.fullFrom ? null : wanted;
    if (level === this.level) return false;
    let shape = this.part;
    if (level !== null) {
      shape = partAtLevel(this.part, level);
      if (drawnPoints(shape) === drawnPoints(this.part)) {
        this.fullFrom = level;
        shape = this.part;
      }
    }
    const same = shape === this.shape;
    this.level = shape === this.part ? null : level;
    this.shape = shape;
    if (same) return false;
    this.points = drawnPoints(shape);
    this.redrawLooks();
    return true;
  }

  /** The lock badge, drawn once per palette and shared by the copies. */
  badge(): GraphicsContext {
    if (!this.badgeCtx) this.badgeCtx = drawBadge(batched(), this.part, this.colors.accent);
    return this.badgeCtx;
  }

  /** Redraws every cached look, the badge and the hatch in place, so copies showing them follow. */
  setColors(colors: Readonly<CanvasPalette>): void {
    this.colors = colors;
    this.redrawLooks();
    if (this.badgeCtx) {
      this.badgeCtx.clear();
      drawBadge(this.badgeCtx, this.part, colors.accent);
    }
    if (this.hatchCtx && this.hatchZoom !== null) {
      this.hatchCtx.clear();
      this.drawHatch(this.hatchCtx, this.hatchZoom);
    }
  }

  private redrawLooks(): void {
    for (const [name, passes] of this.cache) {
      for (const ctx of passes) ctx.clear();
      drawLook(passes, this.shape, this.colors, name);
      this.builds++;
    }
  }

  hatch(zoom: number): GraphicsContext {
    if (!this.hatchCtx) this.hatchCtx = batched();
    if (hatchStale(this.hatchZoom, zoom)) {
      this.hatchCtx.clear();
      this.drawHatch(this.hatchCtx, zoom);
      this.hatchZoom = zoom;
    }
    return this.hatchCtx;
  }

  private drawHatch(ctx: GraphicsContext, zoom: number): void {
    const pattern = new FillPattern(hatchTexture(), 'repeat');
    // Pattern pixels to the part frame: 1 / zoom mm per pixel, y flipped (the frame's y is up).
    pattern.setTransform(new Matrix().scale(1 / zoom, -1 / zoom));
    pathOf(ctx, this.part.outline, true);
    ctx.fill({ fill: pattern, alpha: 0.9 });
    pathOf(ctx, this.part.outline, true);
    ctx.stroke(hairline(this.colors.collision));
  }

  destroy(): void {
    this.pictures.clear();
    this.pictureScale = null;
    for (const passes of this.cache.values()) for (const ctx of passes) ctx.destroy();
    this.cache.clear();
    this.hatchCtx?.destroy();
    this.hatchCtx = null;
    this.badgeCtx?.destroy();
    this.badgeCtx = null;
  }
}
