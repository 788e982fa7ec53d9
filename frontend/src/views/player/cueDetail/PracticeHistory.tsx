// The practice history of a line in its detail view: the latest take to play back and compare
// with the line, the last ten takes with their scores, and the last ten dictation attempts. Each
// list reloads when a new take or attempt is stored; a list that cannot be read is left empty.
import { useEffect, useRef, useState } from 'react';
import { useT } from '../../../i18n/useT';
import { useApp } from '../../../store';
import type { Cue } from '../../../store/types';
import { fileUrl } from '../../../shared/fileUrl';
import { scoreColour, similarityColour } from '../shadowing';
import { attemptTime, latestTakePath, takeScore } from './rules';
import { api } from '../../../api';
import type { PronunciationAttempt } from '../../../api/practice';
import type { ShadowComparison } from '../../../api/prosody';
import type { DictationAttempt } from '../../../api/study';
import './messages';
import '../shadowing';

const HISTORY = 10;

// Loads `read` for the line whenever it or `version` changes; an answer for a line no longer
// shown is dropped, and a failure leaves the empty value.
function useLineList<T>(cueId: number, version: number, read: () => Promise<T>, empty: T, what: string): T {
  const [state, setState] = useState<{ cueId: number; value: T } | null>(null);
  useEffect(() => {
    let live = true;
    read()
      .then((value) => live && setState({ cueId, value }))
      .catch((e) => {
        console.warn(`${what} failed:`, e);
        if (live) setState({ cueId, value: empty });
      });
    return () => {
      live = false;
    };
  }, [cueId, version]);
  return state?.cueId === cueId ? state.value : empty;
}

export function ShadowPractice({ cue }: { cue: Cue }) {
  const tt = useT();
  const version = useApp((s) => s.pronunciationAttemptsVersion);
  const latest = useLineList(
    cue.id,
    version,
    () => api.practice.pronunciationListAttempts({ subtitleId: cue.id, limit: 1 }),
    [] as PronunciationAttempt[],
    'pronunciation_list_attempts',
  );
  const path = latestTakePath(latest);
  const audio = useRef<HTMLAudioElement | null>(null);
  const [playing, setPlaying] = useState(false);
  const [unplayable, setUnplayable] = useState(false);
  const [comparison, setComparison] = useState<ShadowComparison | null>(null);
  const [comparing, setComparing] = useState(false);
  const [error, setError] = useState<string | null>(null);

  useEffect(() => {
    setPlaying(false);
    setUnplayable(false);
    setComparison(null);
    setError(null);
  }, [cue.id, path]);

  const toggle = () => {
    const el = audio.current;
    if (!el) return;
    if (playing) {
      el.pause();
      return;
    }
    el.currentTime = 0;
    el.play().catch((e) => {
      console.warn('the take cannot be played back:', e);
      setUnplayable(true);
    });
  };

  const compare = async () => {
    if (!path || comparing) return;
    const forCue = cue.id;
    setComparing(true);
    setError(null);
    try {
      const r = await api.prosody.subtitleShadowCompare({ subtitleId: forCue, audioPath: path });
      if (forCue === cue.id) setComparison(r ?? {});
    } catch (e) {
      setError(tt('cd_shadow_compare_failed', { error: String(e) }));
    }
    setComparing(false);
  };

  const sim = comparison?.pitch?.similarity;
  const timing = comparison?.timing;
  return (
    <section data-testid="cd-shadow">
      <h3>{tt('cd_shadow')}</h3>
      {!path ? (
        <p className="muted" data-testid="cd-shadow-none">
          {tt('cd_shadow_none')}
        </p>
      ) : (
        <>
          <audio
            ref={audio}
            data-testid="cd-shadow-audio"
            src={fileUrl('localvideo', path)}
            preload="metadata"
            onPlaying={() => setPlaying(true)}
            onPause={() => setPlaying(false)}
            onEnded={() => setPlaying(false)}
            onError={() => {
              console.warn('the take cannot be played back:', path);
              setUnplayable(true);
            }}
          />
          <div style={{ display: 'flex', gap: '0.4em', flexWrap: 'wrap' }}>
            <button type="button" data-testid="cd-shadow-play" data-state={playing ? 'playing' : 'idle'} disabled={unplayable} onClick={toggle}>
              {playing ? tt('cd_shadow_stop') : tt('cd_shadow_play')}
            </button>
            <button type="button" data-testid="cd-shadow-compare" disabled={comparing} onClick={() => void compare()}>
              {tt('cd_shadow_compare')}
            </button>
          </div>
          {unplayable && (
            <p className="error" data-testid="cd-shadow-unplayable">
              {tt('cd_shadow_unplayable')}
            </p>
          )}
          {comparison && (
            <p className="muted" data-testid="cd-shadow-result" style={{ display: 'flex', gap: '1em' }}>
              {typeof sim === 'number' && <span style={{ color: similarityColour(sim) }}>{tt('tp_pitch', { pct: Math.round(sim) })}</span>}
              {typeof timing === 'number' && <span>{tt('tp_timing', { pct: Math.round(timing) })}</span>}
              {typeof sim !== 'number' && typeof timing !== 'number' && tt('tp_no_score')}
            </p>
          )}
          {error && (
            <p className="error" role="alert" data-testid="cd-shadow-error" style={{ overflowWrap: 'anywhere' }}>
              {error}
            </p>
          )}
        </>
      )}
    </section>
  );
}

export function PronunciationHistory({ cue }: { cue: Cue }) {
  const tt = useT();
  const lang = useApp((s) => s.uiLang);
  const version = useApp((s) => s.pronunciationAttemptsVersion);
  const takes = useLineList(
    cue.id,
    version,
    () => api.practice.pronunciationListAttempts({ subtitleId: cue.id, limit: HISTORY }),
    [] as PronunciationAttempt[],
    'pronunciation_list_attempts',
  );
  const list = Array.isArray(takes) ? takes.slice(0, HISTORY) : [];
  return (
    <section data-testid="cd-pronunciation">
      <h3>{tt('cd_pronunciation')}</h3>
      {list.length === 0 ? (
        <p className="muted" data-testid="cd-takes-empty">
          {tt('cd_pronunciation_empty')}
        </p>
      ) : (
        <ol data-testid="cd-takes" style={{ margin: 0, paddingLeft: '2.2em' }}>
          {list.map((a) => {
            const s = takeScore(a);
            const lead = s.kind === 'score' ? s.score : s.kind === 'parts' && s.accuracy !== '–' ? Number(s.accuracy) : null;
            return (
              <li key={a.id} data-testid="cd-take" data-take-id={a.id}>
                <span className="muted">{attemptTime(a.created_at, lang)}</span>{' '}
                <span data-testid="cd-take-score" style={{ color: lead != null ? scoreColour(lead) : undefined }}>
                  {s.kind === 'parts'
                    ? tt('tp_chip_scores', { accuracy: s.accuracy, fluency: s.fluency, completeness: s.completeness })
                    : s.kind === 'score'
                      ? tt('tp_score', { score: s.score })
                      : tt('tp_no_score')}
                </span>
              </li>
            );
          })}
        </ol>
      )}
    </section>
  );
}

export function DictationHistory({ cue }: { cue: Cue }) {
  const tt = useT();
  const lang = useApp((s) => s.uiLang);
  const version = useApp((s) => s.dictationAttemptsVersion);
  const attempts = useLineList(
    cue.id,
    version,
    () => api.study.dictationListAttempts({ subtitleId: cue.id, limit: HISTORY }),
    [] as DictationAttempt[],
    'dictation_list_attempts',
  );
  const list = Array.isArray(attempts) ? attempts.slice(0, HISTORY) : [];
  return (
    <section data-testid="cd-dictation">
      <h3>{tt('cd_dictation')}</h3>
      {list.length === 0 ? (
        <p className="muted" data-testid="cd-dictation-empty">
          {tt('cd_dictation_empty')}
        </p>
      ) : (
        <ol data-testid="cd-dictations" style={{ margin: 0, paddingLeft: '2.2em' }}>
          {list.map((a) => (
            <li key={a.id} data-testid="cd-dictation-attempt" data-attempt-id={a.id}>
              <span className="muted">{attemptTime(a.created_at, lang)}</span>{' '}
              <span data-testid="cd-dictation-accuracy" style={{ color: scoreColour(a.accuracy_score) }}>
                {tt('cd_dictation_accuracy', { pct: Math.round(a.accuracy_score) })}
              </span>{' '}
              <span data-testid="cd-dictation-typed">{a.typed_text}</span>
            </li>
          ))}
        </ol>
      )}
    </section>
  );
}
