// The parts a sentence card draws: its buttons, the dictation form, the marked words of the check,
// the scores of a take, and the suggested rating.
import type { Dispatch } from 'react';
import { scoreLabel, type Composite } from '../../player/shadowing';
import type { Rating } from '../../../store/slices/study';
import { tokenWord, type DictationCheck } from './dictation';
import { recordLabelKey, takeRecording, type SentenceEvent, type SentenceState, type TakeResult } from './sentenceFlowModel';
import type { Tr } from './useSentenceTake';

const fmtScore = (v: number | null): string => (v === null ? '–' : String(Math.round(v)));

interface ControlProps {
  tr: Tr;
  state: SentenceState;
  side: 'front' | 'back';
  dictation: boolean;
  listenAgain: () => void;
  toggleRecording: () => void;
  dispatch: Dispatch<SentenceEvent>;
}

export function SentenceControls({ tr, state, side, dictation, listenAgain, toggleRecording, dispatch }: ControlProps) {
  const { textShown, rec } = state;
  return (
    <div className="vstudy-row">
      <button type="button" data-testid="sentence-listen" onClick={listenAgain} disabled={state.speech}>
        {tr('vsf_listen')} <kbd>L</kbd>
      </button>
      <button type="button" data-testid="sentence-toggle-text" aria-pressed={textShown} onClick={() => dispatch({ type: 'toggleText' })}>
        {tr(textShown ? 'vsf_hide_text' : 'vsf_show_text')} <kbd>H</kbd>
      </button>
      {!dictation && (
        <button
          type="button"
          className={side === 'front' ? 'primary' : ''}
          data-testid="sentence-record"
          aria-pressed={takeRecording(state)}
          disabled={rec === 'scoring' || rec === 'starting'}
          onClick={toggleRecording}
        >
          {tr(recordLabelKey(rec))} <kbd>{tr('vsf_key_space')}</kbd>
        </button>
      )}
    </div>
  );
}

export function DictationForm({ tr, typed, checking, submit, dispatch }: { tr: Tr; typed: string; checking: boolean; submit: () => void; dispatch: Dispatch<SentenceEvent> }) {
  return (
    <form
      className="vstudy-row"
      onSubmit={(e) => {
        e.preventDefault();
        submit();
      }}
    >
      <input
        data-testid="dictation-input"
        placeholder={tr('vsf_type_heard')}
        aria-label={tr('vsf_type_heard')}
        value={typed}
        onChange={(e) => dispatch({ type: 'type', text: e.target.value })}
      />
      <button type="submit" data-testid="dictation-check" disabled={checking}>
        {tr('vs_check')} <kbd>{tr('vsf_key_enter')}</kbd>
      </button>
    </form>
  );
}

export function DictationResult({ tr, check, typed }: { tr: Tr; check: DictationCheck; typed: string }) {
  return (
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
  );
}

function TakeScores({ tr, take, composite }: { tr: Tr; take: TakeResult; composite: Composite | null }) {
  const { assessment, assessError, comparison, compareError } = take;
  return (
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
  );
}

export function ShadowResult({ tr, scoring, take, composite }: { tr: Tr; scoring: boolean; take: TakeResult; composite: Composite | null }) {
  return (
    <div className="sflow-result" data-testid="shadow-result" aria-busy={scoring}>
      {scoring ? <p className="vstudy-muted">{tr('vsf_rec_scoring')}</p> : <TakeScores tr={tr} take={take} composite={composite} />}
    </div>
  );
}

export function SuggestedRating({ tr, rating }: { tr: Tr; rating: Rating }) {
  return (
    <p className="sflow-suggested" data-testid="study-suggested" data-rating={rating}>
      {tr('vsf_suggested', { rating: tr(`vs_rating_${rating}`) })} <kbd>{tr('vsf_key_enter')}</kbd>
    </p>
  );
}
