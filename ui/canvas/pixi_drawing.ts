// The renderer's side of the canvas drawings: pixi Graphics made from the
// points, pieces and circles that the framework-free geometry computed. The
// toolpath layer draws through `PixiPainter`; one-pixel lines are hairlines.
// The page's policy forbids eval; this install makes pixi build its shader
// and uniform code without it.
import 'pixi.js/unsafe-eval';
import { Container, Graphics, type GraphicsContext } from 'pixi.js';
import type { Point } from '../app/forms';
import type { Drawing, Painter } from './toolpath_layer';

/** A one-pixel line, one device pixel wide at any zoom. */
export const hairline = (color: number, alpha = 1) => ({ width: 1, color, alpha, pixelLine: true });

/** An open or closed line through flat x, y values. */
export function pathOf(ctx: GraphicsContext | Graphics, flat: readonly number[], closed: boolean): void {
  if (flat.length < 4) return;
  ctx.moveTo(flat[0], flat[1]);
  for (let i = 2; i + 1 < flat.length; i += 2) ctx.lineTo(flat[i], flat[i + 1]);
  if (closed) ctx.closePath();
}

/**
 * The toolpath's marks keep their size on the screen (widths and radii come
 * divided by the zoom), but the renderer rounds caps, joins and circles by
 * their size in the drawing's own units, millimetres: at a whole sheet's zoom
 * a 3.5 px pierce circle came out as over a hundred triangles and each round
 * cap of a 1.6 px line as some thirty, millions over a long toolpath, which a
 * software renderer drew for seconds a frame. Circles are polygons of a fixed
 * number of sides, enough for a few pixels across; lines are joined by bevels
 * and capped square, which at their width look the same as round ones.
 */
export const circleSides = 12;

class GraphicsDrawing implements Drawing {
  constructor(readonly g: Graphics) {
    // Never merged into the renderer's shared batches, whose points are moved
    // to the canvas on the CPU: every drawing then goes through the same
    // transform on the GPU, so a mark redrawn on its own (a redraw of part of
    // the canvas) lands on exactly the pixels it had.
    g.context.batchMode = 'no-batch';
  }

  clear(): void {
    this.g.clear();
  }

  line(points: readonly Point[], widthMm: number, color: number, alpha: number): void {
    if (points.length < 2) return;
    this.g.moveTo(points[0].x, points[0].y);
    for (let i = 1; i < points.length; i++) this.g.lineTo(points[i].x, points[i].y);
    this.g.stroke({ width: widthMm, color, alpha, cap: 'square', join: 'bevel' });
  }

  pieces(pieces: readonly [Point, Point][], color: number, alpha: number): void {
    if (pieces.length === 0) return;
    for (const [a, b] of pieces) this.g.moveTo(a.x, a.y).lineTo(b.x, b.y);
    this.g.stroke(hairline(color, alpha));
  }

  circles(centres: readonly Point[], radiusMm: number, color: number, alpha: number, filled: boolean): void {
    if (centres.length === 0) return;
    const ring: number[] = [];
    for (let k = 0; k < circleSides; k++) {
      const a = (2 * Math.PI * k) / circleSides;
      ring.push(radiusMm * Math.cos(a), radiusMm * Math.sin(a));
    }
    const points = new Array<number>(ring.length);
    for (const c of centres) {
      for (let i = 0; i < ring.length; i += 2) {
        points[i] = c.x + ring[i];
        points[i + 1] = c.y + ring[i + 1];
      }
      this.g.poly(points, true);
    }
    if (filled) this.g.fill({ color, alpha });
    else this.g.stroke(hairline(color, alpha));
  }

  setVisible(on: boolean): void {
    this.g.visible = on;
  }

  destroy(): void {
    this.g.destroy();
  }
}

/** Drawings as children of one container, ordered by their `order`. */
export class PixiPainter implements Painter {
  constructor(readonly container: Container) {
    container.sortableChildren = true;
  }

  drawing(order: number): Drawing {
    const g = new Graphics();
    g.zIndex = order;
    this.container.addChild(g);
    return new GraphicsDrawing(g);
  }
}
