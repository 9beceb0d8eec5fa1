import { buildContextBatches, Container, Graphics, GpuGraphicsContext } from 'pixi.js';
import { describe, expect, it } from 'vitest';
import type { Point, Seg, ToolpathOp } from '../../app/forms';
import { lightPalette } from '../../styles/palettes';
import { PixiPainter } from '../pixi_drawing';
import { ToolpathLayer } from '../toolpath_layer';

const pt = (x: number, y: number): Point => ({ x, y });
const line = (x: number, y: number): Seg => ({ Line: { to: pt(x, y) } });
const cut = (seg: Seg, kind: 'Profile' | 'LeadIn' = 'Profile'): ToolpathOp => ({ Cut: { seg, feed_mm_min: 1000, kind } });
const pierce = (x: number, y: number): ToolpathOp => ({ Pierce: { at: pt(x, y), source: { instance_id: 'c', contour_id: 1 } } });

/** The triangles' indices of every drawing of a toolpath layer built at `zoom`. */
function indicesAt(zoom: number, ops: ToolpathOp[]): number {
  const container = new Container();
  const layer = new ToolpathLayer(new PixiPainter(container), lightPalette);
  layer.setZoom(zoom);
  layer.set({ ops, stats: { pierces: 0, cut_len_mm: 0, rapid_len_mm: 0, est_time_s: 0 } });
  let n = 0;
  for (const g of container.children) {
    if (!(g instanceof Graphics) || !g.visible) continue;
    const gpu = new GpuGraphicsContext();
    buildContextBatches(g.context, gpu);
    n += gpu.geometryData.indices.length;
  }
  layer.destroy();
  return n;
}

describe('toolpath drawings on the renderer', () => {
  it('take about as many triangles for a whole sheet seen small as up close', () => {
    // Marks keep their size on the screen: a pierce circle, the lead and the square's cut, with
    // their caps and joins, drawn in millimetres that grow as the zoom shrinks. Straight lines only,
    // whose points do not depend on the zoom.
    const ops: ToolpathOp[] = [];
    for (let k = 0; k < 5; k++) {
      const x = 100 * k;
      ops.push(pierce(x, 0), cut(line(x + 10, 0), 'LeadIn'), cut(line(x + 10, 40)), cut(line(x + 50, 40)), cut(line(x + 50, 0)), cut(line(x + 10, 0)));
    }
    const small = indicesAt(0.05, ops);
    const close = indicesAt(4, ops);
    expect(close).toBeGreaterThan(0);
    expect(small / close).toBeLessThan(1.2);
  });
});
