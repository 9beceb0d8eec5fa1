// One texture that holds the parts' pictures (see PartArt), packed in rows:
// every copy showing a picture then samples the same texture, so the copies
// of a layer go to the GPU in one draw whatever the number of parts. The
// texture is cleared and packed afresh whenever the pictures are drawn for a
// new zoom or palette, sized for the pictures expected; a picture that finds
// no room is refused, and its copies show the look's drawings instead (the
// scene then packs a larger atlas afresh, up to the largest size). The
// pictures asked for are drawn together, in one pass over the texture, before
// the next frame (`flush`): a pass costs the whole texture's smoothing.
import { Container, Graphics, Rectangle, RenderTexture, Texture, type GraphicsContext, type Renderer } from 'pixi.js';
import { atlasSide, shelfPlace, type Shelves } from './geometry/part_geometry';

/** Texels between pictures, so that the smoothing of one never reaches into the next. */
const gap = 2;

/** Where pictures are drawn and kept: `paint` answers the picture's texture, or null when there is no room. */
export interface PictureStore {
  paint(drawings: readonly GraphicsContext[], width: number, height: number, scale: number, turnDeg?: number): Texture | null;
}

export class PictureAtlas implements PictureStore {
  readonly texture: RenderTexture;
  private shelves: Shelves;
  private frames: Texture[] = [];
  /** The pictures asked for since the last pass, drawn by the next. */
  private pending = new Container();
  private cleared = true;
  /** Pictures painted since the last clear (tests and benchmarks read it). */
  painted = 0;
  private refused = false;

  constructor(private readonly renderer: Renderer) {
    this.texture = RenderTexture.create({ width: atlasSide(0), height: atlasSide(0), resolution: 1, antialias: true });
    this.shelves = this.emptyShelves();
  }

  get size(): number {
    return this.texture.width;
  }

  private emptyShelves(): Shelves {
    return { size: this.texture.width, gap, x: gap, y: gap, rowHeight: 0 };
  }

  /** Forgets every picture; the next pass clears the texture, sized for pictures of about `area` texels in all. */
  clear(area = 0): void {
    for (const f of this.frames) f.destroy(false);
    this.frames = [];
    this.dropPending();
    const side = atlasSide(area);
    if (side !== this.texture.width) this.texture.resize(side, side, 1);
    this.shelves = this.emptyShelves();
    this.cleared = true;
    this.painted = 0;
  }

  /**
   * Takes a free width x height rectangle for the drawings at `scale`
   * texels per millimetre, turned by `turnDeg` about the part frame's
   * origin at its centre, its y up, and answers it as a texture; the next
   * pass draws them there. No room: null (and `takeRefused` says so).
   */
  paint(drawings: readonly GraphicsContext[], width: number, height: number, scale: number, turnDeg = 0): Texture | null {
    const at = shelfPlace(this.shelves, width, height);
    if (!at) {
      this.refused = true;
      return null;
    }
    const holder = new Container();
    holder.position.set(at.x + width / 2, at.y + height / 2);
    holder.scale.set(scale, -scale);
    const turned = new Container({ rotation: (turnDeg * Math.PI) / 180 });
    for (const ctx of drawings) turned.addChild(new Graphics(ctx));
    holder.addChild(turned);
    this.pending.addChild(holder);
    const frame = new Texture({ source: this.texture.source, frame: new Rectangle(at.x, at.y, width, height) });
    this.frames.push(frame);
    this.painted++;
    return frame;
  }

  /** Whether a picture found no room since the last time this was asked. */
  takeRefused(): boolean {
    const refused = this.refused;
    this.refused = false;
    return refused;
  }

  /** Draws the pictures asked for since the last pass (and clears the texture first when it was cleared). */
  flush(): void {
    if (!this.cleared && this.pending.children.length === 0) return;
    this.renderer.render({ container: this.pending, target: this.texture, clear: this.cleared, clearColor: [0, 0, 0, 0] });
    this.cleared = false;
    this.dropPending();
  }

  private dropPending(): void {
    // The drawings are the arts' and stay.
    this.pending.destroy({ children: true });
    this.pending = new Container();
  }

  destroy(): void {
    for (const f of this.frames) f.destroy(false);
    this.frames = [];
    this.dropPending();
    this.texture.destroy(true);
  }
}
