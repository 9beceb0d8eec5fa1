// The open job while it is edited: its document, the parts it uses, whether
// it has unsaved changes, and undo/redo. Every edit is one action and makes
// exactly one undo step when it changes the document, none when it does not.
// `revision` grows with every change, new, opened or closed job, so results
// made for an older revision can tell they are stale.
import { create } from 'zustand';
import type { Instance, OpenedJob, PartInfo, Placement, ProcessPreset, Sheet, StartPoint } from '../app/forms';
import {
  emptyJobDoc,
  newId,
  normalizeAngle,
  openedJobParts,
  rotatedSize,
  untitledJob,
  type PageJobDoc,
} from './job_doc';

export const undoDepth = 100;

export interface PlacementChange {
  id: string;
  placed?: Placement | null;
}

export interface JobState {
  open: boolean;
  id: string;
  path: string | null;
  created: string | null;
  doc: PageJobDoc;
  parts: Readonly<Record<string, PartInfo>>;
  dirty: boolean;
  past: PageJobDoc[];
  future: PageJobDoc[];
  revision: number;
  keptPreset: string | null;
}

export interface JobActions {
  newJob(preset: ProcessPreset | null, sheet: Sheet | null): void;
  load(opened: OpenedJob): void;
  close(): void;
  markSaved(path: string, created: string | null): void;
  keepPreset(text: string | null): void;
  rename(name: string): void;
  setPreset(preset: ProcessPreset | null): void;
  setSheet(sheet: Sheet): void;
  takeStock(stockId: string, sheet: Sheet, placements: PlacementChange[] | null, clearPreset: boolean): void;
  addParts(parts: PartInfo[]): void;
  removePart(partId: string): void;
  replacePart(oldId: string, part: PartInfo): void;
  setOffcuts(value: boolean | null): void;
  setRest(value: boolean): void;
  setThickness(value: number | null): void;
  setQuantity(partId: string, count: number): void;
  setPlacements(list: PlacementChange[]): void;
  rotate(ids: string[], degrees: number): void;
  setRotation(ids: string[], degrees: number): void;
  mirror(ids: string[]): void;
  nudge(ids: string[], dx: number, dy: number): void;
  duplicate(ids: string[]): string[];
  remove(ids: string[]): void;
  setLocked(ids: string[], locked: boolean): void;
  setStart(partId: string, contourId: number, at: { x: number; y: number } | null): void;
  clearStarts(): void;
  undo(): void;
  redo(): void;
}

export type JobStore = JobState & JobActions;

// Records are replaced, never changed: development builds freeze every doc
// the store keeps, so an edit in place fails where it is made.
function frozen<T>(value: T): T {
  if (!import.meta.env.DEV || value === null || typeof value !== 'object' || Object.isFrozen(value)) return value;
  for (const v of Object.values(value as object)) frozen(v);
  return Object.freeze(value);
}

const sameJson = (a: unknown, b: unknown) => JSON.stringify(a) === JSON.stringify(b);

/** Sheets stay numbered 0, 1, 2 ... without gaps. */
function renumberSheets(doc: PageJobDoc): PageJobDoc {
  const used = [...new Set(doc.instances.flatMap((i) => (i.placed ? [i.placed.sheet] : [])))].sort((a, b) => a - b);
  if (used.every((s, rank) => s === rank)) return doc;
  const rank = new Map(used.map((s, r) => [s, r]));
  return {
    ...doc,
    instances: doc.instances.map((i) =>
      i.placed && rank.get(i.placed.sheet) !== i.placed.sheet ? { ...i, placed: { ...i.placed, sheet: rank.get(i.placed.sheet)! } } : i,
    ),
  };
}

function newCopy(partId: string): Instance {
  return { id: newId(), part_id: partId, placed: null, locked: false, mirrored: false };
}

/** The file name up to its last dot. */
function baseName(fileName: string): string {
  const dot = fileName.lastIndexOf('.');
  return dot > 0 ? fileName.slice(0, dot) : fileName;
}

function presetNumber(preset: ProcessPreset | null, key: keyof ProcessPreset): number | null {
  const v = preset?.[key];
  return typeof v === 'number' ? v : null;
}

/** Maps the named copies through `edit`; the doc itself when no copy changed. */
function editCopies(doc: PageJobDoc, ids: string[], edit: (i: Instance) => Instance): PageJobDoc {
  const wanted = new Set(ids);
  let changed = false;
  const instances = doc.instances.map((i) => {
    if (!wanted.has(i.id)) return i;
    const next = edit(i);
    if (next !== i) changed = true;
    return next;
  });
  return changed ? { ...doc, instances } : doc;
}

function initialState(): JobState {
  return {
    open: false,
    id: newId(),
    path: null,
    created: null,
    doc: frozen(emptyJobDoc()),
    parts: frozen({}),
    dirty: false,
    past: [],
    future: [],
    revision: 0,
    keptPreset: null,
  };
}

export const createJobStore = () =>
  create<JobStore>()((set, get) => {
    /** One change of the doc: a step when the doc changed, nothing otherwise. */
    const change = (edit: (doc: PageJobDoc) => PageJobDoc) => {
      const s = get();
      const next = edit(s.doc);
      if (next === s.doc) return;
      set({
        doc: frozen(renumberSheets(next)),
        past: [...s.past, s.doc].slice(-undoDepth),
        future: [],
        dirty: true,
        revision: s.revision + 1,
      });
    };
    const addToParts = (parts: PartInfo[]) => {
      if (parts.length === 0) return;
      const all = { ...get().parts };
      for (const p of parts) all[p.id] = p;
      set({ parts: frozen(all) });
    };
    const fresh = (doc: PageJobDoc) => ({
      doc: frozen(doc),
      past: [],
      future: [],
      revision: get().revision + 1,
      keptPreset: null,
    });

    return {
      ...initialState(),

      newJob: (preset, sheet) =>
        set({ open: true, id: newId(), path: null, created: null, dirty: false, ...fresh(emptyJobDoc(preset, sheet)) }),

      load: (opened) => {
        const job = openedJobParts(opened);
        addToParts(job.parts);
        set({ open: true, id: job.id, path: job.path, created: job.created, dirty: job.path === null, ...fresh(job.doc) });
      },

      close: () => set({ open: false, dirty: false, ...fresh(emptyJobDoc()) }),

      markSaved: (path, created) => set({ path, created, dirty: false }),

      keepPreset: (text) => set({ keptPreset: text }),

      rename: (name) =>
        change((doc) => {
          const trimmed = name.trim() || untitledJob;
          return trimmed === doc.name ? doc : { ...doc, name: trimmed };
        }),

      setPreset: (preset) =>
        change((doc) => {
          const old = doc.preset;
          const keep =
            old !== null && preset !== null && old.id === preset.id && old.thickness_mm === preset.thickness_mm;
          const thickness = keep ? doc.thickness : null;
          if (sameJson(old, preset) && thickness === doc.thickness) return doc;
          return { ...doc, preset, thickness };
        }),

      setSheet: (sheet) =>
        change((doc) => {
          const thickness = doc.stock === null ? doc.thickness : null;
          if (sameJson(doc.sheet, sheet) && doc.stock === null && thickness === doc.thickness) return doc;
          return { ...doc, sheet, stock: null, thickness };
        }),

      takeStock: (stockId, sheet, placements, clearPreset) =>
        change((doc) => {
          const next: PageJobDoc = {
            ...doc,
            sheet,
            stock: stockId,
            preset: clearPreset ? null : doc.preset,
            thickness: doc.stock === stockId ? doc.thickness : null,
          };
          if (placements) {
            const given = new Map(placements.map((p) => [p.id, p.placed ?? null]));
            next.instances = doc.instances.map((i) => ({ ...i, placed: given.get(i.id) ?? null, locked: false }));
          }
          const same =
            !placements &&
            sameJson(doc.sheet, sheet) &&
            doc.stock === stockId &&
            next.preset === doc.preset &&
            next.thickness === doc.thickness;
          return same ? doc : next;
        }),

      addParts: (parts) => {
        if (parts.length === 0) return;
        addToParts(parts);
        change((doc) => ({
          ...doc,
          name: doc.name === untitledJob && doc.partIds.length === 0 ? baseName(parts[0].file_name) : doc.name,
          partIds: [...doc.partIds, ...parts.map((p) => p.id)],
          instances: [...doc.instances, ...parts.map((p) => newCopy(p.id))],
        }));
      },

      removePart: (partId) =>
        change((doc) =>
          doc.partIds.includes(partId)
            ? {
                ...doc,
                partIds: doc.partIds.filter((p) => p !== partId),
                instances: doc.instances.filter((i) => i.part_id !== partId),
                starts: doc.starts.filter((s) => s.part_id !== partId),
              }
            : doc,
        ),

      replacePart: (oldId, part) => {
        addToParts([part]);
        change((doc) => {
          if (!doc.partIds.includes(oldId)) return doc;
          const contours = new Set([part.outer_id, ...part.hole_ids]);
          return {
            ...doc,
            partIds: doc.partIds.map((p) => (p === oldId ? part.id : p)),
            instances: doc.instances.map((i) => (i.part_id === oldId ? { ...i, part_id: part.id } : i)),
            starts: doc.starts.flatMap((s): StartPoint[] =>
              s.part_id !== oldId ? [s] : contours.has(s.contour_id) ? [{ ...s, part_id: part.id }] : [],
            ),
          };
        });
      },

      setOffcuts: (value) => change((doc) => (doc.offcuts === value ? doc : { ...doc, offcuts: value })),
      setRest: (value) => change((doc) => (doc.rest === value ? doc : { ...doc, rest: value })),
      setThickness: (value) => change((doc) => (doc.thickness === value ? doc : { ...doc, thickness: value })),

      setQuantity: (partId, count) =>
        change((doc) => {
          if (!Number.isFinite(count) || !doc.partIds.includes(partId)) return doc;
          const target = Math.min(999, Math.max(0, Math.round(count)));
          const copies = doc.instances.filter((i) => i.part_id === partId);
          if (target === copies.length) return doc;
          if (target > copies.length) {
            const added = Array.from({ length: target - copies.length }, () => newCopy(partId));
            return { ...doc, instances: [...doc.instances, ...added] };
          }
          // Tray copies go first, in document order; then placed ones from the last.
          let excess = copies.length - target;
          const gone = new Set<string>();
          for (const i of [...copies.filter((c) => !c.placed), ...copies.filter((c) => c.placed).reverse()]) {
            if (excess === 0) break;
            gone.add(i.id);
            excess--;
          }
          return { ...doc, instances: doc.instances.filter((i) => !gone.has(i.id)) };
        }),

      setPlacements: (list) =>
        change((doc) => {
          const given = new Map(list.map((p) => [p.id, p.placed ?? null]));
          let named = false;
          const instances = doc.instances.map((i) => {
            if (!given.has(i.id) || i.locked) return i;
            named = true;
            return { ...i, placed: given.get(i.id)! };
          });
          return named ? { ...doc, instances } : doc;
        }),

      rotate: (ids, degrees) =>
        change((doc) =>
          editCopies(doc, ids, (i) => {
            if (!i.placed || i.locked) return i;
            const rotation = normalizeAngle(i.placed.rotation_deg + degrees);
            return rotation === i.placed.rotation_deg ? i : { ...i, placed: { ...i.placed, rotation_deg: rotation } };
          }),
        ),

      setRotation: (ids, degrees) =>
        change((doc) => {
          const rotation = normalizeAngle(degrees);
          return editCopies(doc, ids, (i) =>
            !i.placed || i.locked || i.placed.rotation_deg === rotation ? i : { ...i, placed: { ...i.placed, rotation_deg: rotation } },
          );
        }),

      mirror: (ids) =>
        change((doc) =>
          editCopies(doc, ids, (i) => {
            if (i.locked) return i;
            const placed = i.placed && {
              ...i.placed,
              mirrored: !i.placed.mirrored,
              rotation_deg: normalizeAngle(-i.placed.rotation_deg),
            };
            return { ...i, mirrored: !i.mirrored, placed };
          }),
        ),

      nudge: (ids, dx, dy) =>
        change((doc) =>
          dx === 0 && dy === 0
            ? doc
            : editCopies(doc, ids, (i) =>
                !i.placed || i.locked ? i : { ...i, placed: { ...i.placed, x_mm: i.placed.x_mm + dx, y_mm: i.placed.y_mm + dy } },
              ),
        ),

      duplicate: (ids) => {
        const made: string[] = [];
        const { parts } = get();
        change((doc) => {
          const wanted = new Set(ids);
          const spacing = presetNumber(doc.preset, 'part_spacing_mm') ?? 0;
          const copies: Instance[] = [];
          for (const i of doc.instances) {
            const part = parts[i.part_id];
            if (!wanted.has(i.id) || !part) continue;
            const placed = i.placed && {
              ...i.placed,
              x_mm: i.placed.x_mm + rotatedSize(part, i.placed.rotation_deg).w + spacing,
            };
            copies.push({ id: newId(), part_id: i.part_id, placed, locked: false, mirrored: i.mirrored });
          }
          made.push(...copies.map((c) => c.id));
          return copies.length === 0 ? doc : { ...doc, instances: [...doc.instances, ...copies] };
        });
        return made;
      },

      remove: (ids) =>
        change((doc) => {
          const gone = new Set(ids);
          const instances = doc.instances.filter((i) => !gone.has(i.id));
          return instances.length === doc.instances.length ? doc : { ...doc, instances };
        }),

      setLocked: (ids, locked) =>
        change((doc) =>
          editCopies(doc, ids, (i) => {
            const want = locked && i.placed !== null;
            return i.locked === want ? i : { ...i, locked: want };
          }),
        ),

      setStart: (partId, contourId, at) =>
        change((doc) => {
          const kept = doc.starts.filter((s) => !(s.part_id === partId && s.contour_id === contourId));
          const old = doc.starts.find((s) => s.part_id === partId && s.contour_id === contourId);
          if (!at) return kept.length === doc.starts.length ? doc : { ...doc, starts: kept };
          if (old && old.at.x === at.x && old.at.y === at.y) return doc;
          return { ...doc, starts: [...kept, { part_id: partId, contour_id: contourId, at: { x: at.x, y: at.y } }] };
        }),

      clearStarts: () => change((doc) => (doc.starts.length === 0 ? doc : { ...doc, starts: [] })),

      undo: () => {
        const s = get();
        if (s.past.length === 0) return;
        set({
          doc: s.past[s.past.length - 1],
          past: s.past.slice(0, -1),
          future: [s.doc, ...s.future],
          dirty: true,
          revision: s.revision + 1,
        });
      },

      redo: () => {
        const s = get();
        if (s.future.length === 0) return;
        set({
          doc: s.future[0],
          past: [...s.past, s.doc].slice(-undoDepth),
          future: s.future.slice(1),
          dirty: true,
          revision: s.revision + 1,
        });
      },
    };
  });

/** The page's one job store. */
export const useJobStore = createJobStore();
