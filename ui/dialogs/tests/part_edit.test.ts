// The edit the part editor sends, from its draft, and the bevel rules
// behind its bevel view: texts, equality, shape switching, the list of edge
// bevels sent back and the printed summary.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import type { Bevel, PartInfo, PartSide } from '../../app/forms';
import { editItems, type Draft, type Role } from '../part_editor/items';
import { buildPartEdit, emptyEdit, hasChanges } from '../part_editor/part_edit';
import { bevelList, bevelSummary, bevelText, sameBevel, setBevelField, sideKey, switchShape } from '../part_editor/bevels';

const plate = JSON.parse(readFileSync(join(import.meta.dirname, '../../../app/tests/data/forms/answers/part_info.json'), 'utf8')) as PartInfo;
// The recorded plate: hole 7 (round, 10 mm), an open mark line, an open line, and a drill 4.5 mm deep.
const items = editItems(plate, 'mm');

const draftOf = (d: { gone?: string[]; roles?: Record<string, Role>; depths?: Record<string, number | null> }): Draft => ({
  gone: new Set(d.gone ?? []),
  roles: new Map(Object.entries(d.roles ?? {})),
  depths: new Map(Object.entries(d.depths ?? {})),
});

describe('the edit built from the draft', () => {
  const cases: [string, Parameters<typeof draftOf>[0], Partial<ReturnType<typeof emptyEdit>>][] = [
    ['nothing', {}, {}],
    ['every item deleted', { gone: ['hole:7', 'mark:0', 'open:0', 'feature:0'] }, { holes: [7], marks: [0], open_lines: [0], features: [0] }],
    ['a hole marked', { roles: { 'hole:7': 'mark' } }, { mark_holes: [7] }],
    ['an open line marked', { roles: { 'open:0': 'mark' } }, { mark_open_lines: [0] }],
    ['a mark line cut', { roles: { 'mark:0': 'cut' } }, { cut_marks: [0] }],
    ['a feature cut', { roles: { 'feature:0': 'cut' } }, { cut_features: [0] }],
    ['a hole drilled through', { roles: { 'hole:7': 'Drill' } }, { mill_holes: [{ at: 7, kind: 'Drill', depth_mm: null }] }],
    ['a hole pocketed 2 deep', { roles: { 'hole:7': 'Pocket' }, depths: { 'hole:7': 2 } }, { mill_holes: [{ at: 7, kind: 'Pocket', depth_mm: 2 }] }],
    ['a mark line engraved', { roles: { 'mark:0': 'Engrave' }, depths: { 'mark:0': 0.5 } }, { mill_marks: [{ at: 0, kind: 'Engrave', depth_mm: 0.5 }] }],
    ['an open line engraved', { roles: { 'open:0': 'Engrave' } }, { mill_open_lines: [{ at: 0, kind: 'Engrave', depth_mm: null }] }],
    ['a drill deeper', { depths: { 'feature:0': 6 } }, { mill_features: [{ at: 0, kind: 'Drill', depth_mm: 6 }] }],
    ['a drill through', { depths: { 'feature:0': null } }, { mill_features: [{ at: 0, kind: 'Drill', depth_mm: null }] }],
    ['a drill at its own depth', { depths: { 'feature:0': 4.5 } }, {}],
    ['a drill engraved keeps its depth', { roles: { 'feature:0': 'Engrave' } }, { mill_features: [{ at: 0, kind: 'Engrave', depth_mm: 4.5 }] }],
    ['a deleted hole that was marked', { gone: ['hole:7'], roles: { 'hole:7': 'mark' } }, { holes: [7] }],
  ];
  it.each(cases)('%s', (_, draft, lists) => {
    const edit = buildPartEdit(items, draftOf(draft));
    expect(edit).toEqual({ ...emptyEdit(), ...lists });
    expect(hasChanges(edit)).toBe(Object.keys(lists).length > 0);
  });

  it('names a hole without an id by its index', () => {
    const noIds = editItems({ ...plate, hole_ids: [] }, 'mm');
    expect(noIds[0].key).toBe('hole:0');
    expect(buildPartEdit(noIds, draftOf({ gone: ['hole:0'] })).holes).toEqual([0]);
  });
});

const V = (angle_deg: number): Bevel => ({ V: { angle_deg } });

describe('bevel words and equality', () => {
  it.each([
    [null, 'mm', 'Square'],
    [V(30), 'mm', 'V 30°'],
    [{ A: { angle_deg: 22.25 } }, 'mm', 'A 22.3°'],
    [{ YTop: { angle_deg: 22.5, land_mm: 1.5 } }, 'mm', 'Y Top 22.5°, 1.5 mm land'],
    [{ X: { top_deg: 30, bottom_deg: 20 } }, 'mm', 'X 30° and 20°'],
    [{ K: { top_deg: 35, bottom_deg: 35, land_mm: 2 } }, 'mm', 'K 35° and 35°, 2 mm land'],
    [{ K: { top_deg: 35, bottom_deg: 35, land_mm: 2.54 } }, 'in', 'K 35° and 35°, 0.1 in land'],
  ] as [Bevel | null, 'mm' | 'in', string][])('%j in %s reads "%s"', (bevel, units, text) => {
    expect(bevelText(bevel, units)).toBe(text);
  });

  it('counts a missing field as null and a square edge as equal only to itself', () => {
    expect(sameBevel(null, null)).toBe(true);
    expect(sameBevel(V(30), V(30))).toBe(true);
    expect(sameBevel(V(30), V(31))).toBe(false);
    expect(sameBevel(V(30), { A: { angle_deg: 30 } })).toBe(false);
    expect(sameBevel(V(30), null)).toBe(false);
    expect(sameBevel({ X: { top_deg: 30, bottom_deg: 30 } }, { X: { top_deg: 30, bottom_deg: 30, top_depth_mm: 3 } })).toBe(false);
  });
});

describe('switching a bevel shape', () => {
  it.each([
    ['V 35° to K', V(35), 'K', { K: { top_deg: 35, bottom_deg: 35, land_mm: 2 } }],
    ['Square to V', null, 'V', V(30)],
    ['Square to Y Bottom', null, 'YBottom', { YBottom: { angle_deg: 30, land_mm: 2 } }],
    ['Y Top to A', { YTop: { angle_deg: 22.5, land_mm: 1.5 } }, 'A', { A: { angle_deg: 22.5 } }],
    ['X to K keeps the bottom', { X: { top_deg: 40, bottom_deg: 25 } }, 'K', { K: { top_deg: 40, bottom_deg: 25, land_mm: 2 } }],
    ['K to Y Top takes the top and the land', { K: { top_deg: 40, bottom_deg: 25, land_mm: 3 } }, 'YTop', { YTop: { angle_deg: 40, land_mm: 3 } }],
    ['V to X', V(45), 'X', { X: { top_deg: 45, bottom_deg: 45 } }],
    ['V to Square', V(45), 'Square', null],
  ] as [string, Bevel | null, Parameters<typeof switchShape>[1], Bevel | null][])('%s', (_, from, shape, to) => {
    expect(switchShape(from, shape)).toEqual(to);
  });

  it('sets the top depth in place of a bottom depth, and drops an emptied one', () => {
    const x: Bevel = { X: { top_deg: 30, bottom_deg: 30, bottom_depth_mm: 4 } };
    const deep = setBevelField(x, 'top_depth_mm', 3);
    expect(deep).toEqual({ X: { top_deg: 30, bottom_deg: 30, top_depth_mm: 3 } });
    expect(setBevelField(deep, 'top_depth_mm', null)).toEqual({ X: { top_deg: 30, bottom_deg: 30 } });
    expect(setBevelField(x, 'top_deg', 40)).toEqual({ X: { top_deg: 40, bottom_deg: 30, bottom_depth_mm: 4 } });
  });
});

// A square hole (contour 7) cut into four sides; its fourth side has two
// segments and runs over the contour's start, so its numbers wrap.
const side = (contour: number, first: number, count: number, points: number[] = [0, 0, 1, 1]): PartSide => ({ contour, first, count, points });
const squareHoleSides = [side(7, 1, 1), side(7, 2, 1), side(7, 3, 1), side(7, 4, 2)];
const squareHole: PartInfo = { ...plate, sides: [side(1, 0, 4), ...squareHoleSides], bevels: [] };
// A D-shaped outline: one straight side and one arc side, flattened into many points but one segment.
const arcPoints = Array.from({ length: 31 }, (_, i) => [50 * Math.cos((Math.PI * i) / 30), 50 * Math.sin((Math.PI * i) / 30)]).flat();
const dShape: PartInfo = { ...plate, hole_ids: [], holes: [], sides: [side(1, 0, 1, [-50, 0, 50, 0]), side(1, 1, 1, arcPoints)], bevels: [] };

const drafts = (entries: [PartSide, Bevel | null][]) => new Map(entries.map(([s, b]) => [sideKey(s), b]));

describe('the bevel list sent back', () => {
  it('sends one whole-contour entry when every side of a hole has the same bevel', () => {
    expect(bevelList(squareHole, drafts(squareHoleSides.map((s) => [s, V(30)])))).toEqual([{ contour: 7, bevel: V(30) }]);
  });

  it("sends an entry per segment of the beveled sides, numbered modulo the sides' total", () => {
    const list = bevelList(squareHole, drafts([[squareHoleSides[2], V(30)], [squareHoleSides[3], V(30)]]));
    expect(list).toEqual([
      { contour: 7, segment: 3, bevel: V(30) },
      { contour: 7, segment: 4, bevel: V(30) },
      { contour: 7, segment: 0, bevel: V(30) },
    ]);
  });

  it('numbers an arc side as the one segment it is, whatever its flattened points', () => {
    expect(bevelList(dShape, drafts([[dShape.sides[1], V(45)]]))).toEqual([{ contour: 1, segment: 1, bevel: V(45) }]);
  });

  it('sends nothing while no draft differs, and the whole new list once one does', () => {
    const beveled: PartInfo = { ...squareHole, bevels: [{ contour: 1, bevel: V(20) }] };
    expect(bevelList(beveled, new Map())).toBeNull();
    expect(bevelList(beveled, drafts([[beveled.sides[0], V(20)]]))).toBeNull();
    expect(bevelList(beveled, drafts([[squareHoleSides[0], V(30)]]))).toEqual([
      { contour: 1, bevel: V(20) },
      { contour: 7, segment: 1, bevel: V(30) },
    ]);
    // Squaring the outline's only side leaves it out of the list.
    expect(bevelList(beveled, drafts([[beveled.sides[0], null]]))).toEqual([]);
  });

  it('reads a side by its own segment before its contour', () => {
    const part: PartInfo = { ...squareHole, bevels: [{ contour: 7, bevel: V(30) }, { contour: 7, segment: 2, bevel: V(40) }] };
    expect(bevelList(part, drafts([[squareHoleSides[0], V(35)]]))).toEqual([
      { contour: 7, segment: 1, bevel: V(35) },
      { contour: 7, segment: 2, bevel: V(40) },
      { contour: 7, segment: 3, bevel: V(30) },
      { contour: 7, segment: 4, bevel: V(30) },
      { contour: 7, segment: 0, bevel: V(30) },
    ]);
  });
});

describe('the bevel summary of a part', () => {
  it('names each contour with its bevels, counting sides when not all have one', () => {
    const part: PartInfo = {
      ...squareHole,
      bevels: [{ contour: 1, bevel: V(30) }, { contour: 7, segment: 1, bevel: V(45) }, { contour: 7, segment: 2, bevel: V(45) }, { contour: 7, segment: 3, bevel: { A: { angle_deg: 20 } } }],
    };
    expect(bevelSummary(part, 'mm')).toBe('Outline V 30°; Hole 1 V 45° (2 of 4 sides); Hole 1 A 20° (1 of 4 sides)');
    expect(bevelSummary(squareHole, 'mm')).toBe('');
  });
});
