// Media files made for a test by ffmpeg from its generated sources: a test picture and a tone,
// and a take of a tone alone.

import { spawnSync } from 'node:child_process';

const kinds = {
  // H.264 video and AAC audio in an MP4.
  mp4: ['-c:v', 'libx264', '-pix_fmt', 'yuv420p', '-preset', 'ultrafast', '-c:a', 'aac', '-movflags', '+faststart'],
  // VP9 video and Opus audio in a WebM.
  webm: ['-c:v', 'libvpx-vp9', '-deadline', 'realtime', '-cpu-used', '8', '-b:v', '200k', '-c:a', 'libopus'],
};

export function makeClip(file, { seconds = 2, kind = file.split('.').pop() } = {}) {
  const codec = kinds[kind];
  if (!codec) throw new Error(`no recipe for ${kind}`);
  const r = spawnSync(
    'ffmpeg',
    [
      '-hide_banner', '-loglevel', 'error', '-y',
      '-f', 'lavfi', '-i', `testsrc=size=320x240:rate=25:duration=${seconds}`,
      '-f', 'lavfi', '-i', `sine=frequency=440:sample_rate=48000:duration=${seconds}`,
      ...codec, '-shortest', file,
    ],
    { encoding: 'utf8', timeout: 60000 },
  );
  if (r.status !== 0) throw new Error(`ffmpeg failed for ${file}: ${r.stderr || r.error}`);
  return file;
}

// A mono 16-bit WAV of a tone, as a recorded take is stored.
export function makeTone(file, { seconds = 1, frequency = 220 } = {}) {
  const r = spawnSync(
    'ffmpeg',
    [
      '-hide_banner', '-loglevel', 'error', '-y',
      '-f', 'lavfi', '-i', `sine=frequency=${frequency}:sample_rate=16000:duration=${seconds}`,
      '-ac', '1', '-c:a', 'pcm_s16le', file,
    ],
    { encoding: 'utf8', timeout: 60000 },
  );
  if (r.status !== 0) throw new Error(`ffmpeg failed for ${file}: ${r.stderr || r.error}`);
  return file;
}
