// One copy of a part on the sheet or in the tray: the art's look placed by
// the copy's pose, the conflict hatch and the lock badge (which stands upright
// and unmirrored whatever the pose), the hit test and the copy's box. Each
// pass of the look, the hatch and the badge go to a layer of their own, which
// the sheet view shares between all copies (so a pass of every copy is drawn
// before the next pass of any); a copy on its own keeps them in its container.
// While its part has pictures (see PartArt) a copy shows the picture of its
// look and turn in the fill layer instead of the look's passes, turned by the
// quarter turns its angle has over the picture's, its centre on the device
// pixel grid, so the picture's texels land on the canvas's pixels as the
// look's own drawing would.
import { Container, Graphics, Sprite } from 'pixi.js';
import type { Point } from '../app/forms';
import type { Pose } from '../job/job_doc';
import { badgeTransform, copyBounds, copyContains, pictureTurn } from './geometry/part_geometry';
import { lookPasses, type LookName, type PartArt } from './part_art';

/** Where the copies' drawings go: one container per look pass, in drawing order, then the hatches' and the badges'. */
export interface CopyLayers {
  passes: readonly Container[];
  hatch: Container;
  badge: Container;
  /** The point a picture's centre goes to for a copy at `p`: on the device pixel grid (the scene's camera); without it, `p`. */
  snap?: (p: Point) => Point;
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
  /** The look's picture and the badge's, made when the copy first shows one. */
  private sprite: Sprite | null = null;
  private badgeSprite: Sprite | null = null;
  private badgeShown = false;
  /** Whether the copy shows the picture instead of the look's passes. */
  pictured = false;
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
    this.showPasses();
  }

  /** Whether the copy is drawn in the next render (a redraw of part of the canvas leaves the others out). */
  set renderable(on: boolean) {
    this.drawn = on;
    for (const c of this.placed) c.renderable = on;
    if (this.sprite) this.sprite.renderable = on;
    if (this.badgeSprite) this.badgeSprite.renderable = on;
  }

  /** The passes show unless the picture does; the picture only while the copy is in the frame. */
  private showPasses(): void {
    if (this.pictured) for (const g of this.passG) g.visible = false;
    if (this.sprite) this.sprite.visible = this.inFrame && this.pictured;
    // The badge drawing keeps its state (shown, alpha); only what draws it changes.
    const badge = this.pictured && this.lock !== null && this.badgeSprite !== null && this.badgeShown;
    if (this.lock) this.lock.renderable = !badge;
    if (this.badgeSprite) {
      this.badgeSprite.visible = badge && this.inFrame && this.lock!.visible;
      this.badgeSprite.alpha = this.lock?.alpha ?? 1;
    }
  }

  /** The turn of the picture the copy shows (see `pictureTurn`). */
  get pictureTurn(): number {
    return pictureTurn(this.pose.rotationDeg, this.pose.mirrored).turnDeg;
  }

  /**
   * Shows the art's picture of the shown look in the copy's turn when the
   * art has pictures (and room for it), else the look's passes; places the
   * picture by the pose. The scene calls it again when the pictures or the
   * camera's pixel grid changed.
   */
  placePicture(): void {
    const { quarters, turnDeg } = pictureTurn(this.pose.rotationDeg, this.pose.mirrored);
    const texture = this.art.picture(this.shownLook, turnDeg);
    const scale = this.art.pictureScale;
    const pictured = texture !== null && scale !== null;
    if (pictured !== this.pictured) {
      this.pictured = pictured;
      for (const g of this.passG) g.visible = this.inFrame && !pictured;
    }
    if (pictured) {
      if (!this.sprite) {
        this.sprite = new Sprite({ texture, anchor: 0.5 });
        this.sprite.renderable = this.drawn;
        this.into.passes[0].addChild(this.sprite);
      }
      this.sprite.texture = texture;
      const at = this.into.snap?.(this.pose) ?? this.pose;
      this.sprite.position.set(at.x, at.y);
      this.sprite.rotation = (quarters * Math.PI) / 2;
      // Texels to millimetres; the picture's rows run down, the part frame's y up.
      this.sprite.scale.set((this.pose.mirrored ? -1 : 1) / scale, -1 / scale);
      // The badge stands upright and unmirrored at the same point.
      const badge = this.locked ? this.art.picture('badge') : null;
      if (badge && !this.badgeSprite) {
        this.badgeSprite = new Sprite({ texture: badge, anchor: 0.5 });
        this.badgeSprite.renderable = this.drawn;
        this.into.badge.addChild(this.badgeSprite);
      }
      this.badgeShown = badge !== null;
      if (this.badgeSprite) {
        if (badge) this.badgeSprite.texture = badge;
        this.badgeSprite.position.set(at.x, at.y);
        this.badgeSprite.scale.set(1 / scale, -1 / scale);
      }
    }
    this.showPasses();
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
    if (this.pictured || this.art.pictureScale !== null) this.placePicture();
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
    if (this.pictured) this.placePicture();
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
    this.showPasses();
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
    for (const g of [...this.passG, this.hatch, this.lock, this.sprite, this.badgeSprite]) g?.destroy();
    for (const c of this.placed.slice(this.passG.length)) c.destroy();
    this.container.destroy();
  }

  private show(): void {
    const look = this.shownLook;
    if (look === this.currentLook) return;
    this.currentLook = look;
    const passes = this.art.passes(look);
    this.passG.forEach((g, k) => (g.context = passes[k]));
    if (this.pictured || this.art.pictureScale !== null) this.placePicture();
  }

  /** The badge is the art's, shared by its copies and redrawn by it on a new palette. */
  private drawBadge(): void {
    const g = this.lockG;
    g.context = this.art.badge();
    this.turnBadge(g);
  }
}
