// A sentence card in the study session. Shadowing: Space records the learner through the back
// end's recorder, the saved take is assessed and compared with the clip, and the back shows the
// scores. Dictation: the learner types what is heard and the back marks each word. L listens,
// H shows or hides the text; Enter, pressed and released on the back, takes the suggested rating.
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { listen } from '../../../bridge/event';
import { getAccessToken } from '../../../auth';
import { fileUrl } from '../../../shared/fileUrl';
import { appStore } from '../../../store';
import { browserStorage } from '../../../store/storage';
import { scoreLabel } from '../../player/shadowing';
import type { Rating, StudyItem } from '../../../store/slices/study';
import {
  EnterGate,
  readAssessment,
  readDictationCheck,
  readShadowComparison,
  readSuggestionsOn,
  suggestedRating,
  takeComposite,
  tokenWord,
  type Assessment,
  type DictationCheck,
  type ShadowComparison,
} from './dictation';
import { api } from '../../../api';
import { useWindowKeys } from '../../../keyboard/useWindowKeys';
import { focusedControlKeeps } from '../../../keyboard/combo';
import '../flowMessages';

type Tr = (key: string, vars?: Record<string, string | number>) => string;

type RecordState = 'idle' | 'starting' | 'listening' | 'speaking' | 'scoring';

interface Props {
  tr: Tr;
  item: StudyItem;
  side: 'front' | 'back';
  onReveal: () => void;
  onRate: (r: Rating) => void;
  // A take has been scored and the back shows its result.
  onScored?: () => void;
}

// The sign-in access token for cloud scoring; null when signed out.
export async function accessToken(): Promise<string | null> {
  if (appStore.getState().authStatus !== 'authenticated') return null;
  try {
    return (await getAccessToken()) ?? null;
  } catch {
    return null;
  }
}

function fmtScore(v: number | null): string {
  return v === null ? '–' : String(Math.round(v));
}

export function SentenceFlow({ tr, item, side, onReveal, onRate, onScored }: Props) {
  const dictation = item.kind === 'dictation';
  const [textShown, setTextShown] = useState(!dictation);
  const [rec, setRec] = useState<RecordState>('idle');
  const [error, setError] = useState<string | null>(null);
  const [assessment, setAssessment] = useState<Assessment | null>(null);
  const [assessError, setAssessError] = useState<string | null>(null);
  const [comparison, setComparison] = useState<ShadowComparison | null>(null);
  const [compareError, setCompareError] = useState<string | null>(null);
  const [typed, setTyped] = useState('');
  const [check, setCheck] = useState<DictationCheck | null>(null);
  const [checking, setChecking] = useState(false);
  const [listening, setListening] = useState(false);
  const audio = useRef<HTMLAudioElement>(null);
  const recording = useRef(false);
  const live = useRef(true);
  const gate = useRef(new EnterGate());
  const suggestionsOn = useMemo(() => readSuggestionsOn(browserStorage()), []);
  const suggested = side === 'back' ? suggestedRating({ dictation: check, assessment }, suggestionsOn) : null;
  const composite = useMemo(() => takeComposite(assessment, comparison), [assessment, comparison]);

  useEffect(() => {
    live.current = true;
    return () => {
      live.current = false;
      // A take still running when the card goes away is abandoned.
      if (recording.current) void api.practice.pronRecordStop().catch(() => undefined);
      recording.current = false;
    };
  }, []);

  const score = useCallback(
    async (path: string) => {
      setRec('scoring');
      onReveal();
      const token = await accessToken();
      const [a, c] = await Promise.allSettled([
        api.practice.sentenceSrsAssess({ cardId: item.cardId, audioPath: path, accessToken: token }),
        api.prosody.sentenceSrsShadowCompare({ cardId: item.cardId, audioPath: path }),
      ]);
      if (!live.current) return;
      setAssessment(a.status === 'fulfilled' ? readAssessment(a.value) : null);
      setAssessError(a.status === 'rejected' ? String(a.reason) : null);
      setComparison(c.status === 'fulfilled' ? readShadowComparison(c.value) : null);
      setCompareError(c.status === 'rejected' ? String(c.reason) : null);
      setRec('idle');
      onScored?.();
    },
    [item.cardId, onReveal, onScored],
  );

  // The recorder tells how the take goes; only a take this card started is scored here.
  useEffect(() => {
    if (dictation) return;
    let stop: (() => void) | null = null;
    let gone = false;
    void listen<Record<string, unknown>>('pron-record:state', (e) => {
      if (!recording.current) return;
      const p = e.payload ?? {};
      const state = typeof p.state === 'string' ? p.state : '';
      if (state === 'listening' || state === 'speaking') setRec(state);
      else if (state === 'saved' && typeof p.path === 'string') {
        recording.current = false;
        void score(p.path);
      } else if (state === 'cancelled') {
        recording.current = false;
        setRec('idle');
        setError(tr('vsf_no_speech'));
      } else if (state === 'error') {
        recording.current = false;
        setRec('idle');
        setError(tr('vsf_record_failed', { error: typeof p.message === 'string' ? p.message : '' }));
      }
    }).then((un) => {
      if (gone) un();
      else stop = un;
    });
    return () => {
      gone = true;
      stop?.();
    };
  }, [dictation, score, tr]);

  const toggleRecording = useCallback(async () => {
    if (dictation || rec === 'scoring' || rec === 'starting') return;
    setError(null);
    if (rec === 'listening' || rec === 'speaking') {
      await api.practice.pronRecordStop().catch((e) => live.current && setError(tr('vsf_record_failed', { error: String(e) })));
      return;
    }
    setRec('starting');
    // Card speech that cannot be stopped ends by itself; the recording starts regardless.
    void api.vocabulary.stopCardTts().catch(() => undefined);
    recording.current = true;
    try {
      await api.practice.pronRecordStart();
      if (live.current) setRec((r) => (r === 'starting' ? 'listening' : r));
    } catch (e) {
      recording.current = false;
      if (live.current) {
        setRec('idle');
        setError(tr('vsf_record_failed', { error: String(e) }));
      }
    }
  }, [dictation, rec, tr]);

  // The card's clip when it has one, else the card's speech.
  const listenAgain = useCallback(() => {
    setError(null);
    const clip = item.clipAudioPath;
    const el = audio.current;
    if (clip && el) {
      el.currentTime = 0;
      el.play().catch((e) => live.current && setError(tr('vsf_play_failed', { error: String(e) })));
      return;
    }
    setListening(true);
    api.study.sentenceSrsPlayTts({ cardId: item.cardId })
      .catch((e) => live.current && setError(tr('vsf_play_failed', { error: String(e) })))
      .finally(() => live.current && setListening(false));
  }, [item.cardId, item.clipAudioPath, tr]);

  const submitDictation = useCallback(async () => {
    if (checking) return;
    setChecking(true);
    setError(null);
    try {
      const v = await api.study.sentenceSrsDictationCheck({ cardId: item.cardId, typedText: typed });
      if (!live.current) return;
      setCheck(readDictationCheck(v));
      setTextShown(true);
      onReveal();
    } catch (e) {
      if (live.current) setError(tr('vsf_check_failed', { error: String(e) }));
    } finally {
      if (live.current) setChecking(false);
    }
  }, [checking, item.cardId, typed, onReveal, tr]);

  useEffect(() => {
    if (side === 'back') gate.current.reset();
  }, [side]);

  useWindowKeys({
    keydown: (e) => {
      if (e.ctrlKey || e.altKey || e.metaKey || focusedControlKeeps(e)) return;
      if (side === 'back' && e.key === 'Enter') {
        e.preventDefault();
        gate.current.down(e);
        return;
      }
      if (e.repeat) return;
      const k = e.key.toLowerCase();
      if (e.key === ' ' && !dictation) {
        e.preventDefault();
        void toggleRecording();
      } else if (k === 'l') {
        e.preventDefault();
        listenAgain();
      } else if (k === 'h') {
        e.preventDefault();
        setTextShown((v) => !v);
      }
    },
    keyup: (e) => {
      if (side !== 'back' || focusedControlKeeps(e)) return;
      if (gate.current.up(e) && suggested) onRate(suggested);
    },
  });

  const recordLabel =
    rec === 'listening' ? tr('vsf_rec_listening') : rec === 'speaking' ? tr('vsf_rec_speaking') : rec === 'scoring' ? tr('vsf_rec_scoring') : tr('vsf_record');

  return (
    <div className="sflow" data-testid="sentence-flow" data-kind={item.kind} data-record={rec}>
      {item.clipAudioPath && <audio ref={audio} preload="auto" src={fileUrl('localvideo', item.clipAudioPath)} data-testid="sentence-audio" />}
      <p className="vstudy-sentence" data-testid="study-sentence" hidden={!textShown}>
        {item.text ?? ''}
      </p>
      {!textShown && <p className="vstudy-muted" data-testid="sentence-hidden">{tr('vsf_text_hidden')}</p>}
      <div className="vstudy-row">
        <button type="button" data-testid="sentence-listen" onClick={listenAgain} disabled={listening}>
          {tr('vsf_listen')} <kbd>L</kbd>
        </button>
        <button type="button" data-testid="sentence-toggle-text" aria-pressed={textShown} onClick={() => setTextShown((v) => !v)}>
          {tr(textShown ? 'vsf_hide_text' : 'vsf_show_text')} <kbd>H</kbd>
        </button>
        {!dictation && (
          <button
            type="button"
            className={side === 'front' ? 'primary' : ''}
            data-testid="sentence-record"
            aria-pressed={rec === 'listening' || rec === 'speaking'}
            disabled={rec === 'scoring' || rec === 'starting'}
            onClick={() => void toggleRecording()}
          >
            {recordLabel} <kbd>{tr('vsf_key_space')}</kbd>
          </button>
        )}
      </div>
      {dictation && side === 'front' && (
        <form
          className="vstudy-row"
          onSubmit={(e) => {
            e.preventDefault();
            void submitDictation();
          }}
        >
          <input
            data-testid="dictation-input"
            placeholder={tr('vsf_type_heard')}
            aria-label={tr('vsf_type_heard')}
            value={typed}
            onChange={(e) => setTyped(e.target.value)}
          />
          <button type="submit" data-testid="dictation-check" disabled={checking}>
            {tr('vs_check')} <kbd>{tr('vsf_key_enter')}</kbd>
          </button>
        </form>
      )}
      {side === 'back' && dictation && check && (
        <div className="sflow-result" data-testid="dictation-result">
          <p data-testid="dictation-accuracy">{tr('vsf_accuracy', { n: check.accuracy })}</p>
          <p className="vstudy-muted" data-testid="dictation-typed">
            {tr('vsf_you_typed', { text: typed.trim() || tr('vs_no_answer') })}
          </p>
          <p className="sflow-tokens" data-testid="dictation-tokens">
            {check.tokens.map((t, i) => (
              <span key={i} className={`sflow-token ${t.status}`} data-status={t.status} title={t.typed && t.status !== 'correct' ? tr('vsf_you_typed', { text: t.typed }) : undefined}>
                {tokenWord(t)}
              </span>
            ))}
          </p>
        </div>
      )}
      {side === 'back' && !dictation && (
        <div className="sflow-result" data-testid="shadow-result" aria-busy={rec === 'scoring'}>
          {rec === 'scoring' ? (
            <p className="vstudy-muted">{tr('vsf_rec_scoring')}</p>
          ) : (
            <>
              <p data-testid="shadow-composite">
                {composite ? tr('vsf_composite', { n: composite.score, label: tr(`vsf_label_${scoreLabel(composite.score)}`) }) : tr('vsf_no_score')}
              </p>
              {assessment ? (
                <p data-testid="shadow-assessment">
                  {tr('vsf_assessment', {
                    pron: fmtScore(assessment.pron),
                    accuracy: fmtScore(assessment.accuracy),
                    fluency: fmtScore(assessment.fluency),
                    completeness: fmtScore(assessment.completeness),
                  })}
                </p>
              ) : (
                assessError && (
                  <p className="vstudy-error" data-testid="shadow-assess-error">
                    {tr('vsf_assess_failed', { error: assessError })}
                  </p>
                )
              )}
              {comparison ? (
                <p data-testid="shadow-comparison">{tr('vsf_comparison', { pitch: fmtScore(comparison.pitch), timing: fmtScore(comparison.timing) })}</p>
              ) : (
                compareError && (
                  <p className="vstudy-error" data-testid="shadow-compare-error">
                    {tr('vsf_compare_failed', { error: compareError })}
                  </p>
                )
              )}
            </>
          )}
        </div>
      )}
      {suggested && (
        <p className="sflow-suggested" data-testid="study-suggested" data-rating={suggested}>
          {tr('vsf_suggested', { rating: tr(`vs_rating_${suggested}`) })} <kbd>{tr('vsf_key_enter')}</kbd>
        </p>
      )}
      {error && (
        <p className="vstudy-error" role="alert" data-testid="sentence-error">
          {error}
        </p>
      )}
    </div>
  );
}
