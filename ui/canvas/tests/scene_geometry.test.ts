import { describe, expect, it } from 'vitest';
import type { Instance, ToolpathOp } from '../../app/forms';
import { pierceContour } from '../../app/forms';
import { part } from '../../job/tests/fixtures';
import { gridLevels, marginDashes, shownCopies, shownSheet, startHandles, trayLayout } from '../geometry/scene_geometry';

const sheet = { w_mm: 1000, l_mm: 500, label: null };

describe('scene geometry', () => {
  it('lays the tray out in columns from the top, a new column when the room runs out, at least 200 mm wide', () => {
    // gap 60, pad 30: the tray starts at x 1060, its first column at 1090, tops from 470 down.
    const tall = { w_mm: 100, h_mm: 200 };
    const { area, slots } = trayLayout(
      ['a', 'b', 'c'].map((id) => ({ id, part: tall })),
      sheet,
    );
    expect(slots).toEqual([
      { id: 'a', at: { x: 1140, y: 370 } },
      { id: 'b', at: { x: 1140, y: 140 } },
      { id: 'c', at: { x: 1270, y: 370 } },
    ]);
    expect(area).toEqual({ minX: 1060, minY: 0, maxX: 1510, maxY: 500 });
    const empty = trayLayout([], { w_mm: 100, l_mm: 100 });
    expect(empty.area.maxX - empty.area.minX).toBe(200);
    // A copy taller than an empty column still goes into it; the next one starts a new column.
    const huge = trayLayout([{ id: 'h', part: { w_mm: 50, h_mm: 900 } }, { id: 'i', part: { w_mm: 10, h_mm: 10 } }], sheet);
    expect(huge.slots.map((s) => s.at.x)).toEqual([1115, 1175]);
    // A bed wider than the sheet: the tray starts past its outline; a narrower one changes nothing.
    expect(trayLayout([], sheet, 1500).area.minX).toBe(1560);
    expect(trayLayout([], sheet, 800).area.minX).toBe(1060);
  });

  it('gives one start handle per pierced contour, at the end of the lead-in after its first pierce', () => {
    const pierce = (instance: string, contour: number): ToolpathOp => ({ Pierce: { at: { x: 0, y: 0 }, source: { instance_id: instance, contour_id: contour } } });
    const lead = (x: number): ToolpathOp => ({ Cut: { seg: { Line: { to: { x, y: 0 } } }, feed_mm_min: 1, kind: 'LeadIn' } });
    const profile: ToolpathOp = { Cut: { seg: { Line: { to: { x: 9, y: 9 } } }, feed_mm_min: 1, kind: 'Profile' } };
    // The second pierce of a/1 and the drill's pierce arm nothing; c/3 has no lead-in.
    const ops = [pierce('a', 1), lead(1), profile, pierce('a', 1), lead(2), pierce('a', pierceContour.drill), lead(3), pierce('c', 3), profile, pierce('b', 2), lead(4)];
    expect(startHandles(ops)).toEqual([
      { source: { instance_id: 'a', contour_id: 1 }, at: { x: 1, y: 0 } },
      { source: { instance_id: 'b', contour_id: 2 }, at: { x: 4, y: 0 } },
    ]);
  });

  it('draws the margin only with room, and the grid levels of the units at 7 px or more', () => {
    expect(marginDashes(sheet, 250, 1)).toEqual([]);
    expect(marginDashes(sheet, 0, 1)).toEqual([]);
    const dashes = marginDashes(sheet, 10, 1);
    expect(dashes[0]).toEqual([{ x: 10, y: 10 }, { x: 16, y: 10 }]);
    expect(gridLevels(sheet, 'in', 0.1).map((l) => l.step)).toEqual([304.8]);
    const mm = gridLevels({ w_mm: 300, l_mm: 100 }, 'mm', 1);
    // No lines on the edges: 29 + 9 minor, 2 major.
    expect(mm.map((l) => [l.step, l.lines.length])).toEqual([
      [10, 38],
      [100, 2],
    ]);
  });

  it('shows the copies of the current sheet and the unplaced ones with their looks, the selected last', () => {
    const parts = { p: part('p'), bad: { ...part('bad'), placeable: false } };
    const inst = (id: string, partId: string, sheetIndex: number | null, locked = false): Instance => ({
      id,
      part_id: partId,
      placed: sheetIndex === null ? null : { x_mm: 1, y_mm: 2, rotation_deg: 90, mirrored: false, sheet: sheetIndex },
      locked,
      mirrored: true,
    });
    const doc = { instances: [inst('s', 'p', 0), inst('h', 'p', 0, true), inst('other', 'p', 1), inst('bad', 'bad', 0), inst('tray', 'p', null, true)] };
    const shown = shownCopies(doc, parts, { sheet: 0, selection: ['s', 'bad'], hover: 'h' }, new Set(['h']), [{ id: 'tray', at: { x: 7, y: 8 } }]);
    expect(shown.map((c) => [c.id, c.look, c.hatch, c.locked])).toEqual([
      ['h', 'hover', true, true],
      ['tray', 'normal', false, false],
      ['s', 'selected', false, false],
      ['bad', 'bad', false, false],
    ]);
    expect(shown[1].pose).toEqual({ x: 7, y: 8, rotationDeg: 0, mirrored: true });
    expect(shownSheet({ ...sheet, cut: [[0, 0, 1, 0, 1, 1]] }, [], 1)).toEqual(sheet);
  });
});
