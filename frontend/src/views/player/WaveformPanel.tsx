// The waveform panel: the peaks around the playhead at the chosen zoom, the cues on their lane,
// and in Pro Mode the edge nudges and the Issues list.
import { useEffect, useMemo, useRef, useState } from 'react';
import { invoke } from '../../bridge/invoke';
import { isTyping } from '../../keyboard/combo';
import { useT } from '../../i18n/useT';
import { appStore, useApp } from '../../store';
import type { Cue } from '../../store/types';
import { seekTo, showHud, tr } from './actions';
import { createZoomLoader } from './payloads';
import { cueIssues, moveEdge, nudgeStep, PX_PER_SEC_AT_1, toMs, ZOOM_LEVELS } from './rules';

const HEIGHT = 120;

function drawPeaks(canvas: HTMLCanvasElement, peaks: Float32Array, msPerPeak: number, fromSec: number, pxPerSec: number) {
  const ctx = canvas.getContext('2d');
  if (!ctx) return;
  const w = canvas.width;
  const h = canvas.height;
  ctx.fillStyle = '#11151c';
  ctx.fillRect(0, 0, w, h);
  if (!(msPerPeak > 0) || peaks.length === 0) return;
  ctx.fillStyle = '#5fb3ff';
  const pairs = peaks.length / 2;
  for (let x = 0; x < w; x++) {
    const a = Math.floor(((fromSec + x / pxPerSec) * 1000) / msPerPeak);
    const b = Math.max(a + 1, Math.floor(((fromSec + (x + 1) / pxPerSec) * 1000) / msPerPeak));
    if (a >= pairs) break;
    let lo = 0;
    let hi = 0;
    for (let j = Math.max(0, a); j < b && j < pairs; j++) {
      lo = Math.min(lo, peaks[2 * j]);
      hi = Math.max(hi, peaks[2 * j + 1]);
    }
    const y0 = h / 2 - (hi * h) / 2;
    const y1 = h / 2 - (lo * h) / 2;
    ctx.fillRect(x, y0, 1, Math.max(1, y1 - y0));
  }
}

const signed = (ms: number) => `${ms >= 0 ? '+' : '−'}${Math.abs(Math.round(ms))} ms`;

export function WaveformPanel({ fps }: { fps: number | null }) {
  const tt = useT();
  const peaks = useApp((s) => s.waveformData);
  const spp = useApp((s) => s.waveformSamplesPerPeak);
  const audioMs = useApp((s) => s.waveformAudioMs);
  const loading = useApp((s) => s.waveformLoading);
  const error = useApp((s) => s.waveformError);
  const cues = useApp((s) => s.subtitles);
  const t = useApp((s) => s.currentTime);
  const pro = useApp((s) => s.waveformProMode);
  const [zoom, setZoom] = useState(1);
  const [selected, setSelected] = useState<number | null>(null);
  const [width, setWidth] = useState(800);
  const canvasRef = useRef<HTMLCanvasElement | null>(null);
  const boxRef = useRef<HTMLDivElement | null>(null);

  const loader = useMemo(
    () =>
      createZoomLoader({
        invoke,
        currentVideoId: () => appStore.getState().videoId,
        onPeaks: (_id, p) => {
          const s = appStore.getState();
          s.setWaveformFields({ waveformSamplesPerPeak: p.samplesPerPeak });
          s.setWaveformData(p.data);
        },
        onError: (e) => console.warn('get_waveform_zoom failed:', e),
      }),
    [],
  );
  useEffect(() => () => loader.cancel(), [loader]);

  const changeZoom = (z: number) => {
    setZoom(z);
    const s = appStore.getState();
    if (s.videoId == null || !s.videoPath) return;
    loader.zoomed({ videoId: s.videoId, videoPath: s.videoPath, zoom: z, loadedSpp: s.waveformSamplesPerPeak, minSpp: s.waveformMinSamplesPerPeak });
  };

  useEffect(() => {
    const el = boxRef.current;
    if (!el) return;
    const measure = () => setWidth(Math.max(200, Math.floor(el.clientWidth || 800)));
    measure();
    window.addEventListener('resize', measure);
    return () => window.removeEventListener('resize', measure);
  }, []);

  const pxPerSec = PX_PER_SEC_AT_1 * zoom;
  const span = width / pxPerSec;
  const fromSec = Math.max(0, t - span / 2);
  const msPerPeak = spp > 0 ? (spp * 1000) / 16000 : 0;

  useEffect(() => {
    const c = canvasRef.current;
    if (c) drawPeaks(c, peaks, msPerPeak, fromSec, pxPerSec);
  }, [peaks, msPerPeak, fromSec, pxPerSec, width]);

  // Pro Mode's edge nudges: , . move the start, < > the end, by a frame (Shift ten, Alt 1 ms).
  useEffect(() => {
    if (!pro) return;
    const onKey = (e: KeyboardEvent) => {
      if (e.defaultPrevented || isTyping(e.target) || e.ctrlKey || e.metaKey) return;
      if (!',.<>'.includes(e.key)) return;
      e.preventDefault();
      const s = appStore.getState();
      const frameRate = fps ?? 30;
      const cue = selected != null ? s.subtitles.find((c) => c.id === selected) : undefined;
      if (!cue) {
        const el = s.videoEl;
        if (!el) return;
        el.pause();
        const frames = e.key === '<' || e.key === '>' ? 10 : 1;
        const dir = e.key === ',' || e.key === '<' ? -1 : 1;
        seekTo(el.currentTime + (dir * frames) / frameRate);
        return;
      }
      const edge = e.key === ',' || e.key === '.' ? 'start' : 'end';
      const dir = e.key === ',' || e.key === '<' ? -1 : 1;
      const step = nudgeStep(frameRate, edge === 'start' && e.shiftKey, e.altKey);
      void nudge(cue, edge, dir * step);
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [pro, selected, fps]);

  const issues = useMemo(() => (pro ? cueIssues(cues) : []), [pro, cues]);

  const visible = cues.filter((c) => c.end_time >= fromSec && c.start_time <= fromSec + span);

  return (
    <div className="waveform-panel" data-testid="waveform-panel" ref={boxRef} style={{ marginTop: '0.5em' }}>
      <div className="waveform-toolbar" style={{ display: 'flex', gap: '0.4em', alignItems: 'center' }}>
        <span>{tt('pl_zoom')}</span>
        {ZOOM_LEVELS.map((z) => (
          <button key={z} type="button" data-testid={`wf-zoom-${z}`} aria-pressed={zoom === z} onClick={() => changeZoom(z)}>
            {z}×
          </button>
        ))}
        <label>
          <input
            type="checkbox"
            data-testid="wf-pro-mode"
            checked={pro}
            onChange={() => appStore.getState().setWaveformFields({ waveformProMode: !pro })}
          />
          {tt('pl_pro_mode')}
        </label>
        <span className="muted" data-testid="wf-fps">
          {tt('wf_fps', { fps: fps ?? tt('wf_fps_default') })}
        </span>
      </div>
      {loading && <p className="muted">{tt('pl_waveform_loading')}</p>}
      {error && <p className="error">{tt('pl_waveform_failed', { error })}</p>}
      <div style={{ position: 'relative', height: HEIGHT + 28 }}>
        <canvas
          ref={canvasRef}
          data-testid="wf-canvas"
          data-peaks={peaks.length / 2}
          data-audio-ms={audioMs}
          width={width}
          height={HEIGHT}
          style={{ width: '100%', height: HEIGHT, display: 'block', cursor: 'pointer' }}
          onClick={(e) => {
            const r = (e.target as HTMLCanvasElement).getBoundingClientRect();
            seekTo(fromSec + ((e.clientX - r.left) / r.width) * span);
          }}
        />
        <div
          className="wf-playhead"
          style={{ position: 'absolute', top: 0, height: HEIGHT, width: 1, background: '#ff5a5a', left: `${((t - fromSec) / span) * 100}%` }}
        />
        {visible.map((c: Cue) => (
          <button
            key={c.id}
            type="button"
            data-testid={`wf-cue-${c.id}`}
            aria-pressed={selected === c.id}
            title={c.text}
            onClick={() => setSelected(selected === c.id ? null : c.id)}
            style={{
              position: 'absolute',
              top: HEIGHT + 2,
              height: 24,
              left: `${((c.start_time - fromSec) / span) * 100}%`,
              width: `${((c.end_time - c.start_time) / span) * 100}%`,
              overflow: 'hidden',
              whiteSpace: 'nowrap',
              fontSize: '0.75em',
              background: selected === c.id ? '#ffd24a' : '#2b3648',
              color: selected === c.id ? '#000' : '#fff',
              border: 0,
              padding: '0 2px',
            }}
          >
            {c.text}
          </button>
        ))}
      </div>
      {pro && (
        <div className="wf-issues" data-testid="wf-issues">
          <h3>{tt('wf_issues')}</h3>
          {issues.length === 0 ? (
            <p className="muted">{tt('wf_no_issues')}</p>
          ) : (
            <ul>
              {issues.map((is, k) => (
                <li key={k} data-testid={`wf-issue-${is.cueId}`}>
                  <button type="button" onClick={() => {
                    const c = cues.find((x) => x.id === is.cueId);
                    if (c) {
                      setSelected(c.id);
                      seekTo(c.start_time);
                    }
                  }}>
                    {tt(is.key, is.vars as Record<string, string | number>)}
                  </button>
                </li>
              ))}
            </ul>
          )}
        </div>
      )}
    </div>
  );
}

// The change shows at once and is saved after; a failed save puts the old times back.
async function nudge(cue: Cue, edge: 'start' | 'end', deltaMs: number) {
  const s = appStore.getState();
  const mediaMs = Math.round((Number.isFinite(s.duration) ? s.duration : 0) * 1000) || s.waveformAudioMs;
  const before = toMs(cue);
  const after = moveEdge(before, edge, deltaMs, mediaMs);
  if (after.startMs === before.startMs && after.endMs === before.endMs) return;
  const start = after.startMs / 1000;
  const end = after.endMs / 1000;
  s.updateSubtitleTiming(cue.id, start, end);
  const moved = edge === 'start' ? after.startMs - before.startMs : after.endMs - before.endMs;
  showHud(tr(edge === 'start' ? 'pl_hud_cue_start' : 'pl_hud_cue_end', { delta: signed(moved) }), 2200);
  try {
    await invoke('update_subtitle', { subtitleId: cue.id, text: cue.text, startTime: start, endTime: end, speaker: cue.speaker ?? null });
  } catch (e) {
    console.warn('update_subtitle failed:', e);
    appStore.getState().updateSubtitleTiming(cue.id, cue.start_time, cue.end_time);
    appStore.getState().notify(tr('wf_change_undone'));
  }
}
