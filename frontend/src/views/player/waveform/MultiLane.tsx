// The cue lanes under the waveform: one lane in the single view, one per speaker (and
// Unassigned) in the multi view. Cues are selected by click (Ctrl/Cmd toggles, Shift extends);
// in Pro Mode Ctrl/Cmd+drag on a lane draws a new cue, and split mode shows scissors between the
// words of the selected cue.
import { useRef, useState } from 'react';
import { useT } from '../../../i18n/useT';
import type { Cue } from '../../../store/types';
import { planSplit } from './proEdits';
import { drawnSpan, type Lane } from './proKeys';
import './messages';
import { useWindowKeys } from '../../../shared/useWindowKeys';

const LANE_H = 24;

export interface LanesProps {
  lanes: Lane[];
  fromSec: number;
  span: number;
  selected: readonly number[];
  activeLane: string | null;
  pro: boolean;
  splitCueId: number | null;
  cuts: ReadonlySet<number>;
  onCueClick(cue: Cue, e: { ctrl: boolean; shift: boolean }): void;
  onLaneClick(key: string | null): void;
  onToggleCut(k: number): void;
  onDraw(lane: Lane, startMs: number, endMs: number): void;
}

export function MultiLane(p: LanesProps) {
  const tt = useT();
  const [drag, setDrag] = useState<{ lane: number; aMs: number; bMs: number } | null>(null);
  const boxes = useRef<(HTMLDivElement | null)[]>([]);
  const drawing = drag != null;

  // Escape cancels a cue being drawn before anything else it would do.
  useWindowKeys(
    {
      keydown: (e) => {
        if (!drawing || e.key !== 'Escape') return;
        e.preventDefault();
        e.stopPropagation();
        setDrag(null);
      },
    },
    { capture: true },
  );
  const pct = (sec: number) => `${((sec - p.fromSec) / p.span) * 100}%`;
  const msAt = (lane: number, clientX: number) => {
    const el = boxes.current[lane];
    if (!el) return 0;
    const r = el.getBoundingClientRect();
    return Math.round((p.fromSec + ((clientX - r.left) / (r.width || 1)) * p.span) * 1000);
  };

  return (
    <div className="wf-lanes" data-testid="wf-lanes">
      {p.lanes.map((lane, li) => {
        const ghost = drag && drag.lane === li ? drawnSpan(drag.aMs, drag.bMs, lane.cues) : null;
        return (
          <div key={lane.key ?? 'all'} style={{ display: 'flex', marginTop: 2 }}>
            <div
              ref={(el) => {
                boxes.current[li] = el;
              }}
              data-testid={`wf-lane-${lane.key == null ? 'all' : lane.key || 'none'}`}
              aria-selected={p.activeLane === lane.key}
              style={{ position: 'relative', flex: 1, height: LANE_H, background: p.activeLane === lane.key && lane.key != null ? '#1c2330' : '#151a22', overflow: 'hidden' }}
              onPointerDown={(e) => {
                p.onLaneClick(lane.key);
                if (!p.pro || !(e.ctrlKey || e.metaKey) || e.target !== e.currentTarget) return;
                e.preventDefault();
                (e.currentTarget as HTMLElement).setPointerCapture?.(e.pointerId);
                const at = msAt(li, e.clientX);
                setDrag({ lane: li, aMs: at, bMs: at });
              }}
              onPointerMove={(e) => drag && drag.lane === li && setDrag({ ...drag, bMs: msAt(li, e.clientX) })}
              onPointerUp={() => {
                if (!drag || drag.lane !== li) return;
                const span = drawnSpan(drag.aMs, drag.bMs, lane.cues);
                setDrag(null);
                if (span.ok) p.onDraw(lane, span.startMs, span.endMs);
              }}
            >
              {lane.key != null && (
                <span className="muted" style={{ position: 'absolute', left: 2, top: 0, zIndex: 1, fontSize: '0.65em', opacity: 0.8, pointerEvents: 'none', whiteSpace: 'nowrap' }} data-testid={`wf-lane-name-${lane.key || 'none'}`}>
                  {lane.name ?? tt('wf_lane_unassigned')}
                </span>
              )}
              {lane.cues
                .filter((c) => c.end_time >= p.fromSec && c.start_time <= p.fromSec + p.span)
                .map((c) => {
                  const on = p.selected.includes(c.id);
                  return (
                    <button
                      key={c.id}
                      type="button"
                      data-testid={`wf-cue-${c.id}`}
                      aria-pressed={on}
                      title={c.text}
                      onClick={(e) => p.onCueClick(c, { ctrl: e.ctrlKey || e.metaKey, shift: e.shiftKey })}
                      style={{
                        position: 'absolute',
                        top: 0,
                        height: LANE_H,
                        left: pct(c.start_time),
                        width: `${((c.end_time - c.start_time) / p.span) * 100}%`,
                        overflow: 'hidden',
                        whiteSpace: 'nowrap',
                        fontSize: '0.75em',
                        background: on ? '#ffd24a' : '#2b3648',
                        color: on ? '#000' : '#fff',
                        border: 0,
                        padding: '0 2px',
                      }}
                    >
                      {c.text}
                    </button>
                  );
                })}
              {p.splitCueId != null &&
                lane.cues
                  .filter((c) => c.id === p.splitCueId)
                  .flatMap((c) => {
                    const words = planSplit(c, []).words;
                    return words.slice(1).map((_, i) => {
                      const k = i + 1;
                      const at = planSplit(c, [k]).pieces[0]?.atMs ?? 0;
                      return (
                        <button
                          key={`cut-${k}`}
                          type="button"
                          data-testid={`wf-scissors-${k}`}
                          aria-pressed={p.cuts.has(k)}
                          onClick={() => p.onToggleCut(k)}
                          style={{ position: 'absolute', top: 0, height: LANE_H, left: pct(at / 1000), transform: 'translateX(-50%)', padding: 0, width: 16, fontSize: '0.75em', border: 0, background: p.cuts.has(k) ? '#ff5a5a' : 'rgba(255,255,255,0.8)', color: '#000' }}
                        >
                          ✂
                        </button>
                      );
                    });
                  })}
              {ghost && (
                <div
                  data-testid="wf-draw-ghost"
                  style={{ position: 'absolute', top: 0, height: LANE_H, left: pct(ghost.startMs / 1000), width: `${((ghost.endMs - ghost.startMs) / 1000 / p.span) * 100}%`, background: ghost.ok ? 'rgba(95,179,255,0.4)' : 'rgba(255,90,90,0.4)', fontSize: '0.7em', color: '#fff', pointerEvents: 'none' }}
                >
                  {!ghost.ok && ghost.endMs - ghost.startMs >= 200 ? tt('wf_overlap_cant_create') : ''}
                </div>
              )}
            </div>
          </div>
        );
      })}
    </div>
  );
}
