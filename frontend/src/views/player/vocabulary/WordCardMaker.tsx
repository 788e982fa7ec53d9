// "Make a word card" from a line: the learner taps a word (or two side by side for a phrase) or
// types it, adds an optional note, and the card goes to the deck last used. A word found in the
// line is marked there; "Undo" deletes the new card and its mark again. The new card's analysis
// state follows "vocab-analysis-updated"; a proposal opens the analysis review.
import { useEffect, useMemo, useRef, useState } from 'react';
import { subscribe } from '../../../bridge/event';
import { Modal } from '../../../shared/Modal';
import { useT } from '../../../i18n/useT';
import { appStore } from '../../../store';
import type { Cue } from '../../../store/types';
import { parseHighlights, newHighlight, type Highlight } from '../../../shared/highlights';
import { analysisBadge, chosenText, findInLine, lineWords, markColours, tapWord } from './rules';
import { api } from '../../../api';
import './messages';
import '../mediaSettings';
import { analysisWaitText, waitsForModel } from '../../../shared/analysisWait';
import { continueControl, focusIsFree, focusOn } from '../../../shared/focus';
import { browserStorage } from '../../../store/storage';

const DECK_KEY = 'vocab-creator-deck';
const MARK_KEY = 'vocab-mark-colors';

interface Made {
  cardId: string;
  word: string;
  created: boolean;
  mark: Highlight | null;
  notice: string;
}

const sameMark = (a: Highlight, b: Highlight) => a.exact === b.exact && a.prefix === b.prefix && a.suffix === b.suffix;

async function writeHighlights(cue: Cue, list: Highlight[]) {
  const json = JSON.stringify(list);
  // A mark that cannot be stored leaves the card as it is.
  await api.subtitles.updateSubtitleHighlights({ subtitleId: cue.id, highlights: json }).then(
    () => appStore.getState().updateSubtitleHighlights(cue.id, json),
    (e) => console.warn('update_subtitle_highlights failed:', e),
  );
}

export function WordCardButton({ cue }: { cue: Cue }) {
  const tt = useT();
  const [open, setOpen] = useState(false);
  return (
    <>
      <button type="button" data-testid="va-card-open" onClick={() => setOpen(true)}>
        {tt('va_card_make')}
      </button>
      {open && <WordCardDialog cue={cue} onClose={() => setOpen(false)} />}
    </>
  );
}

export function WordCardDialog({ cue, onClose }: { cue: Cue; onClose(): void }) {
  const tt = useT();
  const words = useMemo(() => lineWords(cue.text), [cue.text]);
  const [chosen, setChosen] = useState<number[]>([]);
  const [word, setWord] = useState('');
  const [note, setNote] = useState('');
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [made, setMade] = useState<Made | null>(null);
  const [state, setState] = useState<string | null>(null);
  // Why the analysis failed, as the back end stored it.
  const [failure, setFailure] = useState<string | null>(null);
  const cardRef = useRef<string | null>(null);
  const actions = useRef<HTMLDivElement>(null);

  const tap = (i: number) => {
    const next = tapWord(chosen, i);
    setChosen(next);
    setWord(chosenText(cue.text, words, next));
  };

  const readState = async (cardId: string) => {
    // Without an analysis the card shows no review step.
    const v = await api.vocabulary.vocabAnalysisGet({ cardId }).catch(() => null);
    if (cardRef.current !== cardId) return;
    setState(typeof v?.state === 'string' ? v.state : null);
    setFailure(typeof v?.error === 'string' && v.error ? v.error : null);
  };

  // The result replaces the form and its Create button: the learner goes on from Close (marked to
  // continue), not from the top of the page.
  useEffect(() => {
    if (made && focusIsFree(actions.current?.closest('[role="dialog"], .modal') ?? null)) focusOn(continueControl(actions.current));
  }, [made]);

  useEffect(() => {
    if (!made?.created) return;
    const id = made.cardId;
    const stop = subscribe<{ cardId?: string; state?: string }>('vocab-analysis-updated', (e) => {
      if (e.payload?.cardId === id) void readState(id);
    });
    void readState(id);
    return stop;
  }, [made?.cardId, made?.created]);

  const create = async () => {
    const target = word.trim();
    if (!target || busy) return;
    setBusy(true);
    setError(null);
    try {
      const deckId = browserStorage().getItem(DECK_KEY);
      const r = await api.vocabulary.vocabAddCard({
        subtitleId: cue.id,
        targetWord: target,
        userNote: note.trim() ? note.trim() : null,
        cardTypeId: null,
        deckId: deckId || null,
      });
      let mark: Highlight | null = null;
      const at = findInLine(cue.text, target);
      if (r.created && at) {
        const current = parseHighlights(appStore.getState().subtitles.find((c) => c.id === cue.id)?.highlights ?? cue.highlights ?? null);
        mark = newHighlight(cue.text, at.start, at.end, markColours(browserStorage().getItem(MARK_KEY)));
        if (!current.some((h) => sameMark(h, mark!))) await writeHighlights(cue, [...current, mark]);
        else mark = null;
      }
      const notice = !r.created ? tt('va_card_exists', { word: target }) : at ? tt('va_card_created', { word: target }) : tt('va_card_not_marked', { word: target });
      cardRef.current = r.cardId;
      setMade({ cardId: r.cardId, word: target, created: r.created, mark, notice });
    } catch (e) {
      setError(tt('va_card_failed', { error: String(e) }));
    }
    setBusy(false);
  };

  const undo = async () => {
    if (!made?.created) return;
    setBusy(true);
    try {
      await api.vocabulary.vocabDeleteCard({ cardId: made.cardId });
      if (made.mark) {
        const current = parseHighlights(appStore.getState().subtitles.find((c) => c.id === cue.id)?.highlights ?? null);
        await writeHighlights(cue, current.filter((h) => !sameMark(h, made.mark!)));
      }
      appStore.getState().notify(tt('va_card_undone', { word: made.word }), 'info');
      cardRef.current = null;
      onClose();
    } catch (e) {
      setError(tt('va_card_undo_failed', { error: String(e) }));
      setBusy(false);
    }
  };

  const retry = async () => {
    if (!made) return;
    try {
      await api.vocabulary.vocabAnalysisRetry({ cardIds: [made.cardId] });
      setState('pending');
    } catch (e) {
      setError(String(e));
    }
  };

  const badge = analysisBadge(state);
  return (
    <Modal label={tt('va_card_title')} onClose={onClose} testId="va-card-dialog">
      <h3>{tt('va_card_title')}</h3>
      {!made && (
        <>
          <p className="muted">{tt('va_card_tap_hint')}</p>
          <p data-testid="va-card-line" style={{ display: 'flex', flexWrap: 'wrap', gap: '0.25em' }}>
            {words.map((w, i) => (
              <button
                key={`${w.start}`}
                type="button"
                data-testid={`va-card-word-${i}`}
                aria-pressed={chosen.includes(i)}
                onClick={() => tap(i)}
                style={chosen.includes(i) ? { background: 'rgba(253,224,71,0.5)' } : undefined}
              >
                {w.text}
              </button>
            ))}
          </p>
          <label style={{ display: 'block' }}>
            {tt('va_card_word')}{' '}
            <input
              data-testid="va-card-word"
              value={word}
              onChange={(e) => {
                setWord(e.target.value);
                setChosen([]);
              }}
            />
          </label>
          <label style={{ display: 'block' }}>
            {tt('va_card_note')} <input data-testid="va-card-note" value={note} onChange={(e) => setNote(e.target.value)} />
          </label>
        </>
      )}
      {made && (
        <div data-testid="va-card-result">
          <p data-testid="va-card-notice">{made.notice}</p>
          {made.created && badge && (
            <p data-testid="va-card-analysis" data-state={state ?? ''} data-waiting={waitsForModel(state, failure) ? 'model' : undefined}>
              {badge === 'va_analysis_failed' && failure
                ? `${tt('va_analysis_failed_because', { error: failure })} `
                : waitsForModel(state, failure)
                  ? `${analysisWaitText(tt)} `
                  : badge !== 'va_analysis_review' && `${tt(badge)} `}
              {badge === 'va_analysis_review' && (
                <button type="button" data-testid="va-card-review" onClick={() => appStore.getState().openAnalysisReview(made.cardId)}>
                  {tt('va_analysis_review')}
                </button>
              )}
              {badge === 'va_analysis_failed' && (
                <button type="button" data-testid="va-card-retry" onClick={() => void retry()}>
                  {tt('va_analysis_retry')}
                </button>
              )}
            </p>
          )}
        </div>
      )}
      {error && (
        <p className="error" role="alert" data-testid="va-card-error" style={{ overflowWrap: 'anywhere' }}>
          {error}
        </p>
      )}
      <div ref={actions} style={{ display: 'flex', gap: '0.4em' }}>
        {!made && (
          <button type="button" data-testid="va-card-create" disabled={busy || !word.trim()} onClick={() => void create()}>
            {tt('va_card_create')}
          </button>
        )}
        {made?.created && (
          <button type="button" data-testid="va-card-undo" disabled={busy} onClick={() => void undo()}>
            {tt('va_card_undo')}
          </button>
        )}
        <button type="button" data-testid="va-card-close" data-continue={made ? '' : undefined} onClick={onClose}>
          {made ? tt('ms_close') : tt('va_card_cancel')}
        </button>
      </div>
    </Modal>
  );
}
