// The study session over due cards: the card's front and back, answering it typed or aloud, and its rating.
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { useApp } from '../../../store';
import { useT } from '../../../i18n/useT';
import { browserStorage } from '../../../store/storage';
import {
  checkTypedAnswer,
  currentCard,
  intervalLabel,
  RATINGS,
  sessionPhase,
  WAITING_POLL_MS,
  type AnswerVerdict,
  type Rating,
  type StudySession,
} from '../../../store/slices/study';
import { CardPicture } from '../CardPicture';
import { WordSentence } from './WordSentence';
import { accessToken, SentenceFlow } from './SentenceFlow';
import { loadStudySettings } from '../../../store/studySettings';
import { answerAloud, answerText } from './answerAloud';
import { api } from '../../../api';
import '../messages';
import '../flowMessages';
import '../studyMoreMessages';
import { AssistantPanel } from '../../assistant';
import { cardContextOf } from '../../assistant';
import { continueControl, firstControl, focusIsFree, focusOn } from '../../../shared/focus';
import { useWindowKeys } from '../../../keyboard/useWindowKeys';
import { focusedControlKeeps } from '../../../keyboard/combo';
import '../../../shared/analysisWait';

type Tr = ReturnType<typeof useT>;

function str(v: unknown): string {
  return typeof v === 'string' ? v : '';
}

const RATING_CLASS: Record<Rating, string> = { Again: 'red', Hard: 'yellow', Good: 'green', Easy: 'blue' };

// Where the focus goes on a card. Its front (the first after Start Session, the next after a
// rating, whose buttons are gone) takes it on its first step, marked to start with: Show answer.
// A word card's back (Show answer is gone with the front) puts it on the ratings, where the
// learner goes on; so does a sentence card's scored take, since the record button is disabled
// while a take is scored, which leaves the focus nowhere.
function useCardFocus(cardKey: unknown, side: 'front' | 'back', wordCard: boolean) {
  const cardBox = useRef<HTMLElement>(null);
  const ratingsBox = useRef<HTMLDivElement>(null);
  const onScored = useCallback(() => {
    if (focusIsFree(cardBox.current)) focusOn(continueControl(ratingsBox.current));
  }, []);
  useEffect(() => {
    if (!focusIsFree(cardBox.current)) return;
    if (side === 'front') focusOn(firstControl(cardBox.current) ?? cardBox.current);
    else if (wordCard) focusOn(continueControl(ratingsBox.current));
  }, [cardKey, side]);
  return { cardBox, ratingsBox, onScored };
}

export function SessionScreen({ tr, session, onEnd }: { tr: Tr; session: StudySession; onEnd: () => void }) {
  const lang = useApp((s) => s.uiLang);
  const rateCard = useApp((s) => s.rateStudyCard);
  const releaseWaiting = useApp((s) => s.releaseStudyWaiting);
  const [side, setSide] = useState<'front' | 'back'>('front');
  const [answer, setAnswer] = useState<string | null>(null);
  const [answerError, setAnswerError] = useState<string | null>(null);
  const [intervals, setIntervals] = useState<number[] | null>(null);
  const [saveError, setSaveError] = useState<string | null>(null);
  const [typed, setTyped] = useState('');
  const [verdict, setVerdict] = useState<AnswerVerdict | null>(null);
  const [rating, setRating] = useState(false);
  const [aloud, setAloud] = useState<'idle' | 'listening' | 'writing'>('idle');
  const [heard, setHeard] = useState<string | null>(null);
  const [aloudError, setAloudError] = useState<string | null>(null);
  const [aloudStopped, setAloudStopped] = useState(false);
  // Each answer aloud has its number; Escape while listening moves it on, so what that capture
  // hears later is dropped.
  const aloudRun = useRef(0);
  const listening = useRef(false);
  const [speaking, setSpeaking] = useState(false);
  const [speakError, setSpeakError] = useState<string | null>(null);
  const live = useRef(true);
  const card = currentCard(session);
  const phase = sessionPhase(session);
  const cardKey = card ? `${card.cardId}:${session.counts.total}` : '';
  const assistantCard = useMemo(() => (card ? cardContextOf(card) : null), [card]);

  useEffect(() => {
    live.current = true;
    return () => {
      live.current = false;
    };
  }, []);

  // The written answer of a word card: the stored one, else one asked of the model now.
  const loadAnswer = (id: string) => {
    api.vocabulary.vocabCachedAnswer({ cardId: id })
      .then((cached) => {
        if (!live.current) return;
        const prepared = answerText(cached);
        if (prepared) {
          setAnswer(prepared);
          return;
        }
        return api.vocabulary.vocabGenerateAnswer({ cardId: id, userInput: null }).then((v) => {
          if (!live.current) return;
          setAnswer(answerText(v));
        });
      })
      .catch((e) => live.current && setAnswerError(tr('vs_answer_failed', { error: String(e) })));
  };
  // Asked again from the back of the card; the focus stays on the card meanwhile.
  const retryAnswer = () => {
    if (card?.kind !== 'vocab') return;
    setAnswerError(null);
    setAnswer(null);
    cardBox.current?.focus();
    loadAnswer(card.cardId);
  };

  // Each card starts on its front; its written answer is prepared meanwhile.
  useEffect(() => {
    setSide('front');
    setAnswer(null);
    setAnswerError(null);
    setIntervals(null);
    setSaveError(null);
    setTyped('');
    setVerdict(null);
    setAloud('idle');
    setHeard(null);
    setAloudError(null);
    setAloudStopped(false);
    aloudRun.current++;
    listening.current = false;
    setSpeakError(null);
    if (!card) return;
    const id = card.cardId;
    (card.kind === 'vocab' ? api.vocabulary.vocabPreviewIntervals({ cardId: id }) : api.study.sentenceSrsPreviewIntervals({ cardId: id }))
      .then((v) => live.current && setIntervals(Array.isArray(v) ? v.map(Number) : null))
      // Without the previews the rating buttons show no intervals.
      .catch(() => undefined);
    if (card.kind !== 'vocab') return;
    loadAnswer(id);
  }, [cardKey]);

  // While only waiting cards are left, look every few seconds for those whose step has passed.
  useEffect(() => {
    if (phase !== 'waiting') return;
    const timer = setInterval(() => releaseWaiting(Date.now()), WAITING_POLL_MS);
    return () => clearInterval(timer);
  }, [phase, releaseWaiting]);

  // Check compares even an empty answer; a plain reveal compares only what was typed.
  const reveal = useCallback(
    (checked = false) => {
      if (!card) return;
      if (card.kind === 'vocab' && (checked || typed.trim())) {
        const c = card.card ?? {};
        setVerdict(checkTypedAnswer(typed, str(c.targetWord), str(c.citation) || null, str(c.surfaceForm) || null));
      }
      setSide('back');
    },
    [card, typed],
  );

  const rate = useCallback(
    async (r: Rating) => {
      if (!card || side !== 'back' || rating) return;
      const sessionId = session.id;
      setRating(true);
      setSaveError(null);
      try {
        const a = { cardId: card.cardId, rating: r };
        const ans = await (card.kind === 'vocab' ? api.vocabulary.vocabRateCard(a) : api.study.sentenceSrsRate(a));
        rateCard(sessionId, card.cardId, r, ans ?? { learningState: 'Review', currentStepIndex: 0, dueAtMs: null });
      } catch (e) {
        if (live.current) setSaveError(tr('vs_save_failed', { error: String(e) }));
      } finally {
        if (live.current) setRating(false);
      }
    },
    [card, side, rating, rateCard, session.id, tr],
  );

  const showBack = useCallback(() => setSide('back'), []);

  const { cardBox, ratingsBox, onScored } = useCardFocus(cardKey, side, card?.kind === 'vocab');

  // S: the learner answers aloud; the answer is written for what was heard.
  const speakAnswer = useCallback(async () => {
    if (!card || card.kind !== 'vocab' || side !== 'front' || aloud !== 'idle' || listening.current) return;
    const id = card.cardId;
    const run = ++aloudRun.current;
    const mine = () => live.current && aloudRun.current === run;
    listening.current = true;
    setAloud('listening');
    setAloudError(null);
    setAloudStopped(false);
    let wasHeard = false;
    try {
      const got = await answerAloud(
        id,
        (t) => {
          wasHeard = true;
          listening.current = false;
          if (!mine()) return;
          setHeard(t);
          setAnswer(null);
          setAnswerError(null);
          setAloud('writing');
          setSide('back');
        },
        mine,
      );
      if (got && mine()) setAnswer(got.answer);
    } catch (e) {
      if (!mine()) return;
      // Nothing was heard (or no voice model): the card stays on its front with the reason.
      if (wasHeard) setAnswerError(String(e));
      else setAloudError(tr('vsa_failed', { error: String(e) }));
    } finally {
      if (mine()) {
        listening.current = false;
        setAloud('idle');
      }
    }
  }, [card, side, aloud, tr]);

  // Escape while listening: the page stops waiting and the card stays on its front.
  const stopListening = useCallback(() => {
    if (!listening.current) return false;
    listening.current = false;
    aloudRun.current++;
    setAloud('idle');
    setAloudStopped(true);
    return true;
  }, []);

  const replay = useCallback(() => {
    if (card?.kind !== 'vocab' || speaking) return;
    setSpeaking(true);
    setSpeakError(null);
    // The cloud voice needs the sign-in token; the local voices take none.
    const cloud = loadStudySettings(browserStorage()).ttsEngine === 'cartesia';
    (cloud ? accessToken() : Promise.resolve(null))
      .then((token) => api.vocabulary.vocabPlayFrontTts({ cardId: card.cardId, accessToken: token }))
      .catch((e) => live.current && setSpeakError(tr('vsa_play_failed', { error: String(e) })))
      .finally(() => live.current && setSpeaking(false));
  }, [card, speaking, tr]);

  useWindowKeys({
    keydown: (e) => {
      if (e.ctrlKey || e.altKey || e.metaKey || e.repeat || focusedControlKeeps(e)) return;
      if (phase !== 'front') return;
      if (e.key === 'Escape') {
        if (stopListening()) e.preventDefault();
        return;
      }
      // A sentence card handles its own keys but for the ratings.
      if (card && card.kind !== 'vocab') {
        if (side === 'back' && e.key >= '1' && e.key <= '4') {
          e.preventDefault();
          void rate(RATINGS[Number(e.key) - 1]);
        }
        return;
      }
      if (side === 'front' && (e.key === 's' || e.key === 'S')) {
        e.preventDefault();
        void speakAnswer();
      } else if (side === 'front' && (e.key === ' ' || e.key === 'Enter')) {
        e.preventDefault();
        reveal();
      } else if (side === 'back' && e.key >= '1' && e.key <= '4') {
        e.preventDefault();
        void rate(RATINGS[Number(e.key) - 1]);
      } else if (e.key === 'r' || e.key === 'R') {
        e.preventDefault();
        replay();
      }
    },
  });

  const left = session.queue.length + session.waiting.length;
  const c = card?.card ?? {};
  const sentence = card?.kind === 'vocab' ? str(c.subtitleText) || str(c.sentence) : card?.text ?? '';

  return (
    <div className="vstudy-session" data-testid="study-session">
      <div className="vstudy-row vstudy-session-head">
        <span data-testid="study-progress">{tr('vs_progress', { done: session.counts.total, left })}</span>
        <span className="vstudy-tally" data-testid="study-tally">
          {RATINGS.map((r) => (
            <span key={r} className={RATING_CLASS[r]} data-testid={`study-tally-${r}`} title={tr(`vs_rating_${r}`)}>
              {session.counts[r]}
            </span>
          ))}
        </span>
        <button type="button" data-testid="study-end" onClick={onEnd}>
          {tr('vs_end')}
        </button>
      </div>
      {phase === 'complete' && (
        <div className="vstudy-complete" data-testid="study-complete">
          <h2>{tr('vs_complete')}</h2>
          <p>
            {tr('vs_complete_counts', {
              total: session.counts.total,
              again: session.counts.Again,
              hard: session.counts.Hard,
              good: session.counts.Good,
              easy: session.counts.Easy,
            })}
          </p>
          <button type="button" className="primary" data-testid="study-done" onClick={onEnd} autoFocus>
            {tr('vs_end')}
          </button>
        </div>
      )}
      {phase === 'waiting' && (
        <p className="vstudy-waiting" data-testid="study-waiting">
          {tr('vs_waiting', { n: session.waiting.length })}
        </p>
      )}
      {phase === 'front' && card && <AssistantPanel mode="card" card={assistantCard} cardKey={card.cardId} />}
      {phase === 'front' && card && (
        <article ref={cardBox} tabIndex={-1} className={`vstudy-card side-${side}`} data-testid="study-card" data-card-id={card.cardId} data-side={side}>
          {card.kind === 'vocab' && (
            <h2 className="vstudy-word" data-testid="study-word">
              {str(c.targetWord)}
            </h2>
          )}
          {card.kind === 'vocab' && <CardPicture card={card.card} />}
          {card.kind === 'vocab' ? (
            <WordSentence text={sentence} cardId={card.cardId} testId="study-sentence" />
          ) : (
            <SentenceFlow key={cardKey} tr={tr} item={card} side={side} onReveal={showBack} onRate={(r) => void rate(r)} onScored={onScored} />
          )}
          {side === 'front' && card.kind !== 'vocab' ? (
            card.kind === 'shadowing' && (
              <button type="button" data-testid="study-reveal" data-autofocus onClick={showBack}>
                {tr('vsf_show_back')}
              </button>
            )
          ) : side === 'front' ? (
            <div className="vstudy-front-actions">
              {card.kind === 'vocab' && (
                <div className="vstudy-row">
                  <input
                    data-testid="study-typed"
                    placeholder={tr('vs_type_answer')}
                    value={typed}
                    onChange={(e) => setTyped(e.target.value)}
                    onKeyDown={(e) => {
                      if (e.key === 'Enter') {
                        e.preventDefault();
                        reveal(true);
                      }
                    }}
                  />
                  <button type="button" data-testid="study-check" onClick={() => reveal(true)}>
                    {tr('vs_check')}
                  </button>
                </div>
              )}
              <div className="vstudy-row">
                <button type="button" className="primary" data-testid="study-reveal" data-autofocus onClick={() => reveal()}>
                  {tr('vs_show_answer')} <kbd>{tr('vs_key_reveal')}</kbd>
                </button>
                <button type="button" data-testid="study-replay" data-speaking={speaking} aria-busy={speaking} onClick={replay}>
                  {tr('vsa_replay')} <kbd>R</kbd>
                </button>
                <button type="button" data-testid="study-aloud" data-aloud={aloud} disabled={aloud !== 'idle'} onClick={() => void speakAnswer()}>
                  {aloud === 'listening' ? tr('vsa_listening') : tr('vsa_answer_aloud')} <kbd>S</kbd>
                </button>
                {aloud === 'listening' && (
                  <span className="vstudy-muted" data-testid="study-aloud-esc">
                    {tr('vsa_esc_cancels')} <kbd>{tr('vsa_key_esc')}</kbd>
                  </span>
                )}
              </div>
              {aloudStopped && (
                <p className="vstudy-muted" role="status" data-testid="study-aloud-stopped">
                  {tr('vsa_stopped')}
                </p>
              )}
              {aloudError && (
                <p className="vstudy-error" role="alert" data-testid="study-aloud-error">
                  {aloudError}
                </p>
              )}
              {speakError && (
                <p className="vstudy-error" role="alert" data-testid="study-speak-error">
                  {speakError}
                </p>
              )}
            </div>
          ) : (
            <div className="vstudy-back">
              {verdict && (
                <p className={`vstudy-verdict ${verdict}`} data-testid="study-verdict">
                  {verdict === 'empty'
                    ? tr('vs_no_answer')
                    : verdict === 'form'
                      ? tr('vs_right_form')
                      : verdict === 'right'
                        ? tr('vs_right')
                        : tr('vs_wrong')}
                </p>
              )}
              {heard !== null && (
                <p className="vstudy-muted" data-testid="study-heard">
                  {tr('vsa_you_said', { text: heard })}
                </p>
              )}
              {card.kind === 'vocab' && (
                <div className="vstudy-answer" data-testid="study-answer">
                  {answerError ? (
                    <>
                      <span className="vstudy-error">{answerError}</span>{' '}
                      <button type="button" data-testid="study-answer-retry" data-continue onClick={retryAnswer}>
                        {tr('analysis_retry_answer')}
                      </button>
                    </>
                  ) : answer === null ? (
                    <span className="vstudy-muted">{tr('vs_answer_loading')}</span>
                  ) : answer ? (
                    answer
                  ) : (
                    tr('vs_no_answer')
                  )}
                </div>
              )}
              <div ref={ratingsBox} className="vstudy-ratings" role="group">
                {RATINGS.map((r, i) => (
                  <button
                    key={r}
                    type="button"
                    className={`vstudy-rate ${RATING_CLASS[r]}`}
                    data-testid={`study-rate-${r}`}
                    disabled={rating}
                    onClick={() => void rate(r)}
                  >
                    <span className="vstudy-interval" data-testid={`study-interval-${r}`}>
                      {intervals && intervals[i] !== undefined ? intervalLabel(intervals[i], lang) : '\u00a0'}
                    </span>
                    <span>{tr(`vs_rating_${r}`)}</span>
                    <kbd>{i + 1}</kbd>
                  </button>
                ))}
              </div>
            </div>
          )}
          {saveError && (
            <p className="vstudy-error" role="alert" data-testid="study-save-error">
              {saveError}
            </p>
          )}
        </article>
      )}
    </div>
  );
}

