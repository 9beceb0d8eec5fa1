// The part and toolpath drawings on a real renderer: the recorded plate at
// 90 degrees mirrored and locked, and a short toolpath beside it, in the dark
// palette at 2 px/mm, a hatched copy at (30, 150), with the sheet origin at (120, 360). The browser tests
// read pixels back through `window.torvaneCanvasArt.probe`; the benchmark
// loads a long toolpath through `bench`.
import { autoDetectRenderer, Container, type Renderer, type WebGLRenderer } from 'pixi.js';
import type { PartInfo, ToolpathOp } from '../../app/forms.ts';
import { pierceContour } from '../../app/forms.ts';
import { PartArt } from '../../canvas/part_art.ts';
import { PartView } from '../../canvas/part_view.ts';
import { PixiPainter } from '../../canvas/pixi_drawing.ts';
import { ToolpathLayer } from '../../canvas/toolpath_layer.ts';
import { OpTimeline } from '../../job/result_store.ts';
import { darkPalette as colors } from '../../styles/palettes.ts';
import plate from '../../../app/tests/data/forms/answers/part_info.json';

export const camera = { x: 120, y: 360, zoom: 2 };

const pt = (x: number, y: number) => ({ x, y });
export const shortPath: ToolpathOp[] = [
  { Rapid: { to: pt(200, 40) } },
  { Pierce: { at: pt(200, 40), source: { instance_id: 'c1', contour_id: 1 } } },
  { Cut: { seg: { Line: { to: pt(210, 40) } }, feed_mm_min: 2000, kind: 'LeadIn' } },
  { Cut: { seg: { Arc: { to: pt(210, 40), center: pt(230, 40), ccw: true } }, feed_mm_min: 2000, kind: 'Profile' } },
  'TorchOff',
  { Rapid: { to: pt(240, 120) } },
  { Pierce: { at: pt(240, 120), source: { instance_id: 'c1', contour_id: pierceContour.drill } } },
];

declare global {
  interface Window {
    torvaneCanvasArt: {
      ready: boolean;
      error?: string;
      colors: typeof colors;
      /** The RGB values of the canvas pixels within `r` of (x, y), CSS px. */
      probe(x: number, y: number, r?: number): [number, number, number][];
      /** Loads and plays a long toolpath, given as JSON text {ops, opSeconds}; answers the times in ms. */
      bench(json: string): Promise<Record<string, number>>;
    };
  }
}

async function start() {
  const host = document.getElementById('host')!;
  const renderer: Renderer = await autoDetectRenderer({
    preference: 'webgl',
    background: colors.steel,
    antialias: true,
    autoDensity: true,
    resolution: window.devicePixelRatio || 1,
    width: host.clientWidth,
    height: host.clientHeight,
    preserveDrawingBuffer: true,
  });
  host.appendChild(renderer.canvas);
  const stage = new Container();
  const world = new Container();
  world.position.set(camera.x, camera.y);
  world.scale.set(camera.zoom, -camera.zoom);
  stage.addChild(world);

  const art = new PartArt(plate as PartInfo, colors);
  const view = new PartView('c1', art);
  view.setPose({ x: 100, y: 100, rotationDeg: 90, mirrored: true });
  view.setLocked(true);
  world.addChild(view.container);
  // A second copy in conflict, hatched.
  const hatched = new PartView('c2', art);
  hatched.setPose({ x: 30, y: 150, rotationDeg: 0, mirrored: false });
  hatched.setHatch(true, camera.zoom);
  world.addChild(hatched.container);

  const pathLayer = new Container();
  world.addChild(pathLayer);
  let layer = new ToolpathLayer(new PixiPainter(pathLayer), colors);
  layer.setZoom(camera.zoom);
  layer.set({ ops: shortPath, stats: { pierces: 2, cut_len_mm: 136, rapid_len_mm: 300, est_time_s: 10 } });
  renderer.render(stage);

  const gl = (renderer as WebGLRenderer).gl as WebGL2RenderingContext | undefined;
  const finish = () => gl?.finish();
  const render = () => {
    renderer.render(stage);
    finish();
  };

  const reader = document.createElement('canvas');
  window.torvaneCanvasArt = {
    ready: true,
    colors,
    probe(x, y, r = 1) {
      const scale = renderer.resolution;
      reader.width = renderer.canvas.width;
      reader.height = renderer.canvas.height;
      const g = reader.getContext('2d', { willReadFrequently: true })!;
      g.drawImage(renderer.canvas, 0, 0);
      const out: [number, number, number][] = [];
      for (let dy = -r; dy <= r; dy++) {
        for (let dx = -r; dx <= r; dx++) {
          const d = g.getImageData(Math.round((x + dx) * scale), Math.round((y + dy) * scale), 1, 1).data;
          out.push([d[0], d[1], d[2]]);
        }
      }
      return out;
    },
    async bench(json) {
      const { ops, opSeconds } = JSON.parse(json) as { ops: ToolpathOp[]; opSeconds: number[] };
      view.container.visible = false;
      hatched.container.visible = false;
      layer.destroy();
      layer = new ToolpathLayer(new PixiPainter(pathLayer), colors);
      layer.setZoom(camera.zoom);
      // The part of the sheet on the canvas, as the sheet scene gives it before each frame.
      const pad = 8 / camera.zoom;
      const w = host.clientWidth;
      const h = host.clientHeight;
      layer.setView({ minX: -camera.x / camera.zoom - pad, maxX: (w - camera.x) / camera.zoom + pad, minY: (camera.y - h) / camera.zoom - pad, maxY: camera.y / camera.zoom + pad });
      let t = performance.now();
      layer.set({ ops, stats: { pierces: 0, cut_len_mm: 0, rapid_len_mm: 0, est_time_s: 0 } });
      const setMs = performance.now() - t;
      t = performance.now();
      render();
      const firstRenderMs = performance.now() - t;
      // Playback at 100 times the machine's speed, one spot per animation frame:
      // setSpot alone, the page's own work (setSpot and the render call) and the whole frame
      // (until the next animation frame, so the GL work is in it).
      const timeline = new OpTimeline(opSeconds, ops.length);
      const work: number[] = [];
      const spots: number[] = [];
      const frames: number[] = [];
      for (let f = 1; f <= 60; f++) {
        const spot = timeline.at((f * 100) / 60);
        t = performance.now();
        layer.setSpot(spot);
        spots.push(performance.now() - t);
        render();
        work.push(performance.now() - t);
        await new Promise((r) => requestAnimationFrame(r));
        frames.push(performance.now() - t);
      }
      const p95 = (v: number[]) => [...v].sort((a, b) => a - b)[Math.floor(v.length * 0.95)];
      t = performance.now();
      layer.setZoom(camera.zoom * 1.25);
      const rebuildMs = performance.now() - t;
      t = performance.now();
      render();
      const rebuildRenderMs = performance.now() - t;
      return {
        steps: ops.length,
        setMs,
        firstRenderMs,
        setSpotP95Ms: p95(spots),
        spotWorkP95Ms: p95(work),
        spotFrameP95Ms: p95(frames),
        rebuildMs,
        rebuildRenderMs,
      };
    },
  };
}

start().catch((e: unknown) => {
  window.torvaneCanvasArt = { ready: false, error: String(e) } as Window['torvaneCanvasArt'];
});
