// The test popup over the video (shadowing with scoring, mock shadowing, dictation), the mode
// buttons that enable it, and the rule that opens it by itself at the end of a line.
import { useEffect, useRef, useState, type KeyboardEvent as ReactKeyboardEvent } from 'react';
import { invoke } from '../../../bridge/invoke';
import { subscribe } from '../../../bridge/event';
import { getAccessToken } from '../../../auth';
import { useT } from '../../../i18n/useT';
import { appStore, useApp } from '../../../store';
import type { TestTab } from '../../../store/slices/practice';
import type { Cue } from '../../../store/types';
import { fileUrl } from '../../../shared/fileUrl';
import { playheadOf } from '../../../store/playhead';
import { playRange, practiceHooks, showHud, tr } from '../playback';
import { useDialogFocus } from '../../../shared/Modal';
import { continueControl, focusIsFree, focusOn } from '../../../shared/focus';
import { shownError } from '../../../errors/learnerText';
import { scoreTake, submitDictation, takeLanguage, type DictationAnswer, type ScoreDeps, type TakeOutcome } from './testFlow';
import { autoOpenTab, contourLines, dictationMarks, popupTargetCue, scoreColour, scoreLabel, scoredWords, similarityColour, type ShadowComparison } from './rules';
import { api } from '../../../api';
import { useVoiceCapture } from '../../../shared/assistant/faceSignals';
import type { DictationAttempt } from '../../../api/study';
import './practice.css';
import './messages';
import '../playback';

const st = () => appStore.getState();

const scoreDeps = (): ScoreDeps => ({
  invoke,
  accessToken: () => getAccessToken(),
  refreshStreak: () => st().refreshStreak(),
  language: (videoId) => takeLanguage(invoke, videoId),
});

// "player.test-popup": closes the popup, or opens it for the line at hand once a mode is on.
export function toggleTestPopup(): boolean {
  const s = st();
  if (s.testPopupOpen) {
    s.closeTestPopup();
    return true;
  }
  if (!s.pronunciationMode && !s.pronunciationMockMode && !s.dictationMode) {
    showHud(`${tr('pl_hud_test_need_mode')} — ${tr('pl_hud_test_need_mode_hint')}`, 2500);
    return true;
  }
  const t = playheadOf(s.videoEl, s.currentTime);
  const cue = popupTargetCue(s.subtitles, s.activeSubtitleId, t);
  if (!cue) {
    showHud(tr('pl_hud_no_subtitle'));
    return true;
  }
  s.openTestPopup(cue.id);
  return true;
}

practiceHooks.testPopup = toggleTestPopup;

export function PracticeModeButtons() {
  const tt = useT();
  const pron = useApp((s) => s.pronunciationMode);
  const mock = useApp((s) => s.pronunciationMockMode);
  const dict = useApp((s) => s.dictationMode);
  return (
    <span className="practice-modes" style={{ display: 'inline-flex', gap: '0.3em' }}>
      <button type="button" data-testid="pm-pronunciation" aria-pressed={pron} onClick={() => st().setPronunciationMode(!pron)}>
        {tt('pm_pronunciation')}
      </button>
      <button type="button" data-testid="pm-practice" aria-pressed={mock} onClick={() => st().setPronunciationMockMode(!mock)}>
        {tt('pm_practice')}
      </button>
      <button type="button" data-testid="pm-dictation" aria-pressed={dict} onClick={() => st().toggleDictationMode()}>
        {tt('pm_dictation')}
      </button>
    </span>
  );
}

// Opens the popup when auto-pause stopped at the end of a line that was played through (a
// seek since playback began rules it out).
export function useAutoTestPopup(): void {
  useEffect(() => {
    let seekAtPlay = st().manualSeekSeq;
    return appStore.subscribe((s, prev) => {
      if (s.videoId !== prev.videoId) {
        if (s.testPopupOpen) s.closeTestPopup();
        s.setPronunciationScores({});
      }
      if (s.isPlaying && !prev.isPlaying) seekAtPlay = s.manualSeekSeq;
      if (!(prev.isPlaying && !s.isPlaying)) return;
      const t = playheadOf(s.videoEl, s.currentTime);
      let ended: Cue | null = null;
      for (const c of s.subtitles) if (c.end_time <= t + 0.01 && c.end_time >= t - 0.5) ended = c;
      const tab = autoOpenTab({
        endedCue: ended,
        manualSeek: s.manualSeekSeq !== seekAtPlay,
        autoPause: s.autoPauseMode,
        pronunciation: s.pronunciationMode,
        practice: s.pronunciationMockMode,
        dictation: s.dictationMode,
        segmentReplay: s.segmentReplayActive,
        popupOpenFor: s.testPopupOpen ? s.testPopupSubtitleId : null,
        hiddenSpeakers: s.hiddenSpeakers,
      });
      if (tab && ended) s.openTestPopup(ended.id, tab);
    });
  }, []);
}

type RecState = 'idle' | 'listening' | 'speaking' | 'uploading' | 'done' | 'error';

interface RecordEvent {
  state?: string;
  path?: string;
  message?: string;
}

// Plays the line once and stops at its end.
const playLine = (cue: Cue) => playRange(cue.start_time, cue.end_time);

// The reference's and the take's pitch contours over each other.
function PitchChart({ pitch }: { pitch: NonNullable<ShadowComparison['pitch']> }) {
  const [ref, user] = contourLines([pitch.reference, pitch.user], 300, 60);
  if (ref.length === 0 && user.length === 0) return null;
  const sim = typeof pitch.similarity === 'number' ? pitch.similarity : null;
  return (
    <svg data-testid="tp-pitch-chart" width={300} height={64} viewBox="0 -2 300 64" style={{ display: 'block', margin: '0.3em 0' }}>
      {ref.map((pts, i) => (
        <polyline key={`r${i}`} points={pts} fill="none" stroke="#8ea2c4" strokeWidth={2} />
      ))}
      {user.map((pts, i) => (
        <polyline key={`u${i}`} points={pts} fill="none" stroke={sim != null ? similarityColour(sim) : '#eee'} strokeWidth={2} />
      ))}
    </svg>
  );
}

// The words of a cloud-scored take, coloured by their phonemes' accuracy.
function WordScores({ outcome }: { outcome: Extract<TakeOutcome, { kind: 'scored' }> }) {
  const words = scoredWords(outcome.cloud?.phoneme_breakdown);
  if (words.length === 0) return null;
  return (
    <div data-testid="tp-words" style={{ margin: '0.3em 0' }}>
      {words.map((w, i) => (
        <span
          key={i}
          title={w.weakest ? `/${w.weakest.ipa}/ ${w.weakest.accuracy}${w.weakest.tip ? ` — ${w.weakest.tip}` : ''}` : undefined}
          style={{ color: w.score != null ? scoreColour(w.score) : undefined, marginRight: '0.3em' }}
        >
          {w.text}
        </span>
      ))}
    </div>
  );
}

function ScoreView({ outcome }: { outcome: Extract<TakeOutcome, { kind: 'scored' }> }) {
  const tt = useT();
  const c = outcome.composite;
  const sim = outcome.shadow?.pitch?.similarity;
  const timing = outcome.shadow?.timing;
  return (
    <div data-testid="tp-result">
      {c ? (
        <div data-testid="tp-score" style={{ fontSize: '1.3em', color: scoreColour(c.score) }}>
          {tt('tp_score', { score: c.score })} · {tt(`tp_label_${scoreLabel(c.score)}`)} ·{' '}
          <span data-testid="tp-score-kind">{tt(c.kind === 'full' ? 'tp_score_full' : 'tp_score_partial')}</span>
        </div>
      ) : (
        <div className="muted" data-testid="tp-score-none">
          {tt('tp_no_score')}
        </div>
      )}
      <div className="muted" style={{ display: 'flex', gap: '1em' }}>
        {typeof sim === 'number' && (
          <span style={{ color: similarityColour(sim) }}>{tt('tp_pitch', { pct: Math.round(sim) })}</span>
        )}
        {typeof timing === 'number' && <span>{tt('tp_timing', { pct: Math.round(timing) })}</span>}
      </div>
      {outcome.cloud && <WordScores outcome={outcome} />}
      {outcome.shadow?.pitch && <PitchChart pitch={outcome.shadow.pitch} />}
      {outcome.compareError && (
        <div className="error" data-testid="tp-compare-error">
          {outcome.compareError}
        </div>
      )}
    </div>
  );
}

function RecordTab({ cue, practice }: { cue: Cue; practice: boolean }) {
  const tt = useT();
  const [rec, setRec] = useState<RecState>('idle');
  const [error, setError] = useState<string | null>(null);
  const [outcome, setOutcome] = useState<Extract<TakeOutcome, { kind: 'scored' }> | null>(null);
  const [takePath, setTakePath] = useState<string | null>(null);
  const [notice, setNotice] = useState<string | null>(null);
  const [takePlayable, setTakePlayable] = useState(true);
  const seq = useRef(0);
  // Bumped by a cancel: the scoring of the take in flight is then dropped.
  const take = useRef(0);
  // After a cancel, a take the stopped recorder still saves is not scored.
  const cancelled = useRef(false);
  const recRef = useRef<RecState>('idle');
  recRef.current = rec;
  const root = useRef<HTMLDivElement>(null);

  // The record button is disabled while the take is scored, which leaves the focus nowhere:
  // once scored, it goes where the learner goes on (another take).
  useEffect(() => {
    if (rec === 'done' && focusIsFree(root.current)) focusOn(continueControl(root.current));
  }, [rec]);

  // A new line or tab starts afresh; a recording still running is stopped.
  useEffect(() => {
    const mine = ++seq.current;
    setRec('idle');
    setError(null);
    setOutcome(null);
    setTakePath(null);
    setNotice(null);
    const stop = subscribe<RecordEvent>('pron-record:state', (e) => {
      if (seq.current !== mine) return;
      const p = e.payload ?? {};
      if (p.state === 'listening' || p.state === 'speaking') setRec(p.state);
      else if (p.state === 'cancelled') setRec('idle');
      else if (p.state === 'error') {
        setRec('error');
        setError(p.message ?? '');
      } else if (p.state === 'saved' && typeof p.path === 'string') {
        if (cancelled.current) return;
        const path = p.path;
        setTakePath(path);
        setTakePlayable(true);
        setRec('uploading');
        const videoId = st().videoId;
        if (videoId == null) return;
        const myTake = ++take.current;
        const live = () => seq.current === mine && take.current === myTake;
        scoreTake(scoreDeps(), { path, subtitleId: cue.id, videoId, referenceText: cue.text, practice })
          .then((o) => {
            if (!live()) return;
            if (o.kind === 'idle') {
              setRec('idle');
              setNotice(tr('tp_sign_in_needed'));
              return;
            }
            setOutcome(o);
            setRec('done');
            if (o.composite) st().setPronunciationScores({ ...st().pronunciationScores, [cue.id]: o.composite.score });
            st().bumpPronunciationAttemptsVersion();
          })
          .catch((err) => {
            if (!live()) return;
            setRec('error');
            setError(String(err));
          });
      }
    });
    return () => {
      seq.current++;
      stop();
      // Closing the popup: a stop that fails leaves nothing for the learner.
      if (recRef.current === 'listening' || recRef.current === 'speaking') api.practice.pronRecordStop().catch(() => {});
    };
  }, [cue.id, cue.text, practice]);

  const onMic = () => {
    if (rec === 'listening' || rec === 'speaking') {
      api.practice.pronRecordStop().catch((e) => console.warn('pron_record_stop failed:', e));
      return;
    }
    if (rec === 'uploading') return;
    cancelled.current = false;
    setError(null);
    setOutcome(null);
    setNotice(null);
    setTakePath(null);
    setRec('listening');
    st().videoEl?.pause();
    api.practice.pronRecordStart().catch((e) => {
      setRec('error');
      setError(String(e));
    });
  };

  const onCancel = () => {
    take.current++;
    cancelled.current = true;
    // The take is cancelled; a stop that fails leaves nothing for the learner.
    api.practice.pronRecordStop().catch(() => {});
    setRec('idle');
    setError(null);
    setOutcome(null);
    setTakePath(null);
    setNotice(null);
  };

  const recording = rec === 'listening' || rec === 'speaking';
  useVoiceCapture(recording);
  const hint = recording ? tt('tp_hint_recording') : rec === 'uploading' ? tt('tp_hint_scoring') : tt('tp_hint_idle');
  return (
    <div ref={root} data-testid="tp-record" data-state={rec}>
      <p className="muted" data-testid="tp-hint">
        {hint}
      </p>
      <div style={{ display: 'flex', gap: '0.5em' }}>
        <button type="button" data-testid="tp-play-line" onClick={() => playLine(cue)}>
          {tt('tp_play_line')}
        </button>
        <button type="button" data-testid="tp-mic" data-continue aria-pressed={recording} disabled={rec === 'uploading'} onClick={onMic}>
          {recording ? tt('tp_stop') : tt('tp_record')}
        </button>
        {rec !== 'idle' && (
          <button type="button" data-testid="tp-cancel" onClick={onCancel}>
            {tt('tp_cancel')}
          </button>
        )}
      </div>
      {error != null && (
        <p className="error" role="alert" data-testid="tp-error">
          {shownError(tt, error)}
        </p>
      )}
      {notice && (
        <p className="muted" data-testid="tp-notice">
          {notice}
        </p>
      )}
      {outcome && <ScoreView outcome={outcome} />}
      {takePath && rec === 'done' && takePlayable && (
        <div>
          <span className="muted">{tt('tp_take')} </span>
          <audio
            data-testid="tp-take"
            controls
            src={fileUrl('localvideo', takePath)}
            onError={() => {
              console.warn('the take cannot be played back:', takePath);
              setTakePlayable(false);
            }}
          />
        </div>
      )}
    </div>
  );
}

function DictationTab({ cue }: { cue: Cue }) {
  const tt = useT();
  const [text, setText] = useState('');
  const [busy, setBusy] = useState(false);
  const [answer, setAnswer] = useState<DictationAnswer | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [earlier, setEarlier] = useState<DictationAttempt[]>([]);
  const version = useApp((s) => s.dictationAttemptsVersion);
  const seq = useRef(0);

  useEffect(() => {
    seq.current++;
    setText('');
    setAnswer(null);
    setError(null);
  }, [cue.id]);

  useEffect(() => {
    let live = true;
    api.study.dictationListAttempts({ subtitleId: cue.id, limit: 10 })
      .then((list) => live && setEarlier(Array.isArray(list) ? list : []))
      .catch((e) => {
        console.warn('dictation_list_attempts failed:', e);
        if (live) setEarlier([]);
      });
    return () => {
      live = false;
    };
  }, [cue.id, version]);

  const submit = () => {
    const videoId = st().videoId;
    if (busy || videoId == null || !text.trim()) return;
    const mine = ++seq.current;
    setBusy(true);
    setError(null);
    submitDictation({ invoke, refreshStreak: () => st().refreshStreak() }, {
      subtitleId: cue.id,
      videoId,
      referenceText: cue.text,
      typedText: text,
    })
      .then((a) => {
        if (seq.current !== mine) return;
        setAnswer(a);
        st().bumpDictationAttemptsVersion();
      })
      .catch((e) => seq.current === mine && setError(String(e)))
      .finally(() => seq.current === mine && setBusy(false));
  };

  const onKey = (e: ReactKeyboardEvent<HTMLTextAreaElement>) => {
    if (e.key === 'Enter' && !e.shiftKey && !e.nativeEvent.isComposing) {
      e.preventDefault();
      submit();
    }
  };

  const marks = dictationMarks(answer?.tokens);
  return (
    <div data-testid="tp-dictation">
      <textarea
        data-testid="tp-dictation-input"
        rows={2}
        style={{ width: '100%' }}
        placeholder={tt('tp_dictation_placeholder')}
        value={text}
        onChange={(e) => setText(e.target.value)}
        onKeyDown={onKey}
      />
      <button type="button" data-testid="tp-dictation-check" disabled={busy || !text.trim()} onClick={submit}>
        {tt('tp_dictation_check')}
      </button>
      {error && (
        <p className="error" role="alert" data-testid="tp-error">
          {error}
        </p>
      )}
      {answer && (
        <div data-testid="tp-dictation-result">
          {typeof answer.accuracy_score === 'number' && (
            <div data-testid="tp-dictation-accuracy">{tt('tp_dictation_accuracy', { pct: Math.round(answer.accuracy_score) })}</div>
          )}
          <div>
            {marks.map((m, i) => (
              <span
                key={i}
                data-status={m.status}
                title={m.typed}
                style={{ color: m.colour, marginRight: '0.3em', textDecoration: m.status === 'extra' ? 'line-through' : undefined }}
              >
                {m.text}
              </span>
            ))}
          </div>
        </div>
      )}
      {earlier.length > 0 && (
        <details data-testid="tp-dictation-earlier">
          <summary>{tt('tp_dictation_earlier')}</summary>
          <ul>
            {earlier.map((a) => (
              <li key={a.id}>
                {Math.round(a.accuracy_score)}% — {a.typed_text}
              </li>
            ))}
          </ul>
        </details>
      )}
    </div>
  );
}

export function TestPopup() {
  const open = useApp((s) => s.testPopupOpen);
  const cueId = useApp((s) => s.testPopupSubtitleId);
  const tab = useApp((s) => s.testPopupActiveTab);
  const cues = useApp((s) => s.subtitles);
  const pron = useApp((s) => s.pronunciationMode);
  const mock = useApp((s) => s.pronunciationMockMode);
  const dict = useApp((s) => s.dictationMode);
  if (!open) return null;
  const cue = cues.find((c) => c.id === cueId);
  if (!cue) return null;
  const tabs: TestTab[] = [];
  if (pron) tabs.push('shadowing');
  if (mock) tabs.push('mock');
  if (dict) tabs.push('dictation');
  const shown = tabs.includes(tab) ? tab : tabs[0];
  if (!shown) return null;
  return <PopupBox cue={cue} tabs={tabs} shown={shown} />;
}

// The popup on screen: focus moves into it when it opens, stays inside it on Tab and goes back
// where it was when it closes.
function PopupBox({ cue, tabs, shown }: { cue: Cue; tabs: TestTab[]; shown: TestTab }) {
  const tt = useT();
  const box = useRef<HTMLDivElement>(null);
  useDialogFocus(box, () => st().closeTestPopup());
  return (
    <div
      ref={box}
      role="dialog"
      aria-label={tt('tp_title')}
      data-testid="test-popup"
      className="test-popup"
      tabIndex={-1}
      style={{
        position: 'absolute',
        left: '50%',
        bottom: '1em',
        transform: 'translateX(-50%)',
        width: 'min(560px, 92%)',
        background: 'rgba(20,22,28,0.95)',
        color: '#eee',
        padding: '0.8em 1em',
        borderRadius: 8,
        zIndex: 5,
      }}
    >
      <div style={{ display: 'flex', gap: '0.4em', alignItems: 'center' }}>
        <div role="tablist" style={{ display: 'flex', gap: '0.3em' }}>
          {tabs.map((k) => (
            <button key={k} type="button" role="tab" aria-selected={k === shown} data-testid={`tp-tab-${k}`} onClick={() => st().setTestPopupActiveTab(k)}>
              {tt(`tp_tab_${k}`)}
            </button>
          ))}
        </div>
        <button type="button" data-testid="tp-close" style={{ marginLeft: 'auto' }} onClick={() => st().closeTestPopup()}>
          {tt('tp_close')}
        </button>
      </div>
      {shown !== 'dictation' && (
        <p data-testid="tp-line" style={{ fontSize: '1.1em', margin: '0.5em 0' }}>
          {cue.text}
        </p>
      )}
      {shown === 'dictation' ? <DictationTab cue={cue} /> : <RecordTab cue={cue} practice={shown === 'mock'} />}
    </div>
  );
}
