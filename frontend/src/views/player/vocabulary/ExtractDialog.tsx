// "Find words & expressions": the confirmation with the line and request counts and the
// learner's level, the run with its progress and Stop, and the suggestions grouped into
// expressions and words, each of which can become a card.
import { useEffect, useMemo, useState } from 'react';
import { invoke } from '../../../bridge/invoke';
import { Modal } from '../../../app/Modal';
import { useT } from '../../../i18n/useT';
import { appStore, useApp } from '../../../store';
import type { Cue, ExtractCandidate } from '../../../store/types';
import { runExtraction } from './extract';
import { extractionBatches } from './rules';
import { collapse } from '../translation';
import { ExampleBatchLine, startExamples } from './ExampleFill';
import { profileLevel, saveProfileLevel } from '../../../shared/learnerProfile';
import { api } from '../../../api';
import './messages';
import '../generation';
import '../mediaSettings';

const LEVELS = ['A1', 'A2', 'B1', 'B2', 'C1', 'C2'];
const DECK_KEY = 'vocab-creator-deck';

type Cand = ExtractCandidate & {
  citation?: string;
  meaning?: string;
  expressionType?: string | null;
  unsure?: boolean;
  explanation?: string;
  analysis?: unknown;
  deck?: { kind?: string } | null;
};

export function ExtractDialog({ cues, onClose }: { cues: readonly Cue[]; onClose(): void }) {
  const tt = useT();
  const videoId = useApp((s) => s.videoId);
  const explainLang = useApp((s) => s.uiLang);
  const running = useApp((s) => s.vocabExtracting);
  const candidates = useApp((s) => s.vocabExtractCandidates) as Cand[];
  const added = useApp((s) => s.vocabExtractAdded);
  const dropped = useApp((s) => s.vocabExtractDropped);
  const [studyLang, setStudyLang] = useState<string | null>(null);
  const [level, setLevel] = useState('');
  const [analyzed, setAnalyzed] = useState<Set<number>>(new Set());
  const [hasPrevious, setHasPrevious] = useState(false);
  const [showResults, setShowResults] = useState(false);
  const [progress, setProgress] = useState<{ batch: number; total: number; from: number; to: number } | null>(null);
  const [summary, setSummary] = useState<string | null>(null);
  const [picked, setPicked] = useState<Set<string>>(new Set());
  const [error, setError] = useState<string | null>(null);
  const [newCards, setNewCards] = useState<string[]>([]);

  // The level shown is the one in the learner profile for this study language.
  useEffect(() => {
    if (!studyLang) return;
    let live = true;
    profileLevel(invoke, studyLang).then(
      (l) => live && setLevel(l),
      (e) => console.warn('reading the learner profile failed:', e),
    );
    return () => {
      live = false;
    };
  }, [studyLang]);

  const changeLevel = async (next: string) => {
    const before = level;
    setLevel(next);
    if (!studyLang) return;
    try {
      await saveProfileLevel(invoke, studyLang, next);
    } catch (e) {
      setLevel(before);
      appStore.getState().notify(tt('va_level_failed', { error: String(e) }), 'error');
    }
  };

  useEffect(() => {
    if (videoId == null) return;
    api.settings.resolveStudyLang({ videoId }).then(
      (l) => setStudyLang(typeof l === 'string' ? l : 'en'),
      () => setStudyLang('en'),
    );
    api.vocabulary.vocabExtractAnalyzed({ videoId, explainLang }).then(
      (ids) => setAnalyzed(new Set(Array.isArray(ids) ? ids : [])),
      () => undefined,
    );
    api.vocabulary.vocabExtractLoad({ videoId, explainLang }).then(
      (rows) => {
        if (!Array.isArray(rows) || rows.length === 0) return;
        appStore.getState().setVocabExtractResults(
          videoId,
          explainLang,
          rows.map((r) => ({ candidate: r.candidate, cardId: r.addedCardId })),
        );
        setHasPrevious(true);
      },
      (e) => console.warn('vocab_extract_load failed:', e),
    );
  }, [videoId, explainLang]);

  const live = cues.filter((c) => collapse(c.text));
  const fresh = live.filter((c) => !analyzed.has(c.id));
  const requests = (list: readonly Cue[]) => extractionBatches(list).length;

  const start = async (all: boolean) => {
    if (videoId == null || !studyLang) return;
    const st = appStore.getState();
    if (st.vocabExtracting) return setError(tt('ex_busy'));
    const list = all ? live : fresh;
    if (list.length === 0) return setError(tt('ex_nothing'));
    setError(null);
    setSummary(null);
    setShowResults(true);
    st.startVocabExtractRun(list.length);
    st.setVocabExtractResults(videoId, explainLang, []);
    try {
      const r = await runExtraction(
        {
          invoke,
          cancelled: () => appStore.getState().vocabExtractCancelRequested,
          progress: (batch, total, from, to) => {
            setProgress({ batch, total, from, to });
            appStore.getState().setVocabExtractProgress({ done: batch - 1, total });
          },
          append: (b) => appStore.getState().appendVocabExtract(b),
          failedLines: (n) => appStore.getState().addVocabExtractFailedLines(n),
        },
        { videoId, studyLang, explainLang, level: level || 'B1', cues, skip: all ? new Set() : analyzed },
      );
      const parts = [r.stopped ? tt('ex_stopped', { n: r.done, total: r.batches }) : tt('ex_done', { count: appStore.getState().vocabExtractCandidates.length })];
      if (r.failedLines > 0) parts.push(tt('ex_not_analyzed', { n: r.failedLines }));
      setSummary(parts.join(' '));
      appStore.getState().finishVocabExtractRun(r);
    } catch (e) {
      appStore.getState().finishVocabExtractRun(null);
      setError(tt('ex_failed', { error: String(e) }));
    }
    setProgress(null);
  };

  // The id of a newly made card, else null. One card at a time gets its example sentence right
  // away; cards added together are offered one example batch afterwards.
  const addOne = async (c: Cand, spawnExtras = true): Promise<string | null> => {
    if (videoId == null || added[c.key] != null) return null;
    const occurrence = c.occurrences?.[0];
    if (!occurrence) return null;
    try {
      const r = await api.vocabulary.vocabAddExtracted({
        videoId,
        explainLang,
        candKey: c.key,
        occurrence,
        analysis: c.analysis ?? null,
        cardTypeId: null,
        deckId: localStorage.getItem(DECK_KEY),
        spawnExtras,
      });
      if (r?.cardId != null) appStore.getState().markVocabExtractAdded(c.key, r.cardId);
      return r?.created && r.cardId != null ? String(r.cardId) : null;
    } catch (e) {
      appStore.getState().notify(tt('ex_add_failed', { error: String(e) }), 'error');
      return null;
    }
  };

  const addPicked = async () => {
    const made: string[] = [];
    for (const c of candidates) {
      if (!picked.has(c.key)) continue;
      const id = await addOne(c, false);
      if (id) made.push(id);
    }
    setPicked(new Set());
    setNewCards(made);
  };

  const offerExamples = async () => {
    if (videoId == null) return;
    const ids = newCards;
    if (await startExamples(videoId, ids)) setNewCards([]);
  };

  const groups = useMemo(
    () => [
      { key: 'ex_expressions', list: candidates.filter((c) => c.expressionType) },
      { key: 'ex_words', list: candidates.filter((c) => !c.expressionType) },
    ],
    [candidates],
  );

  return (
    <Modal label={tt('ex_title')} onClose={running ? () => undefined : onClose} closeOnBackdrop={!running} testId="ex-dialog" className="ex-dialog">
      <h3>{tt('ex_title')}</h3>
      {!running && !showResults && (
        <div data-testid="ex-confirm">
          <p>{tt('ex_counts', { lines: fresh.length, requests: requests(fresh) })}</p>
          <label>
            {tt('ex_level', { lang: studyLang ?? '' })}{' '}
            <select data-testid="ex-level" value={level} onChange={(e) => void changeLevel(e.target.value)}>
              <option value="">{tt('voc_level_not_set')}</option>
              {LEVELS.map((l) => (
                <option key={l} value={l}>
                  {l}
                </option>
              ))}
            </select>
          </label>
          <div style={{ display: 'flex', gap: '0.3em', marginTop: '0.4em' }}>
            <button type="button" data-testid="ex-new" disabled={!studyLang || fresh.length === 0} onClick={() => void start(false)}>
              {tt('ex_analyze_new')}
            </button>
            <button type="button" data-testid="ex-all" disabled={!studyLang || live.length === 0} onClick={() => void start(true)}>
              {tt('ex_analyze_all')}
            </button>
            {hasPrevious && (
              <button type="button" data-testid="ex-previous" onClick={() => setShowResults(true)}>
                {tt('ex_show_previous')}
              </button>
            )}
          </div>
        </div>
      )}
      {running && progress && (
        <p data-testid="ex-progress">
          {tt('ex_reading', { from: progress.from, to: progress.to })} · {tt('ex_batch', { n: progress.batch, total: progress.total })}
        </p>
      )}
      {summary && <p data-testid="ex-summary">{summary}</p>}
      {dropped.failedLines > 0 && !summary && <p className="muted">{tt('ex_not_analyzed', { n: dropped.failedLines })}</p>}
      {newCards.length > 0 && !running && (
        <button type="button" data-testid="ex-examples" onClick={() => void offerExamples()}>
          {tt('va_examples_offer', { n: newCards.length })}
        </button>
      )}
      {videoId != null && <ExampleBatchLine mediaId={videoId} />}
      {error && (
        <p className="error" role="alert" data-testid="ex-error">
          {error}
        </p>
      )}
      {showResults && (
        <div data-testid="ex-results" style={{ maxHeight: '50vh', overflowY: 'auto' }}>
          {groups.map((g) => (
            <section key={g.key}>
              <h4>{tt(g.key)}</h4>
              <ul style={{ listStyle: 'none', padding: 0 }}>
                {g.list.map((c) => (
                  <li key={c.key} data-testid={`ex-cand-${c.key}`} style={{ display: 'flex', gap: '0.4em', alignItems: 'baseline', flexWrap: 'wrap' }}>
                    <input
                      type="checkbox"
                      disabled={added[c.key] != null}
                      checked={picked.has(c.key)}
                      onChange={(e) => {
                        const next = new Set(picked);
                        if (e.target.checked) next.add(c.key);
                        else next.delete(c.key);
                        setPicked(next);
                      }}
                    />
                    <strong>{c.citation || c.key}</strong>
                    {c.meaning && <span>{c.meaning}</span>}
                    {c.deck?.kind === 'inDeck' && <span className="muted">{tt('ex_in_deck')}</span>}
                    {c.deck?.kind === 'maybe' && <span className="muted">{tt('ex_maybe_deck')}</span>}
                    {c.unsure && <span className="muted">{tt('ex_unsure', { note: c.explanation ?? '' })}</span>}
                    {c.occurrences?.[0] && <span className="muted">“{String((c.occurrences[0] as { cueText?: string }).cueText ?? '')}”</span>}
                    <button type="button" style={{ marginLeft: 'auto' }} disabled={added[c.key] != null} onClick={() => void addOne(c)}>
                      {added[c.key] != null ? tt('ex_added') : tt('ex_add')}
                    </button>
                  </li>
                ))}
              </ul>
            </section>
          ))}
        </div>
      )}
      <div style={{ display: 'flex', gap: '0.5em' }}>
        {running ? (
          <button type="button" data-testid="ex-stop" onClick={() => appStore.getState().requestVocabExtractCancel()}>
            {tt('gen_stop')}
          </button>
        ) : (
          <>
            {showResults && (
              <button type="button" data-testid="ex-add-selected" disabled={picked.size === 0} onClick={() => void addPicked()}>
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
