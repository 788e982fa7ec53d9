// The page's microphone, captured through the web view's media streams for the back end's
// speech features (instant shadowing, voice chat).

import { lowerVoiceCapture, raiseVoiceCapture } from './assistant/faceSignals';

// Samples per block sent to the back end (about 43 ms at 48 kHz).
const BLOCK = 2048;

const WORKLET = `
class PcmCapture extends AudioWorkletProcessor {
  constructor() { super(); this.buf = new Float32Array(${BLOCK}); this.n = 0; }
  process(inputs) {
    const ch = inputs[0] && inputs[0][0];
    if (ch) {
      for (let i = 0; i < ch.length; i++) {
        this.buf[this.n++] = ch[i];
        if (this.n === this.buf.length) { this.port.postMessage(this.buf.slice(0)); this.n = 0; }
      }
    }
    return true;
  }
}
registerProcessor('pcm-capture', PcmCapture);
`;

// The microphone with echo cancellation, in blocks of 32-bit samples at the context's rate; `stop`
// releases everything it holds, every track of the stream included.
export async function openMicrophone(onBlock: (samples: Float32Array, rate: number) => void) {
  const stream = await navigator.mediaDevices.getUserMedia({
    audio: { echoCancellation: true, noiseSuppression: true },
    video: false,
  });
  let ctx: AudioContext | null = null;
  let url: string | null = null;
  try {
    ctx = new AudioContext();
    url = URL.createObjectURL(new Blob([WORKLET], { type: 'application/javascript' }));
    await ctx.audioWorklet.addModule(url);
    const source = ctx.createMediaStreamSource(stream);
    const node = new AudioWorkletNode(ctx, 'pcm-capture');
    const mute = ctx.createGain();
    mute.gain.value = 0;
    const rate = Math.round(ctx.sampleRate);
    node.port.onmessage = (e: MessageEvent<Float32Array>) => onBlock(e.data, rate);
    source.connect(node);
    node.connect(mute);
    mute.connect(ctx.destination);
    const c = ctx;
    // The assistant's face listens while any capture is open.
    raiseVoiceCapture();
    let stopped = false;
    return {
      stop: () => {
        if (!stopped) lowerVoiceCapture();
        stopped = true;
        node.port.onmessage = null;
        source.disconnect();
        node.disconnect();
        stream.getTracks().forEach((t) => t.stop());
        // The tracks are stopped above; closing the context only frees its memory.
        c.close().catch(() => {});
        if (url) URL.revokeObjectURL(url);
      },
    };
  } catch (e) {
    stream.getTracks().forEach((t) => t.stop());
    // The tracks are stopped above; closing the context only frees its memory.
    ctx?.close().catch(() => {});
    if (url) URL.revokeObjectURL(url);
    throw e;
  }
}

