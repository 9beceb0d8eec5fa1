// The world as last drawn on the canvas, without the overlay, kept in one
// texture of the canvas's size. While the camera moves and nothing else
// changes, a frame shows this picture moved and scaled by the camera instead
// of drawing every copy again: on a software renderer one full-canvas quad
// costs a fraction of a thousand small ones. A full frame of the camera (one
// that moved it or brought it to rest) copies the canvas into it after the
// world and before the overlay; a frame that redraws a few rectangles copies
// those; any other full frame leaves it empty.
import { Container, Sprite, Texture, TextureSource, type Renderer, type WebGLRenderer } from 'pixi.js';
import type { Box, Camera } from './camera';
import { shiftedView, type PixelRect } from './geometry/redraw_areas';

export class WorldSnapshot {
  /** What the snapshot shows, drawn as the frame's first layer. */
  readonly layer = new Container();
  private readonly sprite = new Sprite();
  private texture: Texture | null = null;
  /** The camera the snapshot was taken with; null while it holds nothing. */
  camera: Camera | null = null;

  constructor(private readonly renderer: Renderer) {
    this.layer.addChild(this.sprite);
  }

  /** Forgets what the snapshot holds (the next full frame takes it again). */
  drop(): void {
    this.camera = null;
  }

  /** After a lost context: the texture is made afresh, in the drawing buffer's format, by the next full frame. */
  reset(): void {
    this.camera = null;
    this.texture?.destroy(true);
    this.texture = null;
    this.sprite.texture = Texture.EMPTY;
  }

  /**
   * Copies the canvas as it is now into the snapshot: all of it with a
   * camera (a full frame), or the rectangles of a frame that redrew only
   * those, which keeps the snapshot's camera. WebGL only.
   */
  take(camera: Camera | null, rects: readonly PixelRect[] | null = null): void {
    const canvas = this.renderer.canvas;
    const res = this.renderer.resolution;
    if (rects === null) {
      if (!this.texture || this.texture.source.pixelWidth !== canvas.width || this.texture.source.pixelHeight !== canvas.height) {
        this.texture?.destroy(true);
        const source = new TextureSource({ width: canvas.width / res, height: canvas.height / res, resolution: res, scaleMode: 'linear', autoGenerateMipmaps: false });
        this.texture = new Texture({ source });
        this.sprite.texture = this.texture;
        this.matchCanvasFormat(source);
      }
      this.camera = camera && { ...camera };
    } else if (!this.texture || this.camera === null) {
      return;
    }
    const texture = this.texture;
    const H = canvas.height;
    const target = this.renderer.renderTarget;
    // The copy binds the texture to unit 0 when it is not bound there: unbound first, it is bound where the copy writes.
    (this.renderer as WebGLRenderer).texture.unbind(texture);
    // Rows as the drawing buffer holds them, bottom first; the sprite turns them over.
    for (const r of rects ?? [{ x0: 0, y0: 0, x1: canvas.width, y1: H }]) {
      const at = { x: r.x0, y: H - r.y1 };
      target.copyToTexture(this.renderer.view.renderTarget, texture, { ...at }, { width: r.x1 - r.x0, height: r.y1 - r.y0 }, { ...at });
    }
    (this.renderer as WebGLRenderer).texture.unbind(texture);
  }

  /**
   * A copy from the canvas needs a texture of the drawing buffer's format:
   * an opaque canvas has no alpha, and its texture holds none either.
   */
  private matchCanvasFormat(source: TextureSource): void {
    const r = this.renderer as WebGLRenderer;
    const gl = r.gl;
    if (gl.getContextAttributes()?.alpha !== false) return;
    r.texture.unbind(source);
    r.texture.bindSource(source, 0);
    const rgb8 = (gl as WebGL2RenderingContext).RGB8 ?? gl.RGB;
    gl.texImage2D(gl.TEXTURE_2D, 0, r.context.webGLVersion === 2 ? rgb8 : gl.RGB, source.pixelWidth, source.pixelHeight, 0, gl.RGB, gl.UNSIGNED_BYTE, null);
    r.texture.unbind(source);
  }

  /** Lays the snapshot out for the camera; answers where it covers the screen (CSS px) and at what scale, or null when it holds nothing. */
  place(camera: Camera): { box: Box; scale: number } | null {
    if (!this.camera || !this.texture) return null;
    const shown = shiftedView(this.camera, camera, this.texture.width, this.texture.height);
    // The buffer's rows run bottom up: the sprite is turned over about its bottom edge.
    this.sprite.position.set(shown.box.minX, shown.box.maxY);
    this.sprite.scale.set(shown.scale, -shown.scale);
    // Moved by the camera alone, each pixel is the one drawn before; scaled, they are blended.
    const mode = shown.scale === 1 ? 'nearest' : 'linear';
    if (this.texture.source.scaleMode !== mode) this.texture.source.scaleMode = mode;
    return shown;
  }

  destroy(): void {
    this.texture?.destroy(true);
    this.texture = null;
    this.layer.destroy({ children: true });
  }
}
