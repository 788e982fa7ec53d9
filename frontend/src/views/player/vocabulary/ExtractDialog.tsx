// "Find words & expressions": the confirmation with the line and request counts and the
// learner's level, the run with its progress and Stop, and the suggestions grouped into
// expressions and words, each of which can become a card. Its state is the dialog's model
// (`extractModel`) with the store's extraction slice; what its controls do is `extractActions`;
// this draws them.
import { useEffect, useMemo, useRef } from 'react';
import { Modal } from '../../../shared/Modal';
import { useT } from '../../../i18n/useT';
import { focusIsFree, focusOn } from '../../../shared/focus';
import { useModel } from '../../../shared/useModel';
import { useApp } from '../../../store';
import type { Cue } from '../../../store/types';
import { createExtractActions } from './extractActions';
import { candidateGroups, extractReducer, initialExtract, linesOf, type Cand } from './extractModel';
import { CandidateList, ExtractConfirm } from './ExtractParts';
import { ExampleBatchLine } from './ExampleFill';
import { useExtractSources } from './useExtractSources';
import { useProfileLevel } from './useProfileLevel';
import './messages';
import '../generation';
import '../mediaSettings';

const stay = () => undefined;

// A run starts by the button that goes with the confirmation, and ends with Stop going: the
// focus, lost each time, goes to the dialog itself, from where Tab reaches Stop during the run and
// the first suggestion after it.
function useRunFocus(running: boolean, inside: { current: HTMLElement | null }) {
  const was = useRef(running);
  useEffect(() => {
    if (was.current === running) return;
    was.current = running;
    if (focusIsFree(null)) focusOn(inside.current?.closest<HTMLElement>('[role="dialog"]') ?? null);
  }, [running, inside]);
}

export function ExtractDialog({ cues, onClose }: { cues: readonly Cue[]; onClose(): void }) {
  const tt = useT();
  const videoId = useApp((s) => s.videoId);
  const explainLang = useApp((s) => s.uiLang);
  const running = useApp((s) => s.vocabExtracting);
  const candidates = useApp((s) => s.vocabExtractCandidates) as Cand[];
  const dropped = useApp((s) => s.vocabExtractDropped);
  const { state, dispatch, latest } = useModel(extractReducer, initialExtract);
  const actions = useMemo(() => createExtractActions({ dispatch, latest }), [dispatch, latest]);
  useExtractSources(videoId, explainLang, dispatch);
  useProfileLevel(state.studyLang, dispatch);

  const { progress, summary, newCards, showResults, picked } = state;
  const lines = linesOf(cues, state.analyzed);
  const groups = useMemo(() => candidateGroups(candidates), [candidates]);
  const heading = useRef<HTMLHeadingElement>(null);
  useRunFocus(running, heading);

  return (
    // A run under way keeps the dialog open: it is left by Stop.
    <Modal label={tt('ex_title')} onClose={running ? stay : onClose} closeOnBackdrop={!running} testId="ex-dialog" className="ex-dialog">
      <h3 ref={heading}>{tt('ex_title')}</h3>
      {!running && !showResults && <ExtractConfirm state={state} lines={lines} cues={cues} dispatch={dispatch} actions={actions} />}
      {running && progress && (
        <p data-testid="ex-progress">
          {tt('ex_reading', { from: progress.from, to: progress.to })} · {tt('ex_batch', { n: progress.batch, total: progress.total })}
        </p>
      )}
      {summary && <p data-testid="ex-summary">{summary}</p>}
      {dropped.failedLines > 0 && !summary && <p className="muted">{tt('ex_not_analyzed', { n: dropped.failedLines }, dropped.failedLines)}</p>}
      {newCards.length > 0 && !running && (
        <button type="button" data-testid="ex-examples" onClick={() => void actions.offerExamples()}>
          {tt('va_examples_offer', { n: newCards.length }, newCards.length)}
        </button>
      )}
      {videoId != null && <ExampleBatchLine mediaId={videoId} />}
      {state.error && (
        <p className="error" role="alert" data-testid="ex-error">
          {state.error}
        </p>
      )}
      {showResults && <CandidateList groups={groups} picked={picked} dispatch={dispatch} actions={actions} />}
      <div style={{ display: 'flex', gap: '0.5em' }}>
        {running ? (
          // Keyed, so that the button that follows it is not Stop's element, focus and all.
          <button key="stop" type="button" data-testid="ex-stop" onClick={actions.stop}>
            {tt('gen_stop')}
          </button>
        ) : (
          <>
            {showResults && (
              <button type="button" data-testid="ex-add-selected" disabled={picked.size === 0} onClick={() => void actions.addPicked()}>
                {tt('ex_add_selected', { n: picked.size })}
              </button>
            )}
            <button type="button" onClick={onClose}>
              {tt('ms_close')}
            </button>
          </>
        )}
      </div>
    </Modal>
  );
}
