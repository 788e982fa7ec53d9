// The WebGL renderer of the waveform scene. Every rectangle becomes two triangles and every line
// segment a quad of the line's width, in pixel coordinates that the vertex shader maps to clip
// space; the spectrogram image is a texture over the whole view. Where the web view has no
// WebGL (a software display, for one) `createGlRenderer` answers null and the 2D canvas draws.
import type { Scene } from './waveformDraw';

export interface Triangles {
  // x, y per vertex in pixels (y down), three vertices per triangle
  positions: Float32Array;
  // r, g, b per vertex in 0..1
  colours: Float32Array;
}

export function sceneTriangles(scene: Scene): Triangles {
  const pos: number[] = [];
  const col: number[] = [];
  const quad = (ax: number, ay: number, bx: number, by: number, cx: number, cy: number, dx: number, dy: number, c: number[]) => {
    pos.push(ax, ay, bx, by, cx, cy, ax, ay, cx, cy, dx, dy);
    for (let i = 0; i < 6; i++) col.push(c[0], c[1], c[2]);
  };
  for (const r of scene.rects) {
    const c = [r.colour[0] / 255, r.colour[1] / 255, r.colour[2] / 255];
    quad(r.x, r.y, r.x + r.w, r.y, r.x + r.w, r.y + r.h, r.x, r.y + r.h, c);
  }
  for (const l of scene.lines) {
    const c = [l.colour[0] / 255, l.colour[1] / 255, l.colour[2] / 255];
    const half = l.width / 2;
    for (let i = 0; i + 3 < l.points.length; i += 2) {
      const [x0, y0, x1, y1] = [l.points[i], l.points[i + 1], l.points[i + 2], l.points[i + 3]];
      const len = Math.hypot(x1 - x0, y1 - y0) || 1;
      const nx = (-(y1 - y0) / len) * half;
      const ny = ((x1 - x0) / len) * half;
      quad(x0 + nx, y0 + ny, x1 + nx, y1 + ny, x1 - nx, y1 - ny, x0 - nx, y0 - ny, c);
    }
  }
  return { positions: new Float32Array(pos), colours: new Float32Array(col) };
}

const VERTEX = `
attribute vec2 a_pos;
attribute vec3 a_col;
uniform vec2 u_size;
varying vec3 v_col;
void main() {
  vec2 clip = (a_pos / u_size) * 2.0 - 1.0;
  gl_Position = vec4(clip.x, -clip.y, 0.0, 1.0);
  v_col = a_col;
}`;
const FRAGMENT = `
precision mediump float;
varying vec3 v_col;
void main() { gl_FragColor = vec4(v_col, 1.0); }`;
const IMAGE_VERTEX = `
attribute vec2 a_pos;
varying vec2 v_uv;
void main() {
  v_uv = vec2((a_pos.x + 1.0) / 2.0, (1.0 - a_pos.y) / 2.0);
  gl_Position = vec4(a_pos, 0.0, 1.0);
}`;
const IMAGE_FRAGMENT = `
precision mediump float;
uniform sampler2D u_tex;
varying vec2 v_uv;
void main() { gl_FragColor = texture2D(u_tex, v_uv); }`;

function program(gl: WebGLRenderingContext, vs: string, fs: string): WebGLProgram | null {
  const make = (type: number, src: string) => {
    const s = gl.createShader(type);
    if (!s) return null;
    gl.shaderSource(s, src);
    gl.compileShader(s);
    return gl.getShaderParameter(s, gl.COMPILE_STATUS) ? s : null;
  };
  const v = make(gl.VERTEX_SHADER, vs);
  const f = make(gl.FRAGMENT_SHADER, fs);
  const p = gl.createProgram();
  if (!v || !f || !p) return null;
  gl.attachShader(p, v);
  gl.attachShader(p, f);
  gl.linkProgram(p);
  return gl.getProgramParameter(p, gl.LINK_STATUS) ? p : null;
}

export interface GlRenderer {
  paint(scene: Scene): void;
}

export function createGlRenderer(canvas: HTMLCanvasElement): GlRenderer | null {
  let gl: WebGLRenderingContext | null = null;
  try {
    gl = canvas.getContext('webgl', { antialias: false, preserveDrawingBuffer: true }) as WebGLRenderingContext | null;
  } catch {
    gl = null;
  }
  if (!gl) return null;
  const shapes = program(gl, VERTEX, FRAGMENT);
  const images = program(gl, IMAGE_VERTEX, IMAGE_FRAGMENT);
  if (!shapes || !images) return null;
  const posBuf = gl.createBuffer();
  const colBuf = gl.createBuffer();
  const quadBuf = gl.createBuffer();
  const tex = gl.createTexture();
  if (!posBuf || !colBuf || !quadBuf || !tex) return null;
  const g = gl;
  return {
    paint(scene) {
      g.viewport(0, 0, scene.width, scene.height);
      const [r, gr, b] = scene.background;
      g.clearColor(r / 255, gr / 255, b / 255, 1);
      g.clear(g.COLOR_BUFFER_BIT);
      if (scene.image) {
        g.useProgram(images);
        g.enable(g.BLEND);
        g.blendFunc(g.SRC_ALPHA, g.ONE_MINUS_SRC_ALPHA);
        g.bindTexture(g.TEXTURE_2D, tex);
        g.texParameteri(g.TEXTURE_2D, g.TEXTURE_MIN_FILTER, g.NEAREST);
        g.texParameteri(g.TEXTURE_2D, g.TEXTURE_MAG_FILTER, g.NEAREST);
        g.texParameteri(g.TEXTURE_2D, g.TEXTURE_WRAP_S, g.CLAMP_TO_EDGE);
        g.texParameteri(g.TEXTURE_2D, g.TEXTURE_WRAP_T, g.CLAMP_TO_EDGE);
        g.texImage2D(g.TEXTURE_2D, 0, g.RGBA, scene.width, scene.height, 0, g.RGBA, g.UNSIGNED_BYTE, new Uint8Array(scene.image.buffer, scene.image.byteOffset, scene.image.byteLength));
        g.bindBuffer(g.ARRAY_BUFFER, quadBuf);
        g.bufferData(g.ARRAY_BUFFER, new Float32Array([-1, -1, 1, -1, 1, 1, -1, -1, 1, 1, -1, 1]), g.STREAM_DRAW);
        const loc = g.getAttribLocation(images, 'a_pos');
        g.enableVertexAttribArray(loc);
        g.vertexAttribPointer(loc, 2, g.FLOAT, false, 0, 0);
        g.drawArrays(g.TRIANGLES, 0, 6);
        g.disable(g.BLEND);
      }
      const t = sceneTriangles(scene);
      if (t.positions.length === 0) return;
      g.useProgram(shapes);
      g.uniform2f(g.getUniformLocation(shapes, 'u_size'), scene.width, scene.height);
      const bind = (buf: WebGLBuffer, data: Float32Array, name: string, size: number) => {
        g.bindBuffer(g.ARRAY_BUFFER, buf);
        g.bufferData(g.ARRAY_BUFFER, data, g.STREAM_DRAW);
        const loc = g.getAttribLocation(shapes, name);
        g.enableVertexAttribArray(loc);
        g.vertexAttribPointer(loc, size, g.FLOAT, false, 0, 0);
      };
      bind(posBuf, t.positions, 'a_pos', 2);
      bind(colBuf, t.colours, 'a_col', 3);
      g.drawArrays(g.TRIANGLES, 0, t.positions.length / 2);
    },
  };
}
