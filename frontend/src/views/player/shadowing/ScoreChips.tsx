// The latest pronunciation score of each line and its test button, on the cue cards of the
// subtitle panel.
import { useEffect, useState } from 'react';
import { Microphone } from '@phosphor-icons/react/Microphone';
import { useT } from '../../../i18n/useT';
import { appStore, useApp } from '../../../store';
import { showHud, tr } from '../playback';
import { scoreColour } from './rules';
import { api } from '../../../api';
import type { LatestScore } from '../../../api/practice';
import './messages';
import '../playback';

const num = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);

// The latest take of every line of the open media, reloaded after each new take; an answer for
// media no longer open is dropped.
export function useLatestScores(): Map<number, LatestScore> {
  const videoId = useApp((s) => s.videoId);
  const version = useApp((s) => s.pronunciationAttemptsVersion);
  const [scores, setScores] = useState<{ videoId: number | null; map: Map<number, LatestScore> }>({ videoId: null, map: new Map() });
  useEffect(() => {
    if (videoId == null) return;
    let live = true;
    api.practice.pronunciationLatestScores({ videoId })
      .then((list) => {
        if (!live || appStore.getState().videoId !== videoId) return;
        const map = new Map<number, LatestScore>();
        for (const a of Array.isArray(list) ? list : []) if (a && num(a.subtitle_id)) map.set(a.subtitle_id, a);
        setScores({ videoId, map });
      })
      .catch((e) => console.warn('pronunciation_latest_scores failed:', e));
    return () => {
      live = false;
    };
  }, [videoId, version]);
  return scores.videoId === videoId ? scores.map : new Map();
}

const shown = (v: number | null | undefined) => (num(v) ? String(Math.round(v)) : '–');

export function ScoreChip({ score }: { score: LatestScore | undefined }) {
  const tt = useT();
  if (!score) return null;
  const hasParts = num(score.accuracy_score) || num(score.fluency_score) || num(score.completeness_score);
  const lead = num(score.composite_score) ? score.composite_score : num(score.accuracy_score) ? score.accuracy_score : null;
  if (!hasParts && lead == null) return null;
  return (
    <span
      data-testid={`sp-score-${score.subtitle_id}`}
      className="sp-score"
      style={{ color: lead != null ? scoreColour(lead) : undefined, fontSize: '0.85em' }}
    >
      {hasParts
        ? tt('tp_chip_scores', {
            accuracy: shown(score.accuracy_score),
            fluency: shown(score.fluency_score),
            completeness: shown(score.completeness_score),
          })
        : tt('tp_score', { score: Math.round(lead as number) })}
    </span>
  );
}

// Opens the test popup on this line (a test mode must be on).
export function StartTestButton({ cueId }: { cueId: number }) {
  const tt = useT();
  return (
    <button
      type="button"
      data-testid={`sp-test-${cueId}`}
      title={tt('tp_chip_start')}
      aria-label={tt('tp_chip_start')}
      onClick={(e) => {
        e.stopPropagation();
        const s = appStore.getState();
        if (!s.pronunciationMode && !s.pronunciationMockMode && !s.dictationMode) {
          showHud(`${tr('pl_hud_test_need_mode')} — ${tr('pl_hud_test_need_mode_hint')}`, 2500);
          return;
        }
        s.openTestPopup(cueId);
      }}
    >
      <Microphone size={14} aria-hidden="true" />
    </button>
  );
}
