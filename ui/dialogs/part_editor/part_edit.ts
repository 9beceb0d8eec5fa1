// The edit the part editor sends with `edit_part`, built from its items and
// draft item by item: deleted refs per source, the milling entries that
// changed role or depth, and the other changed roles as marks or cuts.
import type { EdgeBevel, MillEntry, PartEdit } from '../../app/forms';
import { currentDepth, currentRole, isMilling, type Draft, type EditItem, type ItemSource } from './items';

const deleted = { hole: 'holes', mark: 'marks', open: 'open_lines', feature: 'features' } as const satisfies Record<ItemSource, keyof PartEdit>;
const milled = { hole: 'mill_holes', mark: 'mill_marks', open: 'mill_open_lines', feature: 'mill_features' } as const satisfies Record<
  ItemSource,
  keyof PartEdit
>;
// A hole or an open line that leaves its role is marked; a mark line or a feature is cut through.
const rerole = { hole: 'mark_holes', mark: 'cut_marks', open: 'mark_open_lines', feature: 'cut_features' } as const satisfies Record<
  ItemSource,
  keyof PartEdit
>;

export function emptyEdit(): PartEdit {
  return {
    holes: [],
    marks: [],
    open_lines: [],
    features: [],
    mark_holes: [],
    mark_open_lines: [],
    cut_marks: [],
    cut_features: [],
    mill_holes: [],
    mill_marks: [],
    mill_open_lines: [],
    mill_features: [],
  };
}

export function buildPartEdit(items: readonly EditItem[], draft: Draft): PartEdit {
  const edit = emptyEdit();
  for (const item of items) {
    if (draft.gone.has(item.key)) {
      edit[deleted[item.source]].push(item.ref);
      continue;
    }
    const role = currentRole(item, draft);
    const depth = currentDepth(item, draft);
    if (isMilling(role)) {
      if (role !== item.role || depth !== item.depth) {
        const entry: MillEntry = { at: item.ref, kind: role, depth_mm: depth };
        edit[milled[item.source]].push(entry);
      }
    } else if (role !== item.role) {
      edit[rerole[item.source]].push(item.ref);
    }
  }
  return edit;
}

/** Whether the edit changes anything (its bevel list aside). */
export function hasChanges(edit: PartEdit): boolean {
  return Object.entries(edit).some(([key, value]) => key !== 'bevels' && Array.isArray(value) && value.length > 0);
}

/** The edit with the bevel list when there is one to send. */
export function withBevels(edit: PartEdit, bevels: EdgeBevel[] | null): PartEdit {
  return bevels ? { ...edit, bevels } : edit;
}
