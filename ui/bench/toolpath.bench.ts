// The toolpath drawing's own work on a 50,000-step toolpath of a nested
// sheet, without a renderer (drawings recorded by a counting fake): loading
// it (positions, tabs and every chunk drawn twice), the playback moving one
// frame at 100 times the machine's speed, and the rebuild after a zoom step
// beyond 0.18 in log.
import { bench, describe } from 'vitest';
import { lightPalette } from '../styles/palettes';
import type { Drawing, Painter } from '../canvas/toolpath_layer';
import { ToolpathLayer } from '../canvas/toolpath_layer';
import { OpTimeline } from '../job/result_store';
import { nestedSheet } from './data/nested_sheet';

class CountingDrawing implements Drawing {
  points = 0;
  clear() {
    this.points = 0;
  }
  line(points: readonly unknown[]) {
    this.points += points.length;
  }
  pieces(pieces: readonly unknown[]) {
    this.points += 2 * pieces.length;
  }
  circles(centres: readonly unknown[]) {
    this.points += centres.length;
  }
  setVisible() {}
  destroy() {}
}

const painter: Painter = { drawing: () => new CountingDrawing() };
const { ops, opSeconds } = nestedSheet(50_000);
const toolpath = { ops, stats: { pierces: 0, cut_len_mm: 0, rapid_len_mm: 0, est_time_s: 0 } };

const timeline = new OpTimeline(opSeconds, ops.length);

describe('toolpath layer, 50,000 steps', () => {
  bench('set (positions, tabs, 250 chunks drawn twice)', () => {
    const layer = new ToolpathLayer(painter, lightPalette);
    layer.setZoom(2);
    layer.set(toolpath);
  });

  const playing = new ToolpathLayer(painter, lightPalette);
  playing.setZoom(2);
  playing.set(toolpath);
  let clock = 0;
  bench('setSpot, one frame of 100x playback', () => {
    clock = (clock + 100 / 60) % timeline.total;
    playing.setSpot(timeline.at(clock));
  });

  let zoom = 2;
  bench('setZoom beyond 0.18 ln (whole rebuild)', () => {
    zoom = zoom > 4 ? 2 : zoom * 1.25;
    playing.setZoom(zoom);
  });
});
