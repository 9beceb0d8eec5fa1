// What the part editor lets the user change: one item per hole, mark line,
// open line and feature of the part, the roles each may take, and the draft
// of unsaved changes over them. Plain functions over plain records; the
// dialog keeps the draft in its state and the edit is built from it.
import type { FeatureKind, FlatPoints, PartInfo, Process } from '../../app/forms';
import { formatLength, formatSize, type Units } from '../../lib/units';

export type ItemSource = 'hole' | 'mark' | 'open' | 'feature';
export type Role = 'cut' | 'mark' | 'none' | FeatureKind;

export interface EditItem {
  key: string;
  source: ItemSource;
  /** What the edit names the item by: a hole's contour id, else its index. */
  ref: number;
  name: string;
  /** The role the part has it in now. */
  role: Role;
  closed: boolean;
  /** A round item's diameter in mm. */
  diameter: number | null;
  islands: FlatPoints[];
  depth: number | null;
  layer: string;
  points: FlatPoints;
}

export const roleLabels: Record<Role, string> = {
  cut: 'Cut',
  mark: 'Mark',
  none: 'Not Cut',
  Pocket: 'Pocket',
  Drill: 'Drill',
  Engrave: 'Engraving',
};

export const millingRoles: readonly Role[] = ['Pocket', 'Drill', 'Engrave'];
export const isMilling = (role: Role): role is FeatureKind => millingRoles.includes(role);

const featureLabels: Record<FeatureKind, string> = { Pocket: 'Pocket', Drill: 'Drill', Engrave: 'Engraving' };

/** The bounding box of a flat point list as its width and height. */
function boxSize(points: FlatPoints): { w: number; h: number } {
  let minX = Infinity;
  let minY = Infinity;
  let maxX = -Infinity;
  let maxY = -Infinity;
  for (let i = 0; i + 1 < points.length; i += 2) {
    minX = Math.min(minX, points[i]);
    maxX = Math.max(maxX, points[i]);
    minY = Math.min(minY, points[i + 1]);
    maxY = Math.max(maxY, points[i + 1]);
  }
  return minX <= maxX ? { w: maxX - minX, h: maxY - minY } : { w: 0, h: 0 };
}

/** A mark line is closed when it has 3 points or more and ends where it starts. */
function closedLine(points: FlatPoints): boolean {
  const n = points.length;
  return n >= 6 && points[0] === points[n - 2] && points[1] === points[n - 1];
}

/** The editable items of a part, in the order the editor lists them. */
export function editItems(part: PartInfo, units: Units): EditItem[] {
  const plain = { islands: [], depth: null, layer: '' };
  const items: EditItem[] = part.holes.map((points, i) => {
    const id = part.hole_ids[i] ?? i;
    const { w, h } = boxSize(points);
    return {
      ...plain,
      key: `hole:${id}`,
      source: 'hole',
      ref: id,
      name: `Hole ${i + 1}, ${formatSize(w, h, units)}`,
      role: 'cut',
      closed: true,
      diameter: part.hole_diameters[i] ?? null,
      points,
    };
  });
  part.marks.forEach((points, n) =>
    items.push({
      ...plain,
      key: `mark:${n}`,
      source: 'mark',
      ref: n,
      name: `Mark Line ${n + 1}`,
      role: 'mark',
      closed: closedLine(points),
      diameter: part.mark_diameters[n] ?? null,
      points,
    }),
  );
  part.open_lines.forEach((points, t) =>
    items.push({ ...plain, key: `open:${t}`, source: 'open', ref: t, name: `Open Line ${t + 1}`, role: 'none', closed: false, diameter: null, points }),
  );
  const seen: Record<FeatureKind, number> = { Pocket: 0, Drill: 0, Engrave: 0 };
  part.features.forEach((f, r) => {
    const k = ++seen[f.kind];
    const wide = f.kind === 'Drill' && f.diameter_mm != null ? `, ${formatLength(f.diameter_mm, units)} wide` : '';
    items.push({
      key: `feature:${r}`,
      source: 'feature',
      ref: r,
      name: `${featureLabels[f.kind]} ${k}${wide}`,
      role: f.kind,
      closed: f.closed,
      diameter: f.diameter_mm,
      islands: f.islands,
      depth: f.depth_mm,
      layer: f.layer,
      points: f.outline,
    });
  });
  return items;
}

/** Whether an item may take a role: its own always, others by its shape. */
export function mayTake(item: EditItem, role: Role): boolean {
  if (role === item.role) return true;
  if (item.islands.length > 0) return false;
  switch (role) {
    case 'cut':
      return item.closed && item.source !== 'open';
    case 'mark':
      return item.source !== 'feature';
    case 'none':
      return false;
    case 'Pocket':
      return item.closed;
    case 'Drill':
      return item.diameter != null;
    case 'Engrave':
      return true;
  }
}

/** The unsaved changes: deleted keys, and roles and depths where chosen. */
export interface Draft {
  gone: ReadonlySet<string>;
  roles: ReadonlyMap<string, Role>;
  depths: ReadonlyMap<string, number | null>;
}

export const emptyDraft: Draft = { gone: new Set(), roles: new Map(), depths: new Map() };

export const currentRole = (item: EditItem, draft: Draft): Role => draft.roles.get(item.key) ?? item.role;
export const currentDepth = (item: EditItem, draft: Draft): number | null =>
  draft.depths.has(item.key) ? (draft.depths.get(item.key) ?? null) : item.depth;

const pickedLive = (items: readonly EditItem[], draft: Draft, picked: ReadonlySet<string>) =>
  items.filter((i) => picked.has(i.key) && !draft.gone.has(i.key));

/** The role buttons of the features view, in order. */
export function roleButtons(process: Process, items: readonly EditItem[], picked: ReadonlySet<string>): Role[] {
  if (process !== 'Mill') return ['mark', 'cut'];
  const marks = items.some((i) => picked.has(i.key) && i.source === 'mark');
  return marks ? ['cut', 'Pocket', 'Drill', 'Engrave', 'mark'] : ['cut', 'Pocket', 'Drill', 'Engrave'];
}

/** A role button is enabled when some picked, undeleted item would change to it. */
export function roleEnabled(items: readonly EditItem[], draft: Draft, picked: ReadonlySet<string>, role: Role): boolean {
  return pickedLive(items, draft, picked).some((i) => currentRole(i, draft) !== role && mayTake(i, role));
}

/** Gives the role to every picked, undeleted item that may take it. */
export function applyRole(items: readonly EditItem[], draft: Draft, picked: ReadonlySet<string>, role: Role): Draft {
  const roles = new Map(draft.roles);
  for (const item of pickedLive(items, draft, picked)) {
    if (!mayTake(item, role)) continue;
    if (role === item.role) roles.delete(item.key);
    else roles.set(item.key, role);
  }
  return { ...draft, roles };
}

/** A new depth for one item, and for every picked item of its role when it is picked itself. */
export function applyDepth(items: readonly EditItem[], draft: Draft, picked: ReadonlySet<string>, key: string, depth: number | null): Draft {
  const item = items.find((i) => i.key === key);
  if (!item) return draft;
  const role = currentRole(item, draft);
  const targets = picked.has(key) ? pickedLive(items, draft, picked).filter((i) => currentRole(i, draft) === role) : [item];
  if (!targets.includes(item)) targets.push(item);
  const depths = new Map(draft.depths);
  for (const t of targets) {
    if (depth === t.depth) depths.delete(t.key);
    else depths.set(t.key, depth);
  }
  return { ...draft, depths };
}

export function deletePicked(draft: Draft, picked: ReadonlySet<string>): Draft {
  return { ...draft, gone: new Set([...draft.gone, ...picked]) };
}

export function restore(draft: Draft, key: string): Draft {
  const gone = new Set(draft.gone);
  gone.delete(key);
  return { ...draft, gone };
}

/** A plain click picks only the item; with a modifier it toggles it. */
export function pickKey(picked: ReadonlySet<string>, key: string, toggle: boolean): Set<string> {
  if (!toggle) return new Set([key]);
  const next = new Set(picked);
  if (next.has(key)) next.delete(key);
  else next.add(key);
  return next;
}

/** The tag beside an item: a feature's layer while it keeps its kind, else its role. */
export function itemTag(item: EditItem, draft: Draft): { text: string; layer: boolean } {
  const role = currentRole(item, draft);
  if (item.source === 'feature' && role === item.role && item.layer !== '') return { text: item.layer, layer: true };
  return { text: roleLabels[role], layer: false };
}
