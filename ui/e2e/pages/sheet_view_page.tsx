// The sheet view over the page's own stores, in strict mode, for the browser
// tests and the benchmark: the stores, the live scene and its probes on
// `window.torvaneSheetTest`, and the render counter `window.__torvaneRenders`
// (only this test build defines it). The view comes in its own chunk, as in
// the program. `?empty` opens no job; `?controls` puts
// a button, a switch and a select beside the view, which count their
// activations in `window.torvaneSheetTest.activations`.
import { StrictMode, useState } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import type { Instance, PartInfo, Point, Sheet } from '../../app/forms.ts';
import { useAppStore } from '../../app/app_store.ts';
import { machine } from '../../app/tests/boot_fixtures.ts';
import { useConflictsStore } from '../../canvas/conflicts_store.ts';
import type { SheetScene } from '../../canvas/sheet_scene.ts';
import { LazySheetView, loadSheetView } from '../../canvas/lazy_sheet_view.tsx';
import { useJobStore } from '../../job/job_store.ts';
import { useResultStore } from '../../job/result_store.ts';
import { useViewStore } from '../../job/view_store.ts';
import { part, preset } from '../../job/tests/fixtures.ts';
import { Button } from '../../controls/buttons.tsx';
import { Select, Switch } from '../../controls/choice.tsx';

declare global {
  interface Window {
    __torvaneRenders: number;
    torvaneSheetTest: ReturnType<typeof probes>;
  }
}

window.__torvaneRenders = 0;
let scene: SheetScene | null = null;
let root: Root | null = null;
const host = document.getElementById('root')!;

function onScene(s: SheetScene | null) {
  scene = s;
  if (s) s.onRender = () => window.__torvaneRenders++;
}

const activations = { button: 0, switch: 0, select: 0 };

/** Controls beside the view, each counting how often it was activated. */
function Controls() {
  const [on, setOn] = useState(false);
  const [choice, setChoice] = useState('a');
  return (
    <div style={{ position: 'fixed', top: 8, left: 8, display: 'flex', gap: 8, zIndex: 1 }}>
      <Button id="beside-button" onClick={() => activations.button++}>
        Press
      </Button>
      <Switch
        checked={on}
        onChange={(v) => {
          activations.switch++;
          setOn(v);
        }}
        label="Beside"
      />
      <Select
        id="beside-select"
        ariaLabel="Beside choice"
        value={choice}
        options={[
          { value: 'a', label: 'First' },
          { value: 'b', label: 'Second' },
        ]}
        onChange={(v) => {
          activations.select++;
          setChoice(v);
        }}
      />
    </div>
  );
}

const withControls = new URLSearchParams(location.search).has('controls');

function mount() {
  root = createRoot(host);
  root.render(
    <StrictMode>
      {withControls && <Controls />}
      <LazySheetView onScene={onScene} />
    </StrictMode>,
  );
}

/** A part whose outline has `n` vertices, wavy round its w x h box. */
function wavyPart(id: string, w: number, h: number, n: number): PartInfo {
  const outline: number[] = [];
  for (let k = 0; k < n; k++) {
    const a = (2 * Math.PI * k) / n;
    const r = 0.9 + 0.1 * Math.cos(12 * a);
    outline.push((w / 2) * r * Math.cos(a), (h / 2) * r * Math.sin(a));
  }
  return { ...part(id, w, h), outline, holes: [], hole_ids: [], hole_count: 0 };
}

const nextFrame = () => new Promise<number>((r) => requestAnimationFrame(r));
const p95 = (v: number[]) => [...v].sort((a, b) => a - b)[Math.floor(v.length * 0.95)];
const median = (v: number[]) => [...v].sort((a, b) => a - b)[Math.floor(v.length / 2)];

/**
 * A benchmark scene: `parts` parts of `minVertices` to `maxVertices`,
 * `placed` copies on the sheet (3000 x 1500 unless given) and `tray` in the
 * tray. The parts are 40 to 64 x 25 to 35 mm, or `size` times that; the
 * copies lie in rows of 50 (spread over the sheet when it was given), turned
 * by `turns` in turn (0, 90, 180 and 270 degrees unless given).
 */
interface BenchScene {
  parts: number;
  minVertices: number;
  maxVertices: number;
  placed: number;
  tray: number;
  sheet?: { w_mm: number; l_mm: number };
  size?: number;
  turns?: number[];
}

/**
 * Times one scene in ms: the load with its first render and the frame after
 * it, the scene update after one selection change (and the render that shows
 * it, which waits for the frame before it), the p95 and median frame while
 * panning and zooming continuously, the zoom-settled rebuild (and its
 * render), a selection change on the view at rest until the frame after
 * the render that shows it, and the p95 and median time from a zoom step to
 * the frame after its render for steps that come apart: wheel notches
 * (0.85 or 1 / 0.85) 90 ms apart, just past the view's shortest wait for
 * rest, and key steps (1.25, as + and - zoom) 180 ms apart. Every second copy is mirrored,
 * every seventh locked.
 */
async function bench(o: BenchScene = { parts: 50, minVertices: 200, maxVertices: 2000, placed: 2000, tray: 200 }) {
  const vertices = (k: number) => (o.parts === 1 ? o.minVertices : o.minVertices + Math.round(((o.maxVertices - o.minVertices) * k) / (o.parts - 1)));
  const size = o.size ?? 1;
  const parts = Array.from({ length: o.parts }, (_, k) => wavyPart(`p${k}`, (40 + (k % 5) * 6) * size, (25 + (k % 3) * 5) * size, vertices(k)));
  const sheet = o.sheet ?? { w_mm: 3000, l_mm: 1500 };
  const turns = o.turns ?? [0, 90, 180, 270];
  // Rows 60 x 36 mm apart from (35, 25), or spread over a sheet that was given.
  const pitch = o.sheet ? { x: sheet.w_mm / 50, y: sheet.l_mm / Math.ceil(o.placed / 50) } : { x: 60, y: 36 };
  const first = o.sheet ? { x: pitch.x / 2, y: pitch.y / 2 } : { x: 35, y: 25 };
  const instances: Instance[] = [];
  for (let k = 0; k < o.placed + o.tray; k++) {
    const at = { x_mm: first.x + pitch.x * (k % 50), y_mm: first.y + pitch.y * Math.floor(k / 50) };
    const placed = k < o.placed ? { ...at, rotation_deg: turns[k % turns.length], mirrored: false, sheet: 0 } : null;
    instances.push({ id: `c${k}`, part_id: `p${k % o.parts}`, placed, locked: k % 7 === 0, mirrored: k % 2 === 0 });
  }
  const s = scene!;
  // Settles when the scene has drawn next, in whichever frame that falls.
  const rendered = () =>
    new Promise<void>((done) => {
      const counter = s.onRender;
      s.onRender = () => {
        counter?.();
        s.onRender = counter;
        done();
      };
    });
  let drawn = rendered();
  let t = performance.now();
  window.torvaneSheetTest.seed({ sheet: { ...sheet, label: null }, parts, instances });
  const loadMs = performance.now() - t;
  await drawn;
  const firstFrameMs = performance.now() - t;
  // The second frame: a small pan, as the first move after opening the job.
  drawn = rendered();
  t = performance.now();
  s.panBy(1, 0);
  await drawn;
  const secondFrameMs = performance.now() - t;
  drawn = rendered();
  t = performance.now();
  // A copy that is there, on the sheet.
  useViewStore.getState().select([`c${Math.min(17, o.placed - 1)}`]);
  const selectUpdateMs = performance.now() - t;
  await drawn;
  const selectFrameMs = performance.now() - t;
  const frames: number[] = [];
  let last = await nextFrame();
  for (let f = 0; f < 20; f++) {
    if (f % 2 === 0) s.panBy(4, 2);
    else s.zoomAt(s.width / 2, s.height / 2, f % 4 === 1 ? 1.03 : 1 / 1.03);
    const now = await nextFrame();
    frames.push(now - last);
    last = now;
  }
  s.zoomAt(s.width / 2, s.height / 2, 1.5);
  drawn = rendered();
  t = performance.now();
  s.rebuildForZoom();
  const rebuildMs = performance.now() - t;
  await drawn;
  const rebuildFrameMs = performance.now() - t;
  // A selection change on a view at rest (the user clicks a copy while nothing moves), until the
  // animation frame after the render, so the renderer's work for it is in the figure.
  for (let f = 0; f < 5; f++) await nextFrame();
  drawn = rendered();
  t = performance.now();
  useViewStore.getState().select([`c${o.placed > 42 ? 42 : 0}`]);
  await drawn;
  await nextFrame();
  const selectAtRestFrameMs = performance.now() - t;
  const wheel = await zoomSteps(s, rendered, 0.852, 90);
  const keys = await zoomSteps(s, rendered, 1.25, 180);
  return {
    loadMs,
    firstFrameMs,
    secondFrameMs,
    selectUpdateMs,
    selectFrameMs,
    selectAtRestFrameMs,
    panZoomFrameP95Ms: p95(frames),
    panZoomFrameMedianMs: median(frames),
    rebuildMs,
    rebuildFrameMs,
    wheelStepFrameP95Ms: p95(wheel),
    wheelStepFrameMedianMs: median(wheel),
    keyStepFrameP95Ms: p95(keys),
    keyStepFrameMedianMs: median(keys),
  };
}

/**
 * Twelve zoom steps about the canvas's middle, `pace` ms apart, in by
 * `factor` six times and out again: for each, the time from the step to the
 * animation frame after the render that shows it (a whole redraw of the
 * step before, still on the GPU, holds that frame back).
 */
async function zoomSteps(s: SheetScene, rendered: () => Promise<void>, factor: number, pace: number): Promise<number[]> {
  for (let f = 0; f < 5; f++) await nextFrame();
  const out: number[] = [];
  let next = performance.now();
  for (let k = 0; k < 12; k++) {
    await new Promise((r) => setTimeout(r, Math.max(0, next - performance.now())));
    next += pace;
    const drawn = rendered();
    const t = performance.now();
    s.zoomAt(s.width / 2, s.height / 2, k < 6 ? factor : 1 / factor);
    await drawn;
    await nextFrame();
    out.push(performance.now() - t);
  }
  return out;
}

function probes() {
  const live = () => {
    if (!scene) throw new Error('no scene');
    return scene;
  };
  return {
    stores: { job: useJobStore, view: useViewStore, result: useResultStore, conflicts: useConflictsStore, app: useAppStore },
    part,
    /** A job of these parts and copies on the sheet (null: no sheet), with the preset's margin. */
    seed(o: { sheet: Sheet | null; margin?: number; parts: PartInfo[]; instances: Instance[] }) {
      const job = useJobStore.getState();
      job.newJob(preset('steel-10', 5, { edge_margin_mm: o.margin ?? 10 }), o.sheet);
      job.addParts(o.parts);
      useJobStore.setState((s) => ({ doc: { ...s.doc, instances: o.instances }, revision: s.revision + 1 }));
    },
    ready: () => scene !== null && host.querySelector('.canvas-host')?.getAttribute('data-ready') === 'true',
    state() {
      const s = live();
      return {
        camera: s.camera,
        width: s.width,
        height: s.height,
        sheet: s.sheet,
        margin: s.margin,
        marginShown: s.marginShown,
        grid: s.gridShown,
        tray: s.trayArea,
        trayShown: s.trayText.visible,
        trayLabel: s.trayText.text,
        hint: s.hintText.visible ? s.hintText.text : null,
        preview: s.previewOn,
        toolpathSteps: s.toolpath.stepCount,
        toolpathShown: s.toolpathVisible,
        views: [...s.views.values()].map((v) => ({ id: v.id, look: v.currentLook, hatch: v.hatchG.visible, badge: v.lockG.visible ? v.lockG.alpha : null })),
        fitZoom: s.fitZoom(),
      };
    },
    hit: (p: Point) => live().hitTest(p),
    /** Nothing left to draw: the camera at rest and its rest drawn. */
    idle: () => live().idle,
    /** Runs `then` right after the scene's next render, in the same task. */
    afterRender(then: () => void) {
      const s = live();
      const counter = s.onRender;
      s.onRender = () => {
        counter?.();
        s.onRender = counter;
        then();
      };
    },
    /** The copies that show their part's picture instead of the look's drawings. */
    pictured: () => [...live().views.values()].filter((v) => v.pictured).map((v) => v.id),
    /** The copies show the look's drawings from now on, never pictures (to compare the two). */
    drawingsOnly() {
      for (const art of live().arts.values()) {
        const reset = art.resetPictures.bind(art);
        art.resetPictures = () => reset(0);
      }
      if (live().placePictures()) live().invalidate();
    },
    /** The copies in the last frame drawn; the others lie off the canvas. */
    drawn: () => [...live().views.values()].filter((v) => v.shown).map((v) => v.id),
    toScreen: (p: Point) => ({ x: live().camera.x + p.x * live().camera.zoom, y: live().camera.y - p.y * live().camera.zoom }),
    rebuildNow: () => live().rebuildForZoom(),
    /** The next frame draws all of the canvas, with no rebuild. */
    redrawWhole: () => live().invalidate(),
    panBy: (dx: number, dy: number) => live().panBy(dx, dy),
    zoomAt: (x: number, y: number, f: number) => live().zoomAt(x, y, f),
    canvases: () => document.querySelectorAll('canvas').length,
    liveScenes: async () => (await loadSheetView()).liveScenes.size,
    bench,
    activations,
    mount,
    unmount() {
      root?.unmount();
      root = null;
    },
    machine,
  };
}

window.torvaneSheetTest = probes();
useAppStore.setState({ machine: machine('shop-plasma', { display_units: 'mm' }) });
if (!new URLSearchParams(location.search).has('empty')) {
  window.torvaneSheetTest.seed({
    sheet: { w_mm: 1000, l_mm: 500, label: 'Plate A' },
    parts: [part('big', 300, 200), part('small', 40, 30)],
    instances: [
      { id: 'big-1', part_id: 'big', placed: { x_mm: 300, y_mm: 250, rotation_deg: 0, mirrored: false, sheet: 0 }, locked: false, mirrored: false },
      { id: 'small-1', part_id: 'small', placed: { x_mm: 350, y_mm: 250, rotation_deg: 0, mirrored: false, sheet: 0 }, locked: true, mirrored: false },
    ],
  });
}
mount();
