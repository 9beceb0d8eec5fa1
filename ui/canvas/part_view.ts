// One copy of a part on the sheet or in the tray: the art's look placed by
// the copy's pose, the conflict hatch and the lock badge (which stands upright
// and unmirrored whatever the pose), the hit test and the copy's box.
import { Container, Graphics } from 'pixi.js';
import type { Point } from '../app/forms';
import type { Pose } from '../job/job_doc';
import { badgeTransform, copyBounds, copyContains } from './geometry/part_geometry';
import type { LookName, PartArt } from './part_art';

export class PartView {
  readonly container = new Container();
  readonly body = new Graphics();
  readonly hatchG = new Graphics();
  readonly lockG = new Graphics();
  pose: Pose = { x: 0, y: 0, rotationDeg: 0, mirrored: false };
  currentLook: LookName | null = null;
  wanted: LookName = 'normal';
  preview = false;
  hatched = false;
  locked = false;

  constructor(
    readonly id: string,
    public art: PartArt,
  ) {
    this.hatchG.visible = false;
    this.lockG.visible = false;
    this.container.addChild(this.body, this.hatchG, this.lockG);
    this.show();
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
    this.container.position.set(pose.x, pose.y);
    this.container.rotation = (pose.rotationDeg * Math.PI) / 180;
    this.container.scale.set(pose.mirrored ? -1 : 1, 1);
    const badge = badgeTransform(pose);
    this.lockG.rotation = (badge.rotationDeg * Math.PI) / 180;
    this.lockG.scale.set(badge.mirrored ? -1 : 1, 1);
  }

  setLocked(on: boolean): void {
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
    this.hatchG.visible = this.hatched && !on;
    this.lockG.alpha = on ? 0 : 1;
  }

  setHatch(on: boolean, zoom: number): void {
    this.hatched = on;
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
    for (const g of [this.body, this.hatchG, this.lockG]) g.destroy();
    this.container.destroy();
  }

  private show(): void {
    const look = this.shownLook;
    if (look === this.currentLook) return;
    this.currentLook = look;
    this.body.context = this.art.look(look);
  }

  /** The badge is the art's, shared by its copies and redrawn by it on a new palette. */
  private drawBadge(): void {
    this.lockG.context = this.art.badge();
  }
}
