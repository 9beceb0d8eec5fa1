// The sheet view's scene: the machine bed, the sheet with its earlier cuts,
// grid and margin, the copies of the parts, the tray of unplaced copies and,
// in preview, the toolpath with the torch, drawn by pixi.js on WebGL and only
// when something changed: a change of a few copies or of the playback redraws
// only the canvas round them, the rest of the picture staying as it was; while
// only the camera moves, a frame shows the world as last drawn, moved and
// scaled, and draws only the strips it leaves bare (keeping what it shows as
// the picture the next frame moves, once the strips grow), and the camera
// coming to rest, judged by the pace of the input that moves it, draws all
// of it again (in a scene of many copies a band a frame, so that input that
// comes meanwhile is not held back). It owns no document data: the wiring
// (canvas/scene_wiring.ts) feeds it from the stores, and the canvas
// controller asks it what lies under the pointer.
import 'pixi.js/unsafe-eval';
import { autoDetectRenderer, Container, Graphics, Text, type Renderer, type WebGLRenderer } from 'pixi.js';
import type { PartInfo, Point, Process, Sheet, Toolpath } from '../app/forms';
import type { Pose } from '../job/job_doc';
import type { CanvasPalette } from '../styles/palettes';
import { partToSheet, sheetToScreen, SheetCamera, type Box, type Camera } from './camera';
import { atlasSide, onPixelGrid } from './geometry/part_geometry';
import { bareRects, copyReach, pictureInner, rectsShare, redrawRects, restBands, restDelay, retakenCamera, screenBox, stripsTogether, type PixelRect } from './geometry/redraw_areas';
import { boxesOverlap, gridLevels, marginDashes, smallestHit, startHandles, trayLabel, type ShownCopy, type StartHandle } from './geometry/scene_geometry';
import type { Extent, Spot } from './geometry/toolpath_geometry';
import { lookPasses, PartArt } from './part_art';
import { PartView, type CopyLayers } from './part_view';
import { PictureAtlas } from './picture_atlas';
import { hairline, pathOf, PixiPainter } from './pixi_drawing';
import { ToolpathLayer } from './toolpath_layer';
import { WorldSnapshot } from './world_snapshot';

export const rebuildDelayMs = 70;
export const rebuildLogZoom = 0.18;
/**
 * A moving camera shows the world's snapshot while its zoom stays within this
 * of the snapshot's (natural logarithm; a step of + or - is 0.22, of the toolbar 0.34)...
 */
export const snapshotLogZoom = 0.7;
/** ...and the strips it leaves bare cover at most this share of the canvas; else the frame draws the world in full. */
export const snapshotBareShare = 0.6;
/**
 * A moving frame whose bare strips cover more than this share of the canvas,
 * or that showed the snapshot scaled by more than `retakeLogZoom` (natural
 * logarithm), copies the world it shows back into the snapshot: a zoom or
 * pan that goes on then draws only the strips its last steps uncovered, and
 * never meets the limits above however far it goes. A pan's first steps
 * leave thin strips, cheaper to draw again than the copy of the canvas,
 * where that copy is slow; where it is quick (see `WorldSnapshot.quickCopy`)
 * a pan by whole pixels copies at every frame that drew strips, which keeps
 * each frame's strips to the step it made: strips left to grow over a long
 * toolpath cost a software renderer several frames each.
 */
export const retakeBareShare = 0.1;
export const retakeLogZoom = 0.25;
/**
 * The snapshot is kept only while at least this many copies are drawn, or
 * the preview shows a toolpath of at least `snapshotMinSteps` steps (on a
 * software renderer a few hundred parts' toolpath costs a whole frame many
 * times what their copies do): a lighter scene is drawn itself, and its
 * camera frames skip the copy of the canvas into the snapshot.
 */
export const snapshotMinCopies = 400;
export const snapshotMinSteps = 2000;
/**
 * ...or the copies drawn as look drawings (not pictures) hold at least this
 * many points between them: zoomed in on a sheet of many copies, a few
 * hundred large copies drawn point by point cost a software renderer a frame
 * several times the snapshot's, though fewer than `snapshotMinCopies` show.
 */
export const snapshotMinPoints = 8_000;
/**
 * The camera's rest in a scene that keeps the snapshot is drawn in this
 * many bands, one an animation frame: drawn at once, a rest of two thousand
 * copies on a software renderer held the next input's frame back by several
 * frames. Input that comes before the last band drops the rest of them.
 */
export const restBandCount = 4;
const fontFamily = ['-apple-system', 'BlinkMacSystemFont', 'Segoe UI Variable Text', 'Segoe UI', 'system-ui', 'sans-serif'];

export interface Handle {
  at: Point;
  active: boolean;
}

/**
 * The renderer's batches sample as many textures as the GPU has units, each
 * pixel picking its own through a chain of branches; a software renderer
 * runs every branch for every pixel, which doubled what the sheet's fills and
 * the copies' pictures cost. The scene's batches use one texture at a time
 * (the pictures' atlas, or the plain one of the fills), so its shaders are
 * made for one, before the first batch and again after a lost context.
 */
function batchOneTexture(renderer: Renderer): void {
  const r = renderer as Partial<WebGLRenderer>;
  if (!r.gl || !r.limits || !r.renderPipes || !r.runners) return;
  const { limits, renderPipes } = r;
  const cap = () => {
    limits.maxBatchableTextures = 1;
    renderPipes.graphics.contextChange();
  };
  cap();
  // Run after the renderer's own systems, which set the limit afresh on a new context.
  r.runners.contextChange.add({ contextChange: cap });
}

/** A mark of the overlay drawn over the world: its screen box and its look. */
interface OverlayMark {
  box: Box;
  look: number;
}

const sameMark = (a: OverlayMark | null, b: OverlayMark | null) =>
  a === b || (a !== null && b !== null && a.look === b.look && a.box.minX === b.box.minX && a.box.minY === b.box.minY && a.box.maxX === b.box.maxX && a.box.maxY === b.box.maxY);

const dpr = () => (typeof window !== 'undefined' && window.devicePixelRatio) || 1;
const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));

export class SheetScene {
  readonly cam: SheetCamera;
  width = 1;
  height = 1;
  sheet: Sheet | null = null;
  margin = 0;
  bed: Point | null = null;
  units: 'in' | 'mm' = 'in';
  trayArea: Box | null = null;
  trayCount = 0;
  previewOn = false;
  colors: Readonly<CanvasPalette>;
  readonly arts = new Map<string, PartArt>();
  readonly views = new Map<string, PartView>();
  readonly toolpath: ToolpathLayer;
  starts: StartHandle[] = [];
  handle: Handle | null = null;
  builtZoom = 0;
  hint: string | null = null;
  /** Renders so far; `onRender` is told of each (the test pages count them). */
  renders = 0;
  onRender: (() => void) | null = null;
  onCamera: (c: Camera) => void = () => {};
  private frame = 0;
  private zoomTimer: ReturnType<typeof setTimeout> | null = null;
  private readonly observer: ResizeObserver | null;
  private marquee: [Point, Point] | null = null;
  private steps = 0;
  private destroyed = false;
  /** The next frame redraws the whole canvas; else only round `changedBoxes` (screen px). */
  private wholeFrame = true;
  private changedBoxes: Box[] = [];
  /** Since the last frame: the camera moved; something other than the camera changed. */
  private cameraMoved = false;
  private contentChanged = true;
  /** The last frame drew the world itself, not its snapshot: the canvas holds the exact picture. */
  private drawnLive = false;
  /** The next frame is the one of the camera coming to rest. */
  private restFrame = false;
  /** The bands of a rest still to draw, the next first (device px); null when no rest is being drawn. */
  private restLeft: PixelRect[] | null = null;
  /** A zoom-dependent rebuild made while the camera still moved waits for its rest to be drawn. */
  private rebuiltUndrawn = false;
  /** When the camera last changed (ms, performance.now), for the pace of the input that moves it. */
  private cameraChangedAt = -Infinity;
  private readonly snapshot: WorldSnapshot;
  /** The copies on the canvas in the last frame, and the points of those drawn as look drawings. */
  private shownCount = 0;
  private shownPoints = 0;
  /** Where the start handle and the torch were drawn last (screen px) and how they looked, to redraw there when they change. */
  private drawnHandle: OverlayMark | null = null;
  private drawnTorch: OverlayMark | null = null;
  /** A part of the canvas was copied into the snapshot once on this context (see `warmCopy`). */
  private copyWarm = false;

  readonly stage = new Container();
  readonly world = new Container();
  readonly overlay = new Container();
  private readonly bedG = new Graphics();
  private readonly trayG = new Graphics();
  private readonly sheetG = new Graphics();
  private readonly gridG = new Graphics();
  private readonly marginG = new Graphics();
  readonly partsLayer = new Container();
  /** The copies' drawings by pass (see PartArt), shared by all copies. */
  private readonly copyLayers: CopyLayers = {
    passes: lookPasses.map(() => new Container()),
    hatch: new Container(),
    badge: new Container(),
    snap: (p) => onPixelGrid(this.camera, this.renderer.resolution, p),
  };
  /** The camera the pictures were drawn and placed for: a settled camera that differs draws or places them again. */
  private pictureCamera: Camera | null = null;
  private settleTimer: ReturnType<typeof setTimeout> | null = null;
  private readonly pictures: PictureAtlas;
  private readonly toolpathLayer = new Container();
  private readonly originG = new Graphics();
  readonly originLabel: Text;
  readonly trayText: Text;
  readonly hintText: Text;
  private readonly marqueeG = new Graphics();
  private readonly handleG = new Graphics();
  private readonly torchG = new Graphics();

  /** Starts a renderer in the host; null when `cancelled()` turned true meanwhile. Throws when no renderer starts. */
  static async create(host: HTMLElement, colors: Readonly<CanvasPalette>, cancelled: () => boolean): Promise<SheetScene | null> {
    const renderer = await autoDetectRenderer({
      // WebGL first; never the 2D canvas, which lacks what the drawings need.
      preference: ['webgl', 'webgpu'],
      background: colors.steel,
      antialias: true,
      autoDensity: true,
      resolution: dpr(),
      width: Math.max(1, host.clientWidth),
      height: Math.max(1, host.clientHeight),
      // A frame redraws only where something changed and keeps the rest of the picture.
      preserveDrawingBuffer: true,
    });
    if (cancelled()) {
      renderer.destroy({ removeView: true });
      return null;
    }
    batchOneTexture(renderer);
    renderer.canvas.classList.add('canvas-surface');
    host.appendChild(renderer.canvas);
    const scene = new SheetScene(renderer, host, colors);
    scene.resize();
    return scene;
  }

  private constructor(
    readonly renderer: Renderer,
    private readonly host: HTMLElement | null,
    colors: Readonly<CanvasPalette>,
  ) {
    this.colors = colors;
    this.pictures = new PictureAtlas(renderer);
    this.snapshot = new WorldSnapshot(renderer);
    this.cam = new SheetCamera((c) => this.applyCamera(c));
    const label = (size: number, fill: number) =>
      new Text({ text: '', style: { fontFamily, fontWeight: '500', fontSize: size, fill }, resolution: dpr() });
    this.originLabel = label(11, colors.accentText);
    this.originLabel.text = 'Origin (X0 Y0)';
    this.trayText = label(12, colors.label);
    this.hintText = label(15, colors.hint);
    this.hintText.anchor.set(0.5);
    // The copies move with the camera on the GPU: a pan or a zoom changes the
    // layer's transform alone, and its batches stay as they were built.
    this.partsLayer.isRenderGroup = true;
    this.partsLayer.addChild(...this.copyLayers.passes, this.copyLayers.hatch, this.copyLayers.badge);
    this.world.addChild(this.bedG, this.trayG, this.sheetG, this.gridG, this.marginG, this.partsLayer, this.toolpathLayer);
    this.overlay.addChild(this.originG, this.originLabel, this.trayText, this.hintText, this.marqueeG, this.handleG, this.torchG);
    // The overlay is drawn after the world, by itself: the world's snapshot is taken between the two.
    this.stage.addChild(this.world);
    this.toolpath = new ToolpathLayer(new PixiPainter(this.toolpathLayer), colors);
    this.toolpathLayer.visible = false;
    this.world.scale.set(1, -1);
    // A restored context starts with an empty drawing buffer: the next frame draws all of it.
    renderer.canvas.addEventListener?.('webglcontextrestored', () => {
      this.snapshot.reset();
      this.copyWarm = false;
      this.placePictures();
      this.invalidate();
    });
    this.observer = host && typeof ResizeObserver !== 'undefined' ? new ResizeObserver(() => this.resize()) : null;
    if (host) this.observer?.observe(host);
  }

  get canvas(): HTMLCanvasElement {
    return this.renderer.canvas;
  }

  get toolpathVisible(): boolean {
    return this.toolpathLayer.visible;
  }

  get camera(): Camera {
    return this.cam.camera;
  }

  /** Nothing is left to draw: no frame asked for, the camera at rest and its rest drawn in full (the browser checks wait for it). */
  get idle(): boolean {
    return this.frame === 0 && this.settleTimer === null && this.zoomTimer === null && this.restLeft === null;
  }

  // ---- drawing on demand ----

  /** Asks for a frame that redraws the whole canvas. */
  invalidate(): void {
    this.wholeFrame = true;
    this.contentChanged = true;
    this.requestFrame();
  }

  /** Asks for a frame that redraws these screen boxes (CSS px); the rest of the picture stays. */
  private invalidateBoxes(boxes: readonly Box[]): void {
    if (!this.wholeFrame) this.changedBoxes.push(...boxes);
    this.contentChanged = true;
    this.requestFrame();
  }

  private requestFrame(): void {
    if (this.frame || this.destroyed) return;
    this.frame = requestAnimationFrame(() => {
      this.frame = 0;
      const moved = this.cameraMoved;
      const changed = this.contentChanged;
      this.cameraMoved = false;
      this.contentChanged = false;
      // Any input or change before a rest's last band drops the bands left; the frame draws it as usual.
      const bandsLeft = this.restLeft;
      this.restLeft = null;
      // A zoom still under way keeps the pictures within the rebuild's step of its scale; while its
      // frames move the snapshot, they wait for the rest (the strips show them a little scaled).
      const drawn = this.pictureCamera?.zoom;
      const snapshotFrame = moved && !changed && this.settleTimer !== null && this.snapshotPays() && this.snapshot.camera !== null;
      if (!drawn || (!snapshotFrame && Math.abs(Math.log(this.camera.zoom / drawn)) > rebuildLogZoom)) this.placePictures();
      // Copies that came in new turns or parts since (an arrange, an added part) and found the atlas
      // full are packed afresh into a larger one; a full atlas of the largest size stays as it is.
      else if (this.pictures.takeRefused() && atlasSide(this.pictureDemand().area) > this.pictures.size) this.placePictures();
      this.cull();
      this.layoutOverlay();
      this.pictures.flush();
      // While the camera moves (its settle timer runs) and nothing else changed, the snapshot may do.
      if (moved && !changed && this.settleTimer !== null && this.drawMoving()) {
        // Drawn from the snapshot.
      } else if (!moved && !changed && (bandsLeft !== null || (this.restFrame && this.spreadsRest())) && this.drawRestBand(bandsLeft)) {
        // One band of the rest drawn.
      } else {
        // A moved camera, or a canvas that shows the snapshot, is drawn again in full.
        if (moved || !this.drawnLive) this.wholeFrame = true;
        // Only a frame of the camera (one that moved it, or brought it to rest) takes the snapshot:
        // the copy costs a pass over the canvas, which other changes (a playback step) need not pay.
        // A long toolpath costs a whole frame many times that pass: its frames take the snapshot, so
        // that the first move after Generate moves the picture instead of drawing it all again.
        this.draw(moved || this.restFrame || bandsLeft !== null || this.longToolpath());
      }
      this.restFrame = false;
      this.renders++;
      this.onRender?.();
    });
  }

  /** A copy's screen box as drawn, with room for its edges' smoothing. */
  private copyBox(v: PartView): Box {
    return screenBox(this.camera, copyReach(v.art.part, v.pose), 3);
  }

  /**
   * Renders the frame: the whole canvas, or on WebGL only the device-pixel
   * rectangles round what changed, each cleared and drawn again with the
   * copies and toolpath chunks that reach into it (in their usual order, so
   * the pixels come out as a whole render gives them); the canvas keeps its
   * drawing buffer, so the rest of the picture stays.
   */
  private draw(takeSnapshot: boolean): void {
    const gl = (this.renderer as Partial<WebGLRenderer>).gl;
    const rects = this.wholeFrame || !gl ? null : redrawRects(this.changedBoxes, this.width, this.height, this.renderer.resolution);
    this.wholeFrame = false;
    this.changedBoxes = [];
    this.drawnLive = true;
    if (rects === null || !gl) {
      for (const v of this.views.values()) v.renderable = true;
      this.renderer.render(this.stage);
      if (gl && takeSnapshot && this.snapshotPays()) {
        this.snapshot.take(this.camera);
        this.warmCopy();
      } else {
        this.snapshot.drop();
      }
      this.renderer.render({ container: this.overlay, clear: false });
      // This frame drew all of the toolpath as it is now: a rebuild's changes are drawn.
      this.toolpath.takeChanges();
      return;
    }
    if (rects.length === 0) return;
    this.drawRects(gl, rects, 'snapshot');
  }

  /**
   * Copies one pixel of the canvas into the snapshot just taken, which
   * leaves it as it was: the first copy of a part of the canvas (a redrawn
   * rectangle, a band of a rest) had a software renderer build its routine
   * for it, most of a frame's work, in the first frame of a pan after
   * Generate. Once a context, after its first snapshot.
   */
  private warmCopy(): void {
    if (this.copyWarm) return;
    this.copyWarm = true;
    this.snapshot.take(null, [{ x0: 0, y0: 0, x1: 1, y1: 1 }]);
  }

  /**
   * Whether the camera's rest is drawn in bands over several frames: on
   * WebGL, with many copies on the canvas. A long toolpath in preview is
   * drawn at rest in one frame, as its marks are sorted into a band's area
   * afresh for each band.
   */
  private spreadsRest(): boolean {
    return (this.renderer as Partial<WebGLRenderer>).gl !== undefined && !this.previewOn && this.heavyCopies();
  }

  /**
   * Draws the next band of the camera's rest (the first: `left` null),
   * copying it into the snapshot's next picture, and asks for a frame for
   * the band after it; the last band makes that picture the snapshot. The
   * overlay's marks that moved (the start handle, the torch) are drawn
   * again with it. False, with nothing drawn, when they cover too much.
   */
  private drawRestBand(left: PixelRect[] | null): boolean {
    const gl = (this.renderer as WebGLRenderer).gl;
    const marks = redrawRects(this.changedBoxes, this.width, this.height, this.renderer.resolution);
    if (marks === null) return false;
    if (left === null) {
      left = restBands(this.width, this.height, this.renderer.resolution, restBandCount);
      this.snapshot.beginNext(this.camera);
    }
    const [band, ...after] = left;
    this.wholeFrame = false;
    this.changedBoxes = [];
    this.drawRects(gl, [band, ...marks], 'next');
    if (after.length > 0) {
      // The canvas shows the rest in part: a change now draws it all, a move shows the snapshot.
      this.drawnLive = false;
      this.restLeft = after;
      this.requestFrame();
      return true;
    }
    this.snapshot.commitNext();
    this.drawnLive = true;
    this.toolpath.takeChanges();
    return true;
  }

  /**
   * A frame while only the camera moves: the world's snapshot moved and
   * scaled by the camera, the world drawn in the strips it leaves bare, and
   * the overlay. False (nothing drawn) when there is no snapshot, or it was
   * taken at a zoom too far off or leaves too much bare.
   */
  private drawMoving(): boolean {
    const gl = (this.renderer as Partial<WebGLRenderer>).gl;
    if (!gl || !this.snapshotPays()) return false;
    const from = this.snapshot.camera;
    const shown = this.snapshot.place(this.camera);
    if (!from || !shown || Math.abs(Math.log(shown.scale)) > snapshotLogZoom) return false;
    const res = this.renderer.resolution;
    // Two pixels into the picture: its smoothed edge is drawn over.
    const bare = bareRects(shown.box, this.width, this.height, res, 2);
    const bareShare = rectsShare(bare, this.width, this.height, res);
    if (bareShare > snapshotBareShare) return false;
    // The picture replaces every pixel it covers, and the strips clear and draw the rest; or the strips
    // are drawn in one render over the rectangle round them, and the picture over all but the strips.
    // Either way a failed picture leaves the frame to the whole redraw.
    const together = stripsTogether(bare, this.width, this.height, res);
    if (together) {
      this.drawRects(gl, bare, 'none', true);
      if (!this.snapshot.draw(pictureInner(shown.box, this.width, this.height, res, 2))) return false;
    } else if (!this.snapshot.draw()) {
      return false;
    }
    this.wholeFrame = false;
    this.changedBoxes = [];
    this.drawnLive = false;
    if (!together && bare.length > 0) this.drawRects(gl, bare, 'none');
    const panned = shown.scale === 1 && bare.length > 0 && this.snapshot.quickCopy;
    if (panned || bareShare > retakeBareShare || Math.abs(Math.log(shown.scale)) > retakeLogZoom) {
      const kept = retakenCamera(from, this.camera, res);
      if (kept) this.snapshot.take(kept);
    }
    this.renderer.render({ container: this.overlay, clear: false });
    return true;
  }

  /**
   * Clears and draws the world in each device-pixel rectangle, with the
   * copies and the toolpath marks that reach into it. `into`: where the
   * rectangle goes once drawn, before its overlay is drawn over it (the
   * snapshot, the next picture of a rest drawn in bands); 'none': the
   * strips round the moved snapshot, which get no overlay of their own.
   * `together`: all of them in one render, over the rectangle round them.
   */
  private drawRects(gl: WebGL2RenderingContext | WebGLRenderingContext, rects: readonly PixelRect[], into: 'snapshot' | 'next' | 'none', together = false): void {
    const res = this.renderer.resolution;
    const pad = 8 / this.camera.zoom;
    const height = this.renderer.canvas.height;
    const areaOf = (r: PixelRect, by = pad): Extent => {
      const a = this.toWorld(r.x0 / res, r.y1 / res);
      const b = this.toWorld(r.x1 / res, r.y0 / res);
      return { minX: a.x - by, minY: a.y - by, maxX: b.x + by, maxY: b.y + by };
    };
    const passes = together ? [{ r: rects.reduce((p, q) => ({ x0: Math.min(p.x0, q.x0), y0: Math.min(p.y0, q.y0), x1: Math.max(p.x1, q.x1), y1: Math.max(p.y1, q.y1) })), reach: rects }] : rects.map((r) => ({ r, reach: [r] }));
    gl.enable(gl.SCISSOR_TEST);
    try {
      for (const { r, reach } of passes) {
        gl.scissor(r.x0, height - r.y1, r.x1 - r.x0, r.y1 - r.y0);
        const area = areaOf(r);
        const areas = reach.map((q) => areaOf(q));
        // Copies sorted out rectangle by rectangle: a strip down the canvas's side that drew every copy,
        // cut by its scissor, cost a software renderer twice what it costs with the copies that reach in.
        for (const v of this.views.values()) {
          const box = copyReach(v.art.part, v.pose);
          v.renderable = v.shown && areas.some((a) => boxesOverlap(box, a));
        }
        // Only the toolpath's marks that reach the area (each by its own reach), or failing that the chunks that do.
        if (this.previewOn && !this.toolpath.patch(areaOf(r, 0), 1 / this.camera.zoom)) this.toolpath.setView(area);
        this.renderer.render(this.stage);
        if (into === 'none') continue;
        if (into === 'snapshot') this.snapshot.take(null, [r]);
        else this.snapshot.takeNext([r]);
        this.renderer.render({ container: this.overlay, clear: false });
      }
    } finally {
      gl.disable(gl.SCISSOR_TEST);
      this.toolpath.endPatch();
    }
  }

  private snapshotPays(): boolean {
    return this.heavyCopies() || this.longToolpath();
  }

  /** Whether the copies on the canvas cost a software renderer several frames' time to draw (see `snapshotMinPoints`). */
  private heavyCopies(): boolean {
    return this.shownCount >= snapshotMinCopies || this.shownPoints >= snapshotMinPoints;
  }

  private longToolpath(): boolean {
    return this.previewOn && this.toolpath.stepCount >= snapshotMinSteps;
  }

  resize(): void {
    if (!this.host) return;
    const w = Math.max(1, this.host.clientWidth);
    const h = Math.max(1, this.host.clientHeight);
    if (w === this.width && h === this.height) {
      this.invalidate();
      return;
    }
    this.width = w;
    this.height = h;
    this.renderer.resize(w, h);
    this.cam.resize(w, h);
    this.invalidate();
  }

  private applyCamera(c: Camera): void {
    this.world.position.set(c.x, c.y);
    this.world.scale.set(c.zoom, -c.zoom);
    this.onCamera(c);
    const now = performance.now();
    const pace = now - this.cameraChangedAt;
    this.cameraChangedAt = now;
    if (this.settleTimer) clearTimeout(this.settleTimer);
    this.settleTimer = setTimeout(() => this.settle(), restDelay(pace));
    if (this.builtZoom === 0 || Math.abs(Math.log(c.zoom / this.builtZoom)) > rebuildLogZoom) {
      if (this.zoomTimer) clearTimeout(this.zoomTimer);
      this.zoomTimer = setTimeout(() => this.zoomSettled(), rebuildDelayMs);
    }
    this.cameraMoved = true;
    this.requestFrame();
  }

  /**
   * The camera came to rest: pictures drawn for another zoom or placed for
   * another pixel grid are drawn and placed for this one. A camera change
   * not drawn yet (a renderer slower than the delay) is no rest: the wait
   * starts again.
   */
  private settle(): void {
    this.settleTimer = null;
    if (this.destroyed) return;
    if (this.cameraMoved && this.frame) {
      this.settleTimer = setTimeout(() => this.settle(), rebuildDelayMs);
      return;
    }
    // At rest the world is drawn itself, never from its snapshot, with what a rebuild changed meanwhile.
    const rebuilt = this.rebuiltUndrawn;
    this.rebuiltUndrawn = false;
    if (!this.drawnLive || rebuilt) this.drawRest();
    const was = this.pictureCamera;
    const c = this.camera;
    const res = this.renderer.resolution;
    // A move by whole device pixels keeps every placed picture on the grid.
    const whole = (a: number, b: number) => Math.abs((a - b) * res - Math.round((a - b) * res)) < 1e-6;
    if (!rebuilt && was && was.zoom === c.zoom && whole(was.x, c.x) && whole(was.y, c.y)) return;
    if (this.placePictures()) this.drawRest();
  }

  /** Asks for the frame of the camera's rest: all of the canvas drawn again, in bands where the scene keeps the snapshot. */
  private drawRest(): void {
    // A rest asked for again (a rebuild for the zoom) draws all of its bands again, from the first.
    this.restLeft = null;
    this.restFrame = true;
    this.wholeFrame = true;
    this.requestFrame();
  }

  /**
   * Draws the pictures for the zoom and places the copies showing them on
   * the pixel grid; answers whether any copy shows or showed one. The atlas
   * is sized for the turns the copies show, and the turns most copies share
   * are painted first, so that an atlas too small for all of them keeps the
   * pictures that save the most drawing.
   */
  placePictures(): boolean {
    const zoom = this.camera.zoom;
    this.pictureCamera = { ...this.camera };
    let any = false;
    for (const art of this.arts.values()) {
      art.resetPictures(zoom);
      if (art.pictureScale !== null) any = true;
    }
    const { area, order } = this.pictureDemand();
    this.pictures.clear(area);
    for (const v of order) v.placePicture();
    return any || order.length > 0;
  }

  /** The copies that show or may show pictures, by how many share their part and turn, and the atlas area their pictures need. */
  private pictureDemand(): { area: number; order: PartView[] } {
    const groups = new Map<PartArt, Map<number, PartView[]>>();
    for (const v of this.views.values()) {
      if (!v.pictured && v.art.pictureScale === null) continue;
      let turns = groups.get(v.art);
      if (!turns) groups.set(v.art, (turns = new Map()));
      const turn = v.pictureTurn;
      const list = turns.get(turn);
      if (list) list.push(v);
      else turns.set(turn, [v]);
    }
    let area = 0;
    const lists: PartView[][] = [];
    for (const art of this.arts.values()) {
      const turns = groups.get(art);
      // Room for two looks in every turn shown, and the badge, of every part drawn small.
      area += art.pictureArea(turns ? turns.keys() : [0]);
      if (turns) lists.push(...turns.values());
    }
    lists.sort((a, b) => b.length - a.length);
    return { area, order: lists.flat() };
  }
  /**
   * The zoom stayed put for the rebuild's delay: what depends on it is
   * rebuilt. While the camera still moves and its frames show the snapshot,
   * the rebuilt drawings wait for the camera's rest to be drawn: drawing
   * them now would draw every copy between two steps of the move.
   */
  private zoomSettled(): void {
    const moving = this.settleTimer !== null && this.snapshotPays();
    this.rebuildForZoom(!moving);
    if (moving) this.rebuiltUndrawn = true;
  }

  /** Rebuilds what depends on the zoom: grid, margin, toolpath, hatches and the labels' resolution; `draw`: and draws it all. */
  rebuildForZoom(draw = true): void {
    this.zoomTimer = null;
    if (this.destroyed) return;
    const zoom = this.camera.zoom;
    this.builtZoom = zoom;
    this.drawGrid();
    this.drawMargin();
    this.toolpath.setZoom(zoom);
    // Only the parts whose drawn size crossed a detail level are flattened again.
    let redrawn = false;
    for (const art of this.arts.values()) redrawn = art.setZoom(zoom) || redrawn;
    for (const v of this.views.values()) v.refreshHatch(zoom);
    // Flattened afresh, or for another zoom than the pictures': the pictures are drawn again, at the rest
    // when the camera still moves.
    if (draw && (redrawn || this.pictureCamera?.zoom !== zoom)) this.placePictures();
    const resolution = dpr() * clamp(this.labelScale(), 1, 8);
    for (const t of [this.originLabel, this.trayText, this.hintText]) if (Math.abs(t.resolution - resolution) > 0.01) t.resolution = resolution;
    // All of the canvas changes, as at the camera's rest, and is drawn as a rest is.
    if (draw) this.drawRest();
  }

  /** Copies whose box lies off the canvas are left out of the frame; the view box is grown by a few pixels for the edges' width. */
  private cull(): void {
    const zoom = this.camera.zoom;
    const pad = 8 / zoom;
    const a = this.toWorld(0, this.height);
    const b = this.toWorld(this.width, 0);
    this.placeMargin(a, b);
    let shown = 0;
    let points = 0;
    for (const v of this.views.values()) {
      const box = v.bounds();
      // Bevel marks reach out by half their width beyond the part's box.
      const grow = pad + Math.max(v.art.part.w_mm, v.art.part.h_mm) / 180;
      v.shown = box.maxX + grow >= a.x && box.minX - grow <= b.x && box.maxY + grow >= a.y && box.minY - grow <= b.y;
      if (!v.shown) continue;
      shown++;
      // A copy that shows a picture only until the pictures are drawn for this zoom counts as drawn.
      if (!v.pictured || !v.art.picturedAt(zoom)) points += v.art.points;
    }
    this.shownCount = shown;
    this.shownPoints = points;
    if (this.previewOn) this.toolpath.setView({ minX: a.x - pad, minY: a.y - pad, maxX: b.x + pad, maxY: b.y + pad });
  }

  // ---- feeding ----

  setSheet(sheet: Sheet, margin: number, bed: Point | null, units: 'in' | 'mm'): void {
    const refit = !this.sheet || this.sheet.w_mm !== sheet.w_mm || this.sheet.l_mm !== sheet.l_mm || this.margin !== margin;
    const keptBed = bed && bed.x > 0 && bed.y > 0 ? bed : null;
    // The scene update hands the same sheet on every selection change: nothing to draw then.
    const same = !refit && this.sheet?.cut === sheet.cut && this.units === units && this.bed?.x === keptBed?.x && this.bed?.y === keptBed?.y;
    this.sheet = sheet;
    this.margin = margin;
    this.bed = keptBed;
    this.units = units;
    this.cam.sheet = sheet;
    this.cam.bed = keptBed && { minX: 0, minY: 0, maxX: keptBed.x, maxY: keptBed.y };
    if (same) return;
    this.drawSheet();
    if (refit && this.width > 1) this.fitAll();
    this.invalidate();
  }

  syncParts(parts: Readonly<Record<string, PartInfo>>): void {
    for (const [id, art] of this.arts) {
      if (parts[id]) continue;
      art.destroy();
      this.arts.delete(id);
    }
    for (const [id, part] of Object.entries(parts)) {
      if (this.arts.has(id)) continue;
      const art = new PartArt(part, this.colors, this.camera.zoom, dpr(), this.pictures);
      // Its pictures join those of the zoom the others' were drawn for.
      if (this.pictureCamera) art.resetPictures(this.pictureCamera.zoom);
      this.arts.set(id, art);
    }
  }

  syncInstances(list: readonly ShownCopy[]): void {
    const keep = new Set<string>();
    const boxes: Box[] = [];
    for (const item of list) {
      const art = this.arts.get(item.partId);
      if (!art) continue;
      keep.add(item.id);
      let view = this.views.get(item.id);
      if (!view) {
        view = new PartView(item.id, art, this.copyLayers);
        this.views.set(item.id, view);
      } else if (this.unchanged(view, art, item)) {
        continue;
      } else {
        boxes.push(this.copyBox(view));
      }
      view.setArt(art);
      view.setPose(item.pose);
      view.setLocked(item.locked);
      view.setLook(item.look);
      view.setPreviewLook(this.previewOn);
      view.setHatch(item.hatch, this.camera.zoom);
      boxes.push(this.copyBox(view));
    }
    for (const [id, view] of this.views) {
      if (keep.has(id)) continue;
      boxes.push(this.copyBox(view));
      view.destroy();
      this.views.delete(id);
    }
    if (boxes.length > 0) this.invalidateBoxes(boxes);
  }

  /** A view that shows the item already (a selection change leaves most copies so). */
  private unchanged(view: PartView, art: PartArt, item: ShownCopy): boolean {
    const p = view.pose;
    const q = item.pose;
    return (
      view.art === art &&
      p.x === q.x &&
      p.y === q.y &&
      p.rotationDeg === q.rotationDeg &&
      p.mirrored === q.mirrored &&
      view.wanted === item.look &&
      view.hatched === item.hatch &&
      view.locked === item.locked &&
      view.preview === this.previewOn
    );
  }

  setTray(area: Box, count: number): void {
    const t = this.trayArea;
    if (t && count === this.trayCount && t.minX === area.minX && t.minY === area.minY && t.maxX === area.maxX && t.maxY === area.maxY) return;
    const more = count > this.trayCount;
    this.trayArea = area;
    this.trayCount = count;
    if (!this.previewOn) this.cam.trayChanged(area, more);
    this.drawTray();
    this.invalidate();
  }

  setEmptyHint(text: string | null): void {
    if (text === this.hint) return;
    this.hint = text;
    this.hintText.text = text ?? '';
    this.invalidate();
  }

  setColors(colors: Readonly<CanvasPalette>): void {
    if (colors === this.colors) return;
    this.colors = colors;
    this.renderer.background.color = colors.steel;
    this.trayText.style.fill = colors.label;
    this.hintText.style.fill = colors.hint;
    this.originLabel.style.fill = colors.accentText;
    this.drawSheet();
    this.drawTray();
    for (const art of this.arts.values()) art.setColors(colors);
    for (const v of this.views.values()) v.redrawBadge();
    this.placePictures();
    this.toolpath.setColors(colors);
    this.invalidate();
  }

  setPreview(on: boolean): void {
    if (on === this.previewOn) return;
    this.previewOn = on;
    this.toolpathLayer.visible = on;
    for (const v of this.views.values()) v.setPreviewLook(on);
    // The atlas is packed afresh for the looks now shown.
    this.placePictures();
    this.cam.tray = on ? null : this.trayArea;
    this.drawTray();
    this.invalidate();
  }

  setProcess(process: Process): void {
    this.toolpath.setProcess(process);
    // A new process recolours the toolpath: the scene update after it may change nothing else on the canvas.
    if (this.toolpath.takeChanges() === null) this.invalidate();
  }

  setToolpath(toolpath: Toolpath | null, traces: number[][] = []): void {
    this.toolpath.setZoom(this.camera.zoom);
    this.toolpath.set(toolpath, traces);
    this.steps = toolpath?.ops.length ?? 0;
    this.starts = startHandles(toolpath?.ops ?? []);
    this.invalidate();
  }

  setSpot(spot: Spot): void {
    this.toolpath.setSpot(spot);
    const changes = this.toolpath.takeChanges();
    // The toolpath is drawn only in preview; the torch's move is the overlay's.
    if (!this.previewOn) this.requestFrame();
    else if (changes === null) this.invalidate();
    else this.invalidateBoxes(changes.map((e) => screenBox(this.camera, e, 6)));
  }

  setHandle(handle: Handle | null): void {
    this.handle = handle;
    this.requestFrame();
  }

  setMarquee(from: Point | null, to: Point | null): void {
    const box = (m: [Point, Point] | null): Box[] => (m ? [{ minX: Math.min(m[0].x, m[1].x) - 2, minY: Math.min(m[0].y, m[1].y) - 2, maxX: Math.max(m[0].x, m[1].x) + 2, maxY: Math.max(m[0].y, m[1].y) + 2 }] : []);
    const before = box(this.marquee);
    this.marquee = from && to ? [from, to] : null;
    this.marqueeG.clear();
    if (this.marquee) {
      const [a, b] = this.marquee;
      this.marqueeG
        .rect(Math.min(a.x, b.x), Math.min(a.y, b.y), Math.abs(b.x - a.x), Math.abs(b.y - a.y))
        .fill({ color: this.colors.accent, alpha: 0.12 })
        .stroke(hairline(this.colors.accent));
    }
    this.invalidateBoxes([...before, ...box(this.marquee)]);
  }

  movePoses(poses: ReadonlyMap<string, Pose>): void {
    const boxes: Box[] = [];
    for (const [id, pose] of poses) {
      const v = this.views.get(id);
      if (!v) continue;
      boxes.push(this.copyBox(v));
      v.setPose(pose);
      boxes.push(this.copyBox(v));
    }
    this.invalidateBoxes(boxes);
  }

  setHatches(ids: ReadonlySet<string>): void {
    const boxes: Box[] = [];
    for (const [id, v] of this.views) {
      if (v.hatched !== ids.has(id)) boxes.push(this.copyBox(v));
      v.setHatch(ids.has(id), this.camera.zoom);
    }
    this.invalidateBoxes(boxes);
  }

  // ---- questions ----

  hitTest(at: Point): string | null {
    return smallestHit(this.views.values(), at)?.id ?? null;
  }

  idsInRect(box: Box): string[] {
    return [...this.views.values()].filter((v) => boxesOverlap(v.bounds(), box)).map((v) => v.id);
  }

  poseOf(id: string): Pose | null {
    return this.views.get(id)?.pose ?? null;
  }

  copyOf(id: string): { part: PartInfo; pose: Pose } | null {
    const v = this.views.get(id);
    return v ? { part: v.art.part, pose: v.pose } : null;
  }

  /** A contour of a copy in sheet millimetres (flat x, y), or null. */
  outlineOf(instanceId: string, contourId: number): number[] | null {
    const copy = this.copyOf(instanceId);
    if (!copy) return null;
    const { part, pose } = copy;
    const hole = part.hole_ids.indexOf(contourId);
    const ring = contourId === part.outer_id ? part.outline : hole >= 0 ? part.holes[hole] : null;
    if (!ring) return null;
    const out: number[] = [];
    for (let i = 0; i + 1 < ring.length; i += 2) {
      const p = partToSheet(pose, { x: ring[i], y: ring[i + 1] });
      out.push(p.x, p.y);
    }
    return out;
  }

  startNear(at: Point, px: number): StartHandle | null {
    if (!this.previewOn) return null;
    const r = px / this.camera.zoom;
    let best: StartHandle | null = null;
    let bestD = r * r;
    for (const s of this.starts) {
      const d = (s.at.x - at.x) ** 2 + (s.at.y - at.y) ** 2;
      if (d <= bestD) {
        best = s;
        bestD = d;
      }
    }
    return best;
  }

  get tray(): Box | null {
    return this.previewOn ? null : this.trayArea;
  }

  toWorld(x: number, y: number): Point {
    return { x: (x - this.camera.x) / this.camera.zoom, y: (this.camera.y - y) / this.camera.zoom };
  }
  fitZoom = () => this.cam.fitZoom();
  labelScale = () => this.cam.labelScale();
  zoomAt = (sx: number, sy: number, factor: number) => this.cam.zoomAt(sx, sy, factor);
  zoomCenter = (factor: number) => this.cam.zoomCenter(factor);
  panBy = (dx: number, dy: number) => this.cam.panBy(dx, dy);
  fitSheet = () => this.cam.fitSheet();
  fitAll = () => this.cam.fitAll();
  focusOn = (p: Point) => this.cam.focusOn(p);

  // ---- drawings ----

  private drawSheet(): void {
    const c = this.colors;
    this.sheetG.clear();
    this.bedG.clear();
    if (this.sheet) {
      const { w_mm, l_mm } = this.sheet;
      this.sheetG.rect(0, 0, w_mm, l_mm).fill({ color: c.plate }).stroke(hairline(c.plateEdge));
      for (const cut of this.sheet.cut ?? []) {
        pathOf(this.sheetG, cut, true);
        this.sheetG.fill({ color: c.steel });
        pathOf(this.sheetG, cut, true);
        this.sheetG.stroke(hairline(c.plateEdge));
      }
    }
    if (this.bed) this.bedG.rect(0, 0, this.bed.x, this.bed.y).stroke(hairline(c.limits));
    this.drawGrid();
    this.drawMargin();
  }

  /** Grid levels drawn now (tests read it). */
  gridShown: number[] = [];

  private drawGrid(): void {
    this.gridG.clear();
    this.gridShown = [];
    if (!this.sheet) return;
    for (const level of gridLevels(this.sheet, this.units, this.camera.zoom)) {
      for (const [a, b] of level.lines) this.gridG.moveTo(a.x, a.y).lineTo(b.x, b.y);
      this.gridG.stroke(hairline(level.major ? this.colors.gridMajor : this.colors.gridMinor, level.major ? 0.8 : 0.55));
      this.gridShown.push(level.step);
    }
  }

  /** Whether the margin is drawn now (tests read it). */
  marginShown = false;

  /** The margin's dashes as cut for the zoom of the last rebuild, and the world box round the view that those drawn cover (null: to draw). */
  private marginPieces: [Point, Point][] = [];
  private marginBox: Box | null = null;

  private drawMargin(): void {
    this.marginPieces = this.sheet ? marginDashes(this.sheet, this.margin, this.camera.zoom) : [];
    this.marginShown = this.marginPieces.length > 0;
    this.marginBox = null;
    this.placeMargin(this.toWorld(0, this.height), this.toWorld(this.width, 0));
  }

  /**
   * Draws the margin's dashes that lie within the view (corners `a`, `b`,
   * world mm) grown by its own size on each side, unless those drawn
   * already cover the view. Zoomed in, the margin is cut into tens of
   * thousands of dashes, and every render (each strip of a move among them)
   * would pass them all. A dash keeps its place whichever are drawn, so
   * what the canvas and its snapshot already show stays right.
   */
  private placeMargin(a: Point, b: Point): void {
    const view = { minX: Math.min(a.x, b.x), minY: Math.min(a.y, b.y), maxX: Math.max(a.x, b.x), maxY: Math.max(a.y, b.y) };
    const held = this.marginBox;
    if (held && view.minX >= held.minX && view.minY >= held.minY && view.maxX <= held.maxX && view.maxY <= held.maxY) return;
    this.marginG.clear();
    const w = view.maxX - view.minX;
    const h = view.maxY - view.minY;
    const box = { minX: view.minX - w, minY: view.minY - h, maxX: view.maxX + w, maxY: view.maxY + h };
    this.marginBox = box;
    let drawn = false;
    for (const [p, q] of this.marginPieces) {
      if (Math.max(p.x, q.x) < box.minX || Math.min(p.x, q.x) > box.maxX || Math.max(p.y, q.y) < box.minY || Math.min(p.y, q.y) > box.maxY) continue;
      this.marginG.moveTo(p.x, p.y).lineTo(q.x, q.y);
      drawn = true;
    }
    if (drawn) this.marginG.stroke(hairline(this.colors.margin, 0.75));
  }

  private drawTray(): void {
    this.trayG.clear();
    const a = this.trayArea;
    const shown = a !== null && !this.previewOn;
    this.trayText.visible = shown;
    if (!shown) return;
    const w = a.maxX - a.minX;
    const h = a.maxY - a.minY;
    this.trayG
      .roundRect(a.minX, a.minY, w, h, 0.02 * Math.min(w, h))
      .fill({ color: this.colors.tray, alpha: 0.9 })
      .stroke(hairline(this.colors.trayEdge));
    this.trayText.text = trayLabel(this.trayCount);
  }

  private layoutOverlay(): void {
    const s = this.labelScale();
    const c = this.colors;
    const cam = this.camera;
    this.originG.clear();
    this.originLabel.visible = this.sheet !== null;
    if (this.sheet) {
      const o = sheetToScreen(cam, { x: 0, y: 0 });
      const len = 22 * s;
      this.originG
        .moveTo(o.x, o.y)
        .lineTo(o.x + len, o.y)
        .moveTo(o.x, o.y)
        .lineTo(o.x, o.y - len)
        .stroke({ width: clamp(2 * s, 1, 3), color: c.accent })
        .circle(o.x, o.y, 3 * s)
        .fill({ color: c.accent });
      this.originLabel.scale.set(s);
      this.originLabel.position.set(o.x + 6 * s, o.y + 5 * s);
    }
    if (this.trayArea) {
      const t = sheetToScreen(cam, { x: this.trayArea.minX, y: this.trayArea.maxY });
      this.trayText.scale.set(s);
      this.trayText.position.set(t.x + 2 * s, t.y - 20 * s);
    }
    this.hintText.visible = this.hint !== null && this.sheet !== null;
    if (this.hintText.visible && this.sheet) {
      const m = sheetToScreen(cam, { x: this.sheet.w_mm / 2, y: this.sheet.l_mm / 2 });
      this.hintText.scale.set(s);
      this.hintText.position.set(m.x, m.y);
    }
    this.handleG.clear();
    let handleBox: Box | null = null;
    if (this.previewOn && this.handle) {
      const p = sheetToScreen(cam, this.handle.at);
      const r = this.handle.active ? 7 : 6;
      handleBox = { minX: p.x - r - 5, minY: p.y - r - 5, maxX: p.x + r + 5, maxY: p.y + r + 5 };
      this.handleG
        .circle(p.x, p.y, r + 3)
        .fill({ color: c.accent, alpha: 0.18 })
        .circle(p.x, p.y, r)
        .fill({ color: 0xffffff })
        .stroke({ width: 2, color: c.accent });
    }
    this.torchG.clear();
    const torch = this.previewOn && this.steps > 0 ? this.toolpath.torch() : null;
    let torchBox: Box | null = null;
    if (torch) {
      const p = sheetToScreen(cam, torch);
      torchBox = { minX: p.x - 11, minY: p.y - 11, maxX: p.x + 11, maxY: p.y + 11 };
      if (this.toolpath.burning()) {
        this.torchG
          .circle(p.x, p.y, 9)
          .fill({ color: c.torchGlow, alpha: 0.22 })
          .circle(p.x, p.y, 5)
          .fill({ color: c.torchHalo, alpha: 0.55 })
          .circle(p.x, p.y, 2.6)
          .fill({ color: c.torch });
      } else {
        this.torchG.circle(p.x, p.y, 4.5).fill({ color: c.torch, alpha: 0.9 }).stroke({ width: 1.5, color: c.rapid });
      }
    }
    // The handle and the torch move without the rest: their old and new places are redrawn, when they
    // moved or changed their look (a frame asked for by something else finds them where they were).
    const handleMark = handleBox && { box: handleBox, look: this.handle?.active ? 1 : 0 };
    const torchMark = torchBox && { box: torchBox, look: this.toolpath.burning() ? 1 : 0 };
    for (const [before, now] of [
      [this.drawnHandle, handleMark],
      [this.drawnTorch, torchMark],
    ]) {
      if (sameMark(before, now)) continue;
      if (before) this.changedBoxes.push(before.box);
      if (now) this.changedBoxes.push(now.box);
    }
    this.drawnHandle = handleMark;
    this.drawnTorch = torchMark;
  }

  destroy(): void {
    if (this.destroyed) return;
    this.destroyed = true;
    if (this.frame) cancelAnimationFrame(this.frame);
    this.frame = 0;
    if (this.zoomTimer) clearTimeout(this.zoomTimer);
    if (this.settleTimer) clearTimeout(this.settleTimer);
    this.observer?.disconnect();
    for (const v of this.views.values()) v.destroy();
    this.views.clear();
    for (const a of this.arts.values()) a.destroy();
    this.arts.clear();
    this.pictures.destroy();
    this.snapshot.destroy();
    this.toolpath.destroy();
    this.renderer.destroy({ removeView: true });
  }
}
