// One copy of a part on the sheet or in the tray: the art's look placed by
// the copy's pose, the conflict hatch and the lock badge (which stands upright
// and unmirrored whatever the pose), the hit test and the copy's box. Each
// pass of the look, the hatch and the badge go to a layer of their own, which
// the sheet view shares between all copies (so a pass of every copy is drawn
// before the next pass of any); a copy on its own keeps them in its container.
import { Container, Graphics } from 'pixi.js';
import type { Point } from '../app/forms';
import type { Pose } from '../job/job_doc';
import { badgeTransform, copyBounds, copyContains } from './geometry/part_geometry';
import { lookPasses, type LookName, type PartArt } from './part_art';

/** Where the copies' drawings go: one container per look pass, in drawing order, then the hatches' and the badges'. */
export interface CopyLayers {
  passes: readonly Container[];
  hatch: Container;
  badge: Container;
}

export class PartView {
  /** The copy's own layers, when it was given none. */
  readonly container = new Container();
  /** The look's passes, the fill first. */
  readonly passG: readonly Graphics[];
  /** What the pose places: the passes, and the holders of the hatch and the badge once made. */
  private readonly placed: Container[];
  private readonly into: CopyLayers;
  private hatch: Graphics | null = null;
  private lock: Graphics | null = null;
  private inFrame = true;
  private drawn = true;
  pose: Pose = { x: 0, y: 0, rotationDeg: 0, mirrored: false };
  currentLook: LookName | null = null;
  wanted: LookName = 'normal';
  preview = false;
  hatched = false;
  locked = false;

  constructor(
    readonly id: string,
    public art: PartArt,
    layers?: CopyLayers,
  ) {
    // Made on the art's drawings: a Graphics of its own would make a drawing only to drop it.
    this.currentLook = this.shownLook;
    this.passG = art.passes(this.currentLook).map((ctx) => new Graphics(ctx));
    this.into = layers ?? { passes: lookPasses.map(() => this.container), hatch: this.container, badge: this.container };
    this.passG.forEach((g, k) => this.into.passes[k].addChild(g));
    this.placed = [...this.passG];
  }

  /** The conflict hatch, made on first use: most copies never show one. */
  get hatchG(): Graphics {
    return (this.hatch ??= this.holding(this.into.hatch, 0));
  }

  /** The lock badge, made on first use. */
  get lockG(): Graphics {
    return (this.lock ??= this.holding(this.into.badge, this.hatch ? 1 : 0));
  }

  /** A hidden drawing in a holder that the pose places, at the top of its layer (its own layers: above the passes and `before` other holders). */
  private holding(layer: Container, before: number): Graphics {
    const g = new Graphics();
    g.visible = false;
    const holder = new Container();
    holder.addChild(g);
    holder.visible = this.inFrame;
    holder.renderable = this.drawn;
    this.place(holder);
    if (layer === this.container) layer.addChildAt(holder, this.passG.length + before);
    else layer.addChild(holder);
    this.placed.push(holder);
    return g;
  }

  /** The fill pass. */
  get body(): Graphics {
    return this.passG[0];
  }

  /** Whether the copy is in the frame at all (off the canvas it is not). */
  get shown(): boolean {
    return this.inFrame;
  }

  set shown(on: boolean) {
    this.inFrame = on;
    for (const c of this.placed) c.visible = on;
  }

  /** Whether the copy is drawn in the next render (a redraw of part of the canvas leaves the others out). */
  set renderable(on: boolean) {
    this.drawn = on;
    for (const c of this.placed) c.renderable = on;
  }

  setArt(art: PartArt): void {
    if (art === this.art) return;
    this.art = art;
    this.currentLook = null;
    this.show();
    if (this.locked) this.drawBadge();
  }

  setPose(pose: Pose): void {
    this.pose = pose;
    for (const c of this.placed) this.place(c);
    if (this.lock) this.turnBadge(this.lock);
  }

  private place(c: Container): void {
    c.position.set(this.pose.x, this.pose.y);
    c.rotation = (this.pose.rotationDeg * Math.PI) / 180;
    c.scale.set(this.pose.mirrored ? -1 : 1, 1);
  }

  /** The badge stands upright and unmirrored in the placed holder. */
  private turnBadge(g: Graphics): void {
    const badge = badgeTransform(this.pose);
    g.rotation = (badge.rotationDeg * Math.PI) / 180;
    g.scale.set(badge.mirrored ? -1 : 1, 1);
  }

  setLocked(on: boolean): void {
    if (!on && !this.lock) return;
    if (on && !this.locked) this.drawBadge();
    this.locked = on;
    this.lockG.visible = on;
  }

  /** Draws the badge again (a new palette). */
  redrawBadge(): void {
    if (this.locked) this.drawBadge();
  }

  setLook(name: LookName): void {
    this.wanted = name;
    this.show();
  }

  setPreviewLook(on: boolean): void {
    this.preview = on;
    this.show();
    if (this.hatch) this.hatch.visible = this.hatched && !on;
    if (this.lock) this.lock.alpha = on ? 0 : 1;
  }

  setHatch(on: boolean, zoom: number): void {
    this.hatched = on;
    if (!on && !this.hatch) return;
    if (on) this.hatchG.context = this.art.hatch(zoom);
    this.hatchG.visible = on && !this.preview;
  }

  refreshHatch(zoom: number): void {
    if (this.hatched) this.hatchG.context = this.art.hatch(zoom);
  }

  contains(at: Point): boolean {
    return copyContains(this.art.part, this.pose, at);
  }

  bounds() {
    return copyBounds(this.art.part, this.pose);
  }

  /** The look on show: dimmed in preview, else the wanted one. */
  get shownLook(): LookName {
    return this.preview ? 'dim' : this.wanted;
  }

  destroy(): void {
    // Without options a Graphics destroys only the context it made itself:
    // the looks and the hatch belong to the art and stay.
    for (const g of [...this.passG, this.hatch, this.lock]) g?.destroy();
    for (const c of this.placed.slice(this.passG.length)) c.destroy();
    this.container.destroy();
  }

  private show(): void {
    const look = this.shownLook;
    if (look === this.currentLook) return;
    this.currentLook = look;
    const passes = this.art.passes(look);
    this.passG.forEach((g, k) => (g.context = passes[k]));
  }

  /** The badge is the art's, shared by its copies and redrawn by it on a new palette. */
  private drawBadge(): void {
    const g = this.lockG;
    g.context = this.art.badge();
    this.turnBadge(g);
  }
}
