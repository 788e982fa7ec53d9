// The virtual display itself, beside the web view: the toolkit's own menus are drawn by the X
// server, so they are driven with xdotool and seen in xwd's pictures of the screen.

import { spawnSync } from 'node:child_process';

function run(command, args, env, { binary = false } = {}) {
  const r = spawnSync(command, args, { env, timeout: 20000, encoding: binary ? 'buffer' : 'utf8', maxBuffer: 64 << 20 });
  if (r.error) throw r.error;
  if (r.status !== 0) throw new Error(`${command} ${args.join(' ')} failed: ${r.stderr}`);
  return r.stdout;
}

export const xdotool = (env, ...args) => run('xdotool', args, env);

// The screen as {width, height, pixel(x, y)} with 0xRRGGBB pixels, from an XWD picture.
export function screen(env) {
  const b = run('xwd', ['-root', '-silent'], env, { binary: true });
  const u32 = (i) => b.readUInt32BE(i * 4);
  const headerSize = u32(0);
  const [width, height] = [u32(4), u32(5)];
  const byteOrder = u32(7);
  const bitsPerPixel = u32(11);
  const bytesPerLine = u32(12);
  const ncolors = u32(19);
  if (bitsPerPixel !== 24 && bitsPerPixel !== 32) throw new Error(`xwd gave ${bitsPerPixel} bits per pixel`);
  const bytes = bitsPerPixel / 8;
  const data = headerSize + ncolors * 12;
  return {
    width,
    height,
    pixel(x, y) {
      const at = data + y * bytesPerLine + x * bytes;
      const v = bytes === 4 ? (byteOrder === 0 ? b.readUInt32LE(at) : b.readUInt32BE(at)) : byteOrder === 0 ? b.readUIntLE(at, 3) : b.readUIntBE(at, 3);
      return v & 0xffffff;
    },
  };
}

// How many pixels of the rectangle differ between two pictures.
export function differingPixels(a, b, { x, y, width, height }) {
  let n = 0;
  for (let j = y; j < y + height; j++) for (let i = x; i < x + width; i++) if (a.pixel(i, j) !== b.pixel(i, j)) n += 1;
  return n;
}
