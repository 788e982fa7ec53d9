// The virtual display itself, beside the web view: the toolkit's own menus are drawn by the X
// server, so they are driven with xdotool and seen in xwd's pictures of the screen.

import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import zlib from 'node:zlib';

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

// The blocks of `size`×`size` pixels in the rectangle whose mean colour differs between the two
// pictures by more than `level` in a channel: what changes for the eye. Text the web view draws
// again with other smoothing moves a block's mean by a level or so; a piece of a menu left
// behind (drawn black without a compositor), even a one-pixel line of its border, by far more.
export function differingBlocks(a, b, { x, y, width, height }, size = 8, level = 16) {
  let n = 0;
  for (let by = y; by < y + height; by += size) {
    for (let bx = x; bx < x + width; bx += size) {
      const sums = [0, 0, 0];
      let count = 0;
      for (let j = by; j < Math.min(by + size, y + height); j++) {
        for (let i = bx; i < Math.min(bx + size, x + width); i++) {
          const p = a.pixel(i, j);
          const q = b.pixel(i, j);
          sums[0] += ((p >> 16) & 0xff) - ((q >> 16) & 0xff);
          sums[1] += ((p >> 8) & 0xff) - ((q >> 8) & 0xff);
          sums[2] += (p & 0xff) - (q & 0xff);
          count += 1;
        }
      }
      if (Math.max(...sums.map(Math.abs)) / count > level) n += 1;
    }
  }
  return n;
}

// Writes the rectangle of a picture as a PNG file (for the artifacts of a failed check).
export function savePng(pic, { x, y, width, height }, file) {
  const raw = Buffer.alloc((width * 3 + 1) * height);
  for (let j = 0; j < height; j++) {
    const row = j * (width * 3 + 1);
    for (let i = 0; i < width; i++) {
      const p = pic.pixel(x + i, y + j);
      raw[row + 1 + i * 3] = (p >> 16) & 0xff;
      raw[row + 2 + i * 3] = (p >> 8) & 0xff;
      raw[row + 3 + i * 3] = p & 0xff;
    }
  }
  const crcTable = Array.from({ length: 256 }, (_, n) => {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    return c >>> 0;
  });
  const crc = (buf) => {
    let c = 0xffffffff;
    for (const byte of buf) c = crcTable[(c ^ byte) & 0xff] ^ (c >>> 8);
    return (c ^ 0xffffffff) >>> 0;
  };
  const chunk = (type, data) => {
    const head = Buffer.alloc(8);
    head.writeUInt32BE(data.length, 0);
    head.write(type, 4, 'ascii');
    const tail = Buffer.alloc(4);
    tail.writeUInt32BE(crc(Buffer.concat([head.subarray(4), data])), 0);
    return Buffer.concat([head, data, tail]);
  };
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(width, 0);
  ihdr.writeUInt32BE(height, 4);
  ihdr[8] = 8; // bit depth
  ihdr[9] = 2; // truecolour
  fs.writeFileSync(
    file,
    Buffer.concat([
      Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
      chunk('IHDR', ihdr),
      chunk('IDAT', zlib.deflateSync(raw)),
      chunk('IEND', Buffer.alloc(0)),
    ]),
  );
}
