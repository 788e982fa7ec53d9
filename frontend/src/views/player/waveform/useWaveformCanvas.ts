// The waveform's drawing surface: one renderer for the canvas's whole life (WebGL where the web
// view has it, its 2D context otherwise) that paints the scene each time it changes.
import { useEffect, useMemo, useRef, useState } from 'react';
import { buildScene, paint2d, type SceneInput } from './waveformDraw';
import { createGlRenderer, type GlRenderer } from './waveformGl';

export function useWaveformCanvas(input: SceneInput) {
  const canvasRef = useRef<HTMLCanvasElement | null>(null);
  // The renderer and the canvas it was made for: a context is made once per canvas, and a WebGL
  // context taken again would lose what the first one set up.
  const made = useRef<{ canvas: HTMLCanvasElement; gl: GlRenderer | null } | null>(null);
  const [renderer, setRenderer] = useState<'webgl' | '2d'>('2d');
  useEffect(() => {
    const canvas = canvasRef.current;
    if (!canvas || made.current?.canvas === canvas) return;
    made.current = { canvas, gl: createGlRenderer(canvas) };
    setRenderer(made.current.gl ? 'webgl' : '2d');
  }, []);

  const { view, peaks, msPerPeak, preset, gridMs, pitch, spectrogram } = input;
  const { fromSec, pxPerSec, width, height } = view;
  const scene = useMemo(
    () => buildScene({ view: { fromSec, pxPerSec, width, height }, peaks, msPerPeak, preset, gridMs, pitch, spectrogram }),
    [fromSec, pxPerSec, width, height, peaks, msPerPeak, preset, gridMs, pitch, spectrogram],
  );
  useEffect(() => {
    const canvas = canvasRef.current;
    if (!canvas) return;
    const gl = made.current?.canvas === canvas ? made.current.gl : null;
    if (gl) gl.paint(scene);
    else {
      const ctx = canvas.getContext('2d');
      if (ctx) paint2d(ctx, scene);
    }
  }, [scene, renderer]);

  return { canvasRef, renderer };
}
