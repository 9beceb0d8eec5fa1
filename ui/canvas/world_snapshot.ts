// The world as last drawn on the canvas, without the overlay, kept in one
// texture of the canvas's size. While the camera moves and nothing else
// changes, a frame shows this picture moved and scaled by the camera instead
// of drawing every copy again. A full frame of the camera (one that moved it
// or brought it to rest) copies the canvas into it after the world and before
// the overlay; a frame that redraws a few rectangles copies those; any other
// full frame leaves it empty. A rest drawn over several frames builds its
// picture in a second texture, which replaces the first once all of it is
// drawn: a move that comes first still shows the whole picture of before.
//
// The picture goes on the canvas as one opaque quad through a program of its
// own that reads one texel per pixel. The renderer's sprite shader picks its
// texture from a chain of branches over every texture unit and blends; a
// software renderer runs every branch for every pixel, which over the whole
// canvas cost several times what drawing a light scene does.
import { Texture, TextureSource, type Renderer, type WebGLRenderer } from 'pixi.js';
import type { Box, Camera } from './camera';
import { shiftedView, type PixelRect } from './geometry/redraw_areas';

const vertexSource = `
attribute vec2 aCorner;
uniform vec4 uBox;
varying vec2 vUV;
void main() {
  vUV = aCorner;
  gl_Position = vec4(mix(uBox.xy, uBox.zw, aCorner), 0.0, 1.0);
}`;
const fragmentSource = `
#ifdef GL_FRAGMENT_PRECISION_HIGH
precision highp float;
#else
precision mediump float;
#endif
uniform sampler2D uPicture;
varying vec2 vUV;
void main() {
  gl_FragColor = texture2D(uPicture, vUV);
}`;

/** The program that draws the picture, with what it needs; made on first use, and again after a lost context. */
interface QuadProgram {
  program: WebGLProgram;
  corners: WebGLBuffer;
  box: WebGLUniformLocation | null;
  picture: WebGLUniformLocation | null;
}

export class WorldSnapshot {
  private texture: Texture | null = null;
  /** The picture a spread redraw is taking, and the camera it is taken with (null: none under way). */
  private next: Texture | null = null;
  private nextCamera: Camera | null = null;
  private quad: QuadProgram | null = null;
  /** The program would not build on this context: frames are drawn live instead. */
  private quadFailed = false;
  /** The framebuffer a whole-canvas copy blits into, a texture each; null where the texture cannot be drawn into. */
  private readonly blitTargets = new Map<Texture, WebGLFramebuffer | null>();
  /** Where `place` put the picture on the screen (CSS px). */
  private shown: Box | null = null;
  /** The camera the snapshot was taken with; null while it holds nothing. */
  camera: Camera | null = null;

  constructor(private readonly renderer: Renderer) {}

  /**
   * A copy of all of the canvas costs little: a blit on WebGL 2 (see
   * `blitCanvas`), or a plain copy out of a canvas with alpha, whose format
   * the texture shares; only an opaque canvas's copy on WebGL 1 converts
   * every pixel one by one.
   */
  get quickCopy(): boolean {
    const r = this.renderer as Partial<WebGLRenderer>;
    return r.gl !== undefined && (r.context?.webGLVersion === 2 || r.gl.getContextAttributes()?.alpha !== false);
  }

  /** Forgets what the snapshot holds (the next full frame takes it again). */
  drop(): void {
    this.camera = null;
    this.nextCamera = null;
  }

  /** After a lost context: the texture is made afresh, in the drawing buffer's format, by the next full frame. */
  reset(): void {
    this.camera = null;
    this.nextCamera = null;
    this.shown = null;
    // The lost context took the framebuffers with it.
    this.blitTargets.clear();
    this.texture?.destroy(true);
    this.texture = null;
    this.next?.destroy(true);
    this.next = null;
    // The lost context took the program and its buffer with it.
    this.quad = null;
    this.quadFailed = false;
  }

  /**
   * Copies the canvas as it is now into the snapshot: all of it with a
   * camera (a full frame), or the rectangles of a frame that redrew only
   * those, which keeps the snapshot's camera. WebGL only.
   */
  take(camera: Camera | null, rects: readonly PixelRect[] | null = null): void {
    if (rects === null) {
      this.texture = this.canvasSized(this.texture);
      this.camera = camera && { ...camera };
    } else if (!this.texture || this.camera === null) {
      return;
    }
    this.copy(this.texture, rects);
  }

  /**
   * Starts a picture for `camera` that a redraw spread over several frames
   * takes piece by piece (`takeNext`); the snapshot stays as it is until
   * `commitNext` makes the new picture the snapshot, so that a move in the
   * meantime still finds a whole picture to show.
   */
  beginNext(camera: Camera): void {
    this.next = this.canvasSized(this.next);
    this.nextCamera = { ...camera };
  }

  /** Copies the rectangles of the canvas into the picture begun by `beginNext`. */
  takeNext(rects: readonly PixelRect[]): void {
    if (this.next && this.nextCamera) this.copy(this.next, rects);
  }

  /** The picture begun by `beginNext` becomes the snapshot (all of the canvas was copied into it). */
  commitNext(): void {
    if (!this.next || !this.nextCamera) return;
    [this.texture, this.next] = [this.next, this.texture];
    this.camera = this.nextCamera;
    this.nextCamera = null;
  }

  /** The texture, made afresh when missing or when the canvas changed size. */
  private canvasSized(texture: Texture | null): Texture {
    const canvas = this.renderer.canvas;
    const res = this.renderer.resolution;
    if (texture && texture.source.pixelWidth === canvas.width && texture.source.pixelHeight === canvas.height) return texture;
    this.dropBlitTarget(texture);
    texture?.destroy(true);
    const source = new TextureSource({ width: canvas.width / res, height: canvas.height / res, resolution: res, scaleMode: 'linear', autoGenerateMipmaps: false });
    const made = new Texture({ source });
    this.matchCanvasFormat(source);
    return made;
  }

  /** Copies the rectangles of the canvas (all of it when null) into the texture, at the same place. */
  private copy(texture: Texture, rects: readonly PixelRect[] | null): void {
    if (rects === null && this.blitCanvas(texture)) return;
    const canvas = this.renderer.canvas;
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
   * Copies all of the canvas into the texture through a framebuffer blit:
   * a software renderer copies an opaque canvas's pixels into a texture
   * one by one, converting each, which cost most of a frame at every
   * retake, while a blit of the whole drawing buffer takes a fraction of
   * that. False, with nothing copied, on WebGL 1, for a canvas with alpha
   * (whose copy is quick) or when the texture cannot be drawn into.
   */
  private blitCanvas(texture: Texture): boolean {
    const r = this.renderer as WebGLRenderer;
    const gl = r.gl as WebGL2RenderingContext;
    // Only the opaque canvas's copy is slow; a blit out of a smoothed canvas needs the texture in its very format, which only it is sure of.
    if (r.context.webGLVersion !== 2 || gl.getContextAttributes()?.alpha !== false) return false;
    let framebuffer = this.blitTargets.get(texture);
    if (framebuffer === undefined) {
      // Made and checked once a texture: asking the context for the framebuffer's state waits for it to catch up.
      const made = gl.createFramebuffer();
      gl.bindFramebuffer(gl.DRAW_FRAMEBUFFER, made);
      gl.framebufferTexture2D(gl.DRAW_FRAMEBUFFER, gl.COLOR_ATTACHMENT0, gl.TEXTURE_2D, r.texture.getGlSource(texture.source).texture, 0);
      framebuffer = made && gl.checkFramebufferStatus(gl.DRAW_FRAMEBUFFER) === gl.FRAMEBUFFER_COMPLETE ? made : null;
      if (made && !framebuffer) gl.deleteFramebuffer(made);
      this.blitTargets.set(texture, framebuffer);
    }
    if (framebuffer) {
      const { width, height } = r.canvas;
      gl.bindFramebuffer(gl.READ_FRAMEBUFFER, null);
      gl.bindFramebuffer(gl.DRAW_FRAMEBUFFER, framebuffer);
      gl.disable(gl.SCISSOR_TEST);
      gl.blitFramebuffer(0, 0, width, height, 0, 0, width, height, gl.COLOR_BUFFER_BIT, gl.NEAREST);
    }
    // The renderer's caches of what is bound no longer hold.
    r.resetState();
    return framebuffer !== null;
  }

  /** Forgets the blit's framebuffer of a texture that goes. */
  private dropBlitTarget(texture: Texture | null): void {
    if (!texture) return;
    const framebuffer = this.blitTargets.get(texture);
    const gl = (this.renderer as Partial<WebGLRenderer>).gl;
    if (framebuffer && gl && !gl.isContextLost()) gl.deleteFramebuffer(framebuffer);
    this.blitTargets.delete(texture);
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
    this.shown = shown.box;
    // Moved by the camera alone, each pixel is the one drawn before; scaled, they are blended.
    const mode = shown.scale === 1 ? 'nearest' : 'linear';
    if (this.texture.source.scaleMode !== mode) this.texture.source.scaleMode = mode;
    return shown;
  }

  /**
   * Draws the picture on the canvas where `place` put it, replacing what
   * was there (only inside `clip`, device px, when given): the canvas
   * outside it keeps its old pixels, for the frame to draw over. False, with
   * nothing drawn, when there is nothing placed or no program to draw it
   * with. WebGL only.
   */
  draw(clip: PixelRect | null = null): boolean {
    const box = this.shown;
    if (!box || !this.texture || this.quadFailed) return false;
    const r = this.renderer as WebGLRenderer;
    const gl = r.gl;
    this.quad ??= this.makeQuad(gl);
    const quad = this.quad;
    if (!quad) {
      this.quadFailed = true;
      return false;
    }
    r.renderTarget.bind({ target: r.view.renderTarget, clear: false });
    r.texture.bind(this.texture, 0);
    // The renderer keeps its geometry in vertex array objects: the picture's corners go in the default one.
    gl.bindVertexArray(null);
    gl.useProgram(quad.program);
    gl.disable(gl.BLEND);
    gl.disable(gl.DEPTH_TEST);
    gl.disable(gl.STENCIL_TEST);
    gl.disable(gl.CULL_FACE);
    gl.colorMask(true, true, true, true);
    // Clip space, y up; the buffer's rows run bottom up, so the texture's first row goes at the box's bottom.
    const W = r.canvas.width / r.resolution;
    const H = r.canvas.height / r.resolution;
    gl.uniform4f(quad.box, (box.minX / W) * 2 - 1, 1 - (box.maxY / H) * 2, (box.maxX / W) * 2 - 1, 1 - (box.minY / H) * 2);
    gl.uniform1i(quad.picture, 0);
    gl.bindBuffer(gl.ARRAY_BUFFER, quad.corners);
    gl.enableVertexAttribArray(0);
    gl.vertexAttribPointer(0, 2, gl.FLOAT, false, 0, 0);
    if (clip) {
      gl.enable(gl.SCISSOR_TEST);
      gl.scissor(clip.x0, r.canvas.height - clip.y1, clip.x1 - clip.x0, clip.y1 - clip.y0);
    }
    gl.drawArrays(gl.TRIANGLE_STRIP, 0, 4);
    if (clip) gl.disable(gl.SCISSOR_TEST);
    gl.disableVertexAttribArray(0);
    gl.bindBuffer(gl.ARRAY_BUFFER, null);
    // The renderer's caches of what is bound and enabled no longer hold.
    r.resetState();
    return true;
  }

  private makeQuad(gl: WebGL2RenderingContext | WebGLRenderingContext): QuadProgram | null {
    const shader = (type: number, source: string) => {
      const s = gl.createShader(type);
      if (!s) return null;
      gl.shaderSource(s, source);
      gl.compileShader(s);
      return s;
    };
    const vs = shader(gl.VERTEX_SHADER, vertexSource);
    const fs = shader(gl.FRAGMENT_SHADER, fragmentSource);
    const program = gl.createProgram();
    const corners = gl.createBuffer();
    if (!vs || !fs || !program || !corners) return null;
    gl.attachShader(program, vs);
    gl.attachShader(program, fs);
    gl.bindAttribLocation(program, 0, 'aCorner');
    gl.linkProgram(program);
    gl.deleteShader(vs);
    gl.deleteShader(fs);
    if (!gl.getProgramParameter(program, gl.LINK_STATUS)) {
      gl.deleteProgram(program);
      gl.deleteBuffer(corners);
      return null;
    }
    gl.bindBuffer(gl.ARRAY_BUFFER, corners);
    gl.bufferData(gl.ARRAY_BUFFER, new Float32Array([0, 0, 1, 0, 0, 1, 1, 1]), gl.STATIC_DRAW);
    gl.bindBuffer(gl.ARRAY_BUFFER, null);
    return { program, corners, box: gl.getUniformLocation(program, 'uBox'), picture: gl.getUniformLocation(program, 'uPicture') };
  }

  destroy(): void {
    this.dropBlitTarget(this.texture);
    this.dropBlitTarget(this.next);
    this.texture?.destroy(true);
    this.texture = null;
    this.next?.destroy(true);
    this.next = null;
    const gl = (this.renderer as Partial<WebGLRenderer>).gl;
    if (this.quad && gl && !gl.isContextLost()) {
      gl.deleteProgram(this.quad.program);
      gl.deleteBuffer(this.quad.corners);
    }
    this.quad = null;
  }
}
