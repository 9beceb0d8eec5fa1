// Edge bevels in the part editor: the sides of a part's contours, the bevel
// each side has now and in the draft, the shapes with their fields and
// pictures, the words a bevel is shown in, and the list of edge bevels sent
// back when a side changed. The printed setup sheet reads the summary.
import type { Bevel, EdgeBevel, PartInfo, PartSide } from '../../app/forms';
import { sideBevel } from '../../canvas/part_art';
import { formatLength, formatNumber, type Units } from '../../lib/units';

export type BevelShape = 'Square' | 'V' | 'A' | 'YTop' | 'YBottom' | 'X' | 'K';
export type BevelField = 'angle_deg' | 'land_mm' | 'top_deg' | 'bottom_deg' | 'top_depth_mm';

/** A bevel's numbers by field name, whatever its shape. */
type Fields = Partial<Record<BevelField | 'bottom_depth_mm', number>>;

export interface ShapeInfo {
  shape: BevelShape;
  label: string;
  fields: readonly BevelField[];
  /** The points of the picture's edge between (0, 2) and (0, 14). */
  edge: string;
}

export const bevelShapes: readonly ShapeInfo[] = [
  { shape: 'Square', label: 'Square', fields: [], edge: '20,2 20,14' },
  { shape: 'V', label: 'V', fields: ['angle_deg'], edge: '13,2 20,14' },
  { shape: 'A', label: 'A', fields: ['angle_deg'], edge: '20,2 13,14' },
  { shape: 'YTop', label: 'Y Top', fields: ['angle_deg', 'land_mm'], edge: '14,2 20,10 20,14' },
  { shape: 'YBottom', label: 'Y Bottom', fields: ['angle_deg', 'land_mm'], edge: '20,2 20,6 14,14' },
  { shape: 'X', label: 'X', fields: ['top_deg', 'bottom_deg', 'top_depth_mm'], edge: '15,2 20,8 15,14' },
  { shape: 'K', label: 'K', fields: ['top_deg', 'bottom_deg', 'land_mm', 'top_depth_mm'], edge: '15,2 20,6 20,10 15,14' },
];

export const fieldLabels: Record<BevelField, string> = {
  angle_deg: 'Angle',
  land_mm: 'Land',
  top_deg: 'Top Angle',
  bottom_deg: 'Bottom Angle',
  top_depth_mm: 'Top Depth',
};

export const shapeInfo = (shape: BevelShape): ShapeInfo => bevelShapes.find((s) => s.shape === shape)!;

/** The polygon of a shape's 24 x 16 px picture of the edge's cross-section. */
export const bevelPicture = (shape: BevelShape): string => `0,2 ${shapeInfo(shape).edge} 0,14`;

export function shapeOf(bevel: Bevel | null): BevelShape {
  return bevel ? (Object.keys(bevel)[0] as BevelShape) : 'Square';
}

export function fieldsOf(bevel: Bevel | null): Fields {
  return bevel ? (Object.values(bevel)[0] as Fields) : {};
}

const makeBevel = (shape: BevelShape, fields: Fields): Bevel | null => (shape === 'Square' ? null : ({ [shape]: fields } as Bevel));

/** A side is known by its contour and its first segment. */
export const sideKey = (side: Pick<PartSide, 'contour' | 'first'>): string => `${side.contour}:${side.first}`;

/** The bevel a side has on the part now; none is a square edge. */
export function currentBevel(part: Pick<PartInfo, 'bevels'>, side: PartSide): Bevel | null {
  return sideBevel(part.bevels, side.contour, side.first)?.bevel ?? null;
}

export type BevelDrafts = ReadonlyMap<string, Bevel | null>;

/** A side's bevel with the draft over it. */
export function draftBevel(part: Pick<PartInfo, 'bevels'>, drafts: BevelDrafts, side: PartSide): Bevel | null {
  const key = sideKey(side);
  return drafts.has(key) ? (drafts.get(key) ?? null) : currentBevel(part, side);
}

export interface BevelContour {
  contour: number;
  name: string;
  sides: PartSide[];
}

/** The outline, then the holes in order, each with its sides; contours without sides are left out. */
export function bevelContours(part: Pick<PartInfo, 'outer_id' | 'hole_ids' | 'sides'>): BevelContour[] {
  const contours = [
    { contour: part.outer_id, name: 'Outline' },
    ...part.hole_ids.map((id, i) => ({ contour: id, name: `Hole ${i + 1}` })),
  ];
  return contours
    .map((c) => ({ ...c, sides: part.sides.filter((s) => s.contour === c.contour) }))
    .filter((c) => c.sides.length > 0);
}

/** How a bevel is written: "Square", "V 30°", "K 35° and 35°, 2 mm land". */
export function bevelText(bevel: Bevel | null, units: Units): string {
  if (!bevel) return 'Square';
  const shape = shapeOf(bevel);
  const f = fieldsOf(bevel);
  const deg = (v: number | undefined) => `${formatNumber(v ?? 0, 1)}°`;
  const angles = f.angle_deg !== undefined ? deg(f.angle_deg) : `${deg(f.top_deg)} and ${deg(f.bottom_deg)}`;
  const land = f.land_mm !== undefined ? `, ${formatLength(f.land_mm, units)} land` : '';
  return `${shapeInfo(shape).label} ${angles}${land}`;
}

/** Same shape and, both being set, the same value in every field of either. */
export function sameBevel(a: Bevel | null, b: Bevel | null): boolean {
  if (shapeOf(a) !== shapeOf(b)) return false;
  if (!a || !b) return true;
  const fa = fieldsOf(a);
  const fb = fieldsOf(b);
  const keys = new Set([...Object.keys(fa), ...Object.keys(fb)]) as Set<keyof Fields>;
  return [...keys].every((k) => (fa[k] ?? null) === (fb[k] ?? null));
}

/** The bevel a side gets when its shape is switched, keeping what it can of the current one. */
export function switchShape(current: Bevel | null, shape: BevelShape): Bevel | null {
  const f = fieldsOf(current);
  const angle = f.angle_deg ?? f.top_deg ?? 30;
  const land = f.land_mm ?? 2;
  const bottom = f.bottom_deg ?? angle;
  switch (shape) {
    case 'Square':
      return null;
    case 'V':
    case 'A':
      return makeBevel(shape, { angle_deg: angle });
    case 'YTop':
    case 'YBottom':
      return makeBevel(shape, { angle_deg: angle, land_mm: land });
    case 'X':
      return makeBevel(shape, { top_deg: angle, bottom_deg: bottom });
    case 'K':
      return makeBevel(shape, { top_deg: angle, bottom_deg: bottom, land_mm: land });
  }
}

/** The bevel with one field set; the top depth takes the place of a bottom depth, and an emptied one goes. */
export function setBevelField(bevel: Bevel, field: BevelField, value: number | null): Bevel {
  const fields: Fields = { ...fieldsOf(bevel) };
  if (field === 'top_depth_mm') {
    delete fields.bottom_depth_mm;
    if (value === null) delete fields.top_depth_mm;
    else fields.top_depth_mm = value;
  } else if (value !== null) {
    fields[field] = value;
  }
  return makeBevel(shapeOf(bevel), fields)!;
}

/** The bevels of a part in words, contour by contour, for the printed setup sheet. */
export function bevelSummary(part: PartInfo, units: Units): string {
  const pieces: string[] = [];
  for (const contour of bevelContours(part)) {
    const counts = new Map<string, number>();
    for (const side of contour.sides) {
      const bevel = currentBevel(part, side);
      if (!bevel) continue;
      const text = bevelText(bevel, units);
      counts.set(text, (counts.get(text) ?? 0) + 1);
    }
    const all = contour.sides.length;
    for (const [text, count] of counts) pieces.push(`${contour.name} ${text}${count < all ? ` (${count} of ${all} sides)` : ''}`);
  }
  return pieces.join('; ');
}

/**
 * The part's complete new list of edge bevels, or null while no side's
 * draft differs from the bevel it has. A contour whose sides all end alike
 * is one entry; otherwise each beveled side gives one entry per segment,
 * numbered around the contour (its segments are the sum of its sides').
 */
export function bevelList(part: PartInfo, drafts: BevelDrafts): EdgeBevel[] | null {
  const changed = part.sides.some((s) => drafts.has(sideKey(s)) && !sameBevel(drafts.get(sideKey(s)) ?? null, currentBevel(part, s)));
  if (!changed) return null;
  const list: EdgeBevel[] = [];
  for (const { contour, sides } of bevelContours(part)) {
    const ends = sides.map((s) => draftBevel(part, drafts, s));
    if (ends.every((b) => sameBevel(b, ends[0]))) {
      if (ends[0]) list.push({ contour, bevel: ends[0] });
      continue;
    }
    const total = sides.reduce((n, s) => n + s.count, 0);
    sides.forEach((side, k) => {
      const bevel = ends[k];
      if (!bevel) return;
      for (let i = 0; i < side.count; i++) list.push({ contour, segment: (side.first + i) % total, bevel });
    });
  }
  return list;
}
