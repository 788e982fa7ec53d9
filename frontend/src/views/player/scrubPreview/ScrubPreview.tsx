// A seek bar under the video with a preview still of the hovered time, cut from the media's
// scrub sprite sheet (asked for on the first hover; a failure leaves the bar without previews
// for that media).
import { useEffect, useRef, useState } from 'react';
import { appStore, useApp } from '../../../store';
import { fileUrl } from '../../../shared/fileUrl';
import { seekTo } from '../playback';
import { api } from '../../../api';
import type { SpriteIndex } from '../../../api/media';
import { spriteCell } from './rules';

const clock = (s: number) => {
  const t = Math.max(0, Math.floor(s));
  const h = Math.floor(t / 3600);
  const m = Math.floor(t / 60) % 60;
  const sec = String(t % 60).padStart(2, '0');
  return h > 0 ? `${h}:${String(m).padStart(2, '0')}:${sec}` : `${m}:${sec}`;
};

type Sprite = { videoId: number; url: string; index: SpriteIndex } | { videoId: number; failed: true } | null;

export function ScrubPreview() {
  const videoId = useApp((s) => s.videoId);
  const videoPath = useApp((s) => s.videoPath);
  const duration = useApp((s) => s.duration);
  const currentTime = useApp((s) => s.currentTime);
  const [sprite, setSprite] = useState<Sprite>(null);
  const [hover, setHover] = useState<{ x: number; t: number } | null>(null);
  const asked = useRef<number | null>(null);
  const bar = useRef<HTMLDivElement>(null);

  useEffect(() => {
    setSprite(null);
    setHover(null);
    asked.current = null;
  }, [videoId]);

  const ask = () => {
    if (videoId == null || !videoPath || asked.current === videoId) return;
    asked.current = videoId;
    const id = videoId;
    api.media.ensureScrubSprite({ videoId: id, videoPath })
      .then((r) => {
        if (appStore.getState().videoId !== id) return;
        if (!r || typeof r.spritePath !== 'string' || !r.index) throw new Error('no sprite');
        setSprite({ videoId: id, url: fileUrl('speakerimg', r.spritePath), index: r.index });
      })
      .catch((e) => {
        console.warn('scrub preview unavailable:', e);
        if (appStore.getState().videoId === id) setSprite({ videoId: id, failed: true });
      });
  };

  const d = Number.isFinite(duration) && duration > 0 ? duration : 0;
  const timeAt = (clientX: number) => {
    const r = bar.current?.getBoundingClientRect();
    if (!r || r.width <= 0 || d <= 0) return null;
    const x = Math.min(r.width, Math.max(0, clientX - r.left));
    return { x, t: (x / r.width) * d };
  };

  const ready = sprite && 'url' in sprite && sprite.videoId === videoId ? sprite : null;
  const cell = ready && hover ? spriteCell(ready.index, hover.t) : null;
  return (
    <div
      ref={bar}
      data-testid="scrub-bar"
      role="slider"
      aria-valuemin={0}
      aria-valuemax={Math.round(d)}
      aria-valuenow={Math.round(currentTime)}
      data-playhead={currentTime}
      style={{ position: 'relative', height: 10, background: 'rgba(128,128,128,0.35)', borderRadius: 5, cursor: 'pointer', margin: '0.3em 0' }}
      onMouseEnter={ask}
      onMouseMove={(e) => setHover(timeAt(e.clientX))}
      onMouseLeave={() => setHover(null)}
      onClick={(e) => {
        const h = timeAt(e.clientX);
        if (h) seekTo(h.t);
      }}
    >
      <div style={{ position: 'absolute', left: 0, top: 0, bottom: 0, width: d ? `${(currentTime / d) * 100}%` : 0, background: '#5fb3ff', borderRadius: 5 }} />
      {hover && (
        <div
          data-testid="scrub-preview"
          style={{ position: 'absolute', bottom: 14, left: hover.x, transform: 'translateX(-50%)', pointerEvents: 'none', textAlign: 'center', zIndex: 6 }}
        >
          {ready && cell && (
            <div
              data-testid="scrub-still"
              style={{
                width: ready.index.cellW,
                height: ready.index.cellH,
                backgroundImage: `url("${ready.url}")`,
                backgroundPosition: `-${cell.x}px -${cell.y}px`,
                backgroundRepeat: 'no-repeat',
                border: '1px solid #000',
              }}
            />
          )}
          <span style={{ background: 'rgba(0,0,0,0.7)', color: '#fff', padding: '0 0.3em', borderRadius: 3, fontSize: '0.8em' }}>{clock(hover.t)}</span>
        </div>
      )}
    </div>
  );
}
