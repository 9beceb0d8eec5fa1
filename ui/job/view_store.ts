// What the workspace shows: the tab, the sheet, the selection and hover, the
// pointer, the zoom, the part menu and the requests to the sheet view's
// camera. Camera requests carry tokens from one page-wide counter, so two
// equal requests in a row are still two requests.
import { create } from 'zustand';
import type { Point } from '../app/forms';

export type Tab = 'prepare' | 'preview';

export type CameraRequest =
  | { kind: 'fit-sheet'; token: number }
  | { kind: 'fit-all'; token: number }
  | { kind: 'focus'; at: Point; token: number }
  | { kind: 'zoom'; factor: number; token: number };

/** A drag in progress; its fields belong to the canvas controller. */
export type DragRecord = Readonly<Record<string, unknown>>;

export interface PartMenu {
  /** Where the menu opens, in page pixels. */
  x: number;
  y: number;
  ids: string[];
}

export type SelectMode = 'replace' | 'add' | 'toggle';

export interface ViewState {
  tab: Tab;
  sheet: number;
  selection: string[];
  hover: string | null;
  drag: DragRecord | null;
  cursor: Point | null;
  zoomPercent: number;
  fileDragOver: boolean;
  camera: CameraRequest | null;
  partMenu: PartMenu | null;
}

export interface ViewActions {
  setTab(tab: Tab): void;
  setSheet(n: number): void;
  select(ids: readonly string[], mode?: SelectMode): void;
  clearSelection(): void;
  setHover(id: string | null): void;
  setDrag(drag: DragRecord | null): void;
  setCursor(at: Point | null): void;
  setZoomPercent(percent: number): void;
  setFileDragOver(on: boolean): void;
  setPartMenu(menu: PartMenu | null): void;
  fitSheet(): void;
  fitAll(): void;
  focus(at: Point): void;
  zoomBy(factor: number): void;
  keepSelection(ids: ReadonlySet<string>): void;
}

export type ViewStore = ViewState & ViewActions;

let lastToken = 0;
/** The next camera token of the page. */
export const nextCameraToken = () => ++lastToken;

export const initialViewState = (): ViewState => ({
  tab: 'prepare',
  sheet: 0,
  selection: [],
  hover: null,
  drag: null,
  cursor: null,
  zoomPercent: 100,
  fileDragOver: false,
  camera: null,
  partMenu: null,
});

export const createViewStore = () =>
  create<ViewStore>()((set, get) => ({
    ...initialViewState(),
    setTab: (tab) => set({ tab, partMenu: null }),
    setSheet: (n) => set({ sheet: Math.max(0, Math.floor(n)) }),
    select(ids, mode = 'replace') {
      if (mode === 'replace') return set({ selection: [...new Set(ids)] });
      const now = new Set(get().selection);
      for (const id of ids) {
        if (mode === 'add') now.add(id);
        else if (now.has(id)) now.delete(id);
        else now.add(id);
      }
      set({ selection: [...now] });
    },
    clearSelection: () => set({ selection: [], partMenu: null }),
    setHover: (hover) => set({ hover }),
    setDrag: (drag) => set({ drag }),
    setCursor: (cursor) => set({ cursor }),
    setZoomPercent: (zoomPercent) => set({ zoomPercent }),
    setFileDragOver: (fileDragOver) => set({ fileDragOver }),
    setPartMenu: (partMenu) => set({ partMenu }),
    fitSheet: () => set({ camera: { kind: 'fit-sheet', token: nextCameraToken() } }),
    fitAll: () => set({ camera: { kind: 'fit-all', token: nextCameraToken() } }),
    focus: (at) => set({ camera: { kind: 'focus', at, token: nextCameraToken() } }),
    zoomBy: (factor) => set({ camera: { kind: 'zoom', factor, token: nextCameraToken() } }),
    keepSelection(ids) {
      const s = get();
      const selection = s.selection.filter((id) => ids.has(id));
      const hover = s.hover !== null && !ids.has(s.hover) ? null : s.hover;
      if (selection.length === s.selection.length && hover === s.hover) return;
      set({ selection, hover, partMenu: selection.length === 0 ? null : s.partMenu });
    },
  }));

export const useViewStore = createViewStore();
