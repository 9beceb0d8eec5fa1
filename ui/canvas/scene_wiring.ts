// The sheet scene kept in step with the stores: the job (sheet, parts,
// copies), the machine, the view (selection, hover, sheet index, tab, drag,
// camera requests), the result's toolpath and playback, the layout findings
// and the theme. `wireScene` runs the scene update once and answers the way
// to unwire it all.
import { machineProcess, machineUnits } from '../app/forms';
import { stockSizesOf, useAppStore } from '../app/app_store';
import { useJobStore } from '../job/job_store';
import { shownSheetResult, timelineOf, useResultStore } from '../job/result_store';
import { useViewStore } from '../job/view_store';
import { paletteFor } from '../styles/palettes';
import { theme } from '../styles/theme';
import { conflictSet, useConflictsStore } from './conflicts_store';
import { hintOf, shownCopies, shownSheet, trayLayout, unplacedOf } from './geometry/scene_geometry';
import type { SheetScene } from './sheet_scene';

/** The copies being dragged, from the view store's drag record. */
function draggedIds(): ReadonlySet<string> | null {
  const ids = useViewStore.getState().drag?.ids;
  return Array.isArray(ids) ? new Set(ids as string[]) : null;
}

export function hatchedIds(): Set<string> {
  return conflictSet(useConflictsStore.getState(), draggedIds());
}

/** Builds the scene from the stores as they are now. */
export function updateScene(scene: SheetScene): void {
  const job = useJobStore.getState();
  const view = useViewStore.getState();
  const machine = useAppStore.getState().machine;
  const doc = job.doc;
  const sheet = shownSheet(doc.sheet, stockSizesOf(machine), view.sheet);
  const bed = machine ? machine.bed_mm : null;
  scene.setSheet(sheet, doc.preset?.edge_margin_mm ?? 0, bed, machineUnits(machine));
  scene.syncParts(job.parts);
  // The tray is laid out over the job's own sheet even on later sheets.
  const tray = trayLayout(
    unplacedOf(doc).map((i) => ({ id: i.id, part: job.parts[i.part_id] })),
    shownSheet(doc.sheet, stockSizesOf(machine), 0),
    bed && bed.x > 0 && bed.y > 0 ? bed.x : 0,
  );
  scene.setTray(tray.area, unplacedOf(doc).length);
  scene.syncInstances(shownCopies(doc, job.parts, view, hatchedIds(), tray.slots));
  scene.setEmptyHint(hintOf(doc));
}

function shownResultSheet() {
  return shownSheetResult(useResultStore.getState().result, useViewStore.getState().sheet);
}

function feedToolpath(scene: SheetScene): void {
  const sheet = shownResultSheet();
  scene.setToolpath(sheet?.toolpath ?? null, sheet?.bevel_traces ?? []);
  feedSpot(scene);
}

function feedSpot(scene: SheetScene): void {
  scene.setSpot(timelineOf(shownResultSheet()).at(useResultStore.getState().time));
}

export function wireScene(scene: SheetScene): () => void {
  const t = theme();
  scene.onCamera = () => useViewStore.getState().setZoomPercent(Math.round((scene.camera.zoom / scene.fitZoom()) * 100));
  scene.setColors(paletteFor(t.currentIsDark()));
  scene.setProcess(machineProcess(useAppStore.getState().machine));
  scene.setPreview(useViewStore.getState().tab === 'preview');
  updateScene(scene);
  scene.fitAll();
  feedToolpath(scene);

  const stops = [
    useJobStore.subscribe((s, b) => {
      if (s.doc !== b.doc || s.parts !== b.parts) updateScene(scene);
    }),
    useAppStore.subscribe((s, b) => {
      if (s.machine === b.machine) return;
      scene.setProcess(machineProcess(s.machine));
      updateScene(scene);
    }),
    useViewStore.subscribe((s, b) => {
      if (s.tab !== b.tab) scene.setPreview(s.tab === 'preview');
      if (s.selection !== b.selection || s.hover !== b.hover || s.sheet !== b.sheet || s.tab !== b.tab) updateScene(scene);
      if (s.sheet !== b.sheet) feedToolpath(scene);
      if (s.drag === null && b.drag !== null) scene.setHatches(hatchedIds());
      if (s.camera !== b.camera) scene.cam.handle(s.camera);
    }),
    useConflictsStore.subscribe(() => scene.setHatches(hatchedIds())),
    useResultStore.subscribe((s, b) => {
      if (s.result !== b.result) feedToolpath(scene);
      else if (s.time !== b.time) feedSpot(scene);
    }),
    t.watchDark((dark) => scene.setColors(paletteFor(dark))),
  ];
  return () => {
    for (const stop of stops) stop();
    scene.onCamera = () => {};
  };
}
