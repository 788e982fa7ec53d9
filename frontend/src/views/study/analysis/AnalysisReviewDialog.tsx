// "Check this word": the model's analysis of one card (dictionary form, part of speech, kind,
// its doubts, the card type) and the learner's decision on it. Opened from the card browser and
// from the subtitle panel; failures stay in the dialog with the back end's text.
import { useCallback, useEffect, useRef, useState } from 'react';
import { listen } from '../../../bridge/event';
import { Modal } from '../../../shared/Modal';
import { notify } from '../../../store';
import { useT } from '../../../i18n/useT';
import { allowedDecisions, confirmArgs, isStaleEntryError, readAnalysisView, readExisting, type AnalysisDraft, type AnalysisView, type Decision, type ExistingEntry } from './analysis';
import { api } from '../../../api';
import '../cardMessages';
import '../study.css';
import { analysisWaitText, waitsForModel } from '../../../shared/analysisWait';
import { cardTypeName, readCardTypes, type CardTypeInfo } from '../cardLists';

const MATCH_DELAY_MS = 300;

export interface AnalysisReviewDialogProps {
  cardId: string;
  onClose: () => void;
  // After a decision was stored (confirmed, rejected, sent to be analysed again).
  onChanged?: () => void;
}

export function AnalysisReviewDialog({ cardId, onClose, onChanged }: AnalysisReviewDialogProps) {
  const tr = useT();
  const [view, setView] = useState<AnalysisView | null>(null);
  const [draft, setDraft] = useState<AnalysisDraft | null>(null);
  const [existing, setExisting] = useState<ExistingEntry | null>(null);
  const [foldable, setFoldable] = useState(false);
  const [decision, setDecision] = useState<Decision>('new');
  const [types, setTypes] = useState<CardTypeInfo[]>([]);
  const [cardType, setCardType] = useState<string>('');
  const [initialType, setInitialType] = useState<string>('');
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const live = useRef(true);
  const matchSeq = useRef(0);

  const load = useCallback(async () => {
    const [v, t, c] = await Promise.allSettled([
      api.vocabulary.vocabAnalysisGet({ cardId }),
      api.vocabulary.cardTypeList(),
      api.vocabulary.vocabGetStudyCard({ cardId }),
    ]);
    if (!live.current) return;
    if (t.status === 'fulfilled') setTypes(readCardTypes(t.value));
    if (c.status === 'fulfilled' && c.value && typeof c.value.cardTypeId === 'string') {
      setCardType(c.value.cardTypeId);
      setInitialType(c.value.cardTypeId);
    }
    if (v.status === 'rejected') {
      setError(String(v.reason));
      return;
    }
    const read = readAnalysisView(v.value);
    if (!read) {
      setError(String(v.value));
      return;
    }
    matchSeq.current++;
    setView(read);
    setDraft(read.proposed);
    setExisting(read.existing);
    setFoldable(read.foldable);
    setDecision(allowedDecisions(read.existing, read.foldable)[0]);
  }, [cardId]);

  useEffect(() => {
    live.current = true;
    void load();
    let stop: (() => void) | null = null;
    let gone = false;
    // The worker tells when a card's analysis moved on; this card's view is read again.
    void listen<{ cardId?: string }>('vocab-analysis-updated', (e) => {
      const id = e.payload && typeof e.payload === 'object' ? e.payload.cardId : undefined;
      if (!id || id === cardId) void load();
    }).then((un) => {
      if (gone) un();
      else stop = un;
    });
    return () => {
      live.current = false;
      gone = true;
      stop?.();
    };
  }, [cardId, load]);

  // A hand-edited dictionary form or part of speech is looked up again; only the newest answer
  // counts.
  const edit = (patch: Partial<AnalysisDraft>) => {
    if (!draft) return;
    const next = { ...draft, ...patch };
    setDraft(next);
    if (!('lemma' in patch) && !('upos' in patch)) return;
    const seq = ++matchSeq.current;
    setTimeout(() => {
      if (seq !== matchSeq.current || !live.current) return;
      api.vocabulary.vocabAnalysisMatch({ cardId, lemma: next.lemma.trim(), upos: next.upos.trim() })
        .then((m) => {
          if (seq !== matchSeq.current || !live.current) return;
          const ex = readExisting(m?.existing);
          const fold = m?.foldable === true;
          setExisting(ex);
          setFoldable(fold);
          setDecision(allowedDecisions(ex, fold)[0]);
        })
        .catch((e) => live.current && setError(String(e)));
    }, MATCH_DELAY_MS);
  };

  const run = async (work: () => Promise<unknown>, closeAfter: boolean) => {
    setBusy(true);
    setError(null);
    try {
      await work();
      if (!live.current) return;
      onChanged?.();
      if (closeAfter) onClose();
      else await load();
    } catch (e) {
      if (!live.current) return;
      const text = String(e);
      setError(isStaleEntryError(text) ? tr('vc_an_stale') : text);
      if (isStaleEntryError(text)) void load();
    } finally {
      if (live.current) setBusy(false);
    }
  };

  const confirm = () =>
    run(async () => {
      if (!draft) return;
      await api.vocabulary.vocabAnalysisConfirm(confirmArgs(cardId, draft, decision, existing));
      // A form added to an entry takes the entry's type; otherwise a changed type is kept.
      if (decision !== 'attach' && cardType && cardType !== initialType) {
        await api.vocabulary.vocabSetCardsType({ cardIds: [cardId], cardTypeId: cardType });
      }
      notify(tr('vc_an_done'), 'success');
    }, true);
  const reject = () => run(() => api.vocabulary.vocabAnalysisReject({ cardIds: [cardId] }), true);
  const retry = () => run(() => api.vocabulary.vocabAnalysisRetry({ cardIds: [cardId] }), false);

  const decisions = allowedDecisions(existing, foldable);
  const canDecide = view?.state === 'proposed' && !!draft;

  return (
    <Modal label={tr('vc_an_title')} onClose={onClose} testId="analysis-dialog" className="vc-dialog">
      <h2>{tr('vc_an_title')}</h2>
      {view === null && !error && <p className="vstudy-muted">{tr('vc_an_loading')}</p>}
      {view && (
        <div className="vc-analysis" data-testid="analysis-state" data-state={view.state}>
          <p>
            <strong data-testid="analysis-surface">{view.surface}</strong>
            {view.sentence && <span className="vstudy-muted"> — {view.sentence}</span>}
          </p>
          {view.state === 'pending' && (
            <p data-testid="analysis-pending" data-waiting={waitsForModel(view.state, view.error) ? 'model' : undefined}>
              {waitsForModel(view.state, view.error) ? analysisWaitText(tr) : tr('vc_an_pending')}
            </p>
          )}
          {view.state === 'none' && <p>{tr('vc_an_none')}</p>}
          {view.state === 'confirmed' && <p>{tr('vc_an_confirmed')}</p>}
          {view.state === 'failed' && (
            <p className="vstudy-error" data-testid="analysis-failed">
              {tr('vc_an_failed', { error: view.error ?? '' })}
            </p>
          )}
          {canDecide && draft && (
            <div className="vc-form">
              <label>
                <span>{tr('vc_an_lemma')}</span>
                <input data-testid="analysis-lemma" value={draft.lemma} onChange={(e) => edit({ lemma: e.target.value })} />
              </label>
              <label>
                <span>{tr('vc_an_upos')}</span>
                <input data-testid="analysis-upos" value={draft.upos} onChange={(e) => edit({ upos: e.target.value })} />
              </label>
              <label>
                <span>{tr('vc_an_kind')}</span>
                <select data-testid="analysis-kind" value={draft.entryKind} onChange={(e) => edit({ entryKind: e.target.value })}>
                  <option value="word">{tr('vc_an_kind_word')}</option>
                  <option value="expression">{tr('vc_an_kind_expression')}</option>
                </select>
              </label>
              {types.length > 0 && (
                <label>
                  <span>{tr('vc_an_card_type')}</span>
                  <select data-testid="analysis-card-type" value={cardType} disabled={decision === 'attach'} onChange={(e) => setCardType(e.target.value)}>
                    {!cardType && <option value="">–</option>}
                    {types.map((t) => (
                      <option key={t.id} value={t.id}>
                        {cardTypeName(tr, t)}
                      </option>
                    ))}
                  </select>
                </label>
              )}
              {draft.uncertainty && <p data-testid="analysis-unsure">{tr('vc_an_unsure', { note: draft.uncertainty })}</p>}
              {existing && (
                <div className="vc-decision" data-testid="analysis-existing">
                  <p>{tr('vc_an_existing')}</p>
                  {!foldable && <p data-testid="analysis-not-foldable">{tr('vc_an_not_foldable')}</p>}
                  <div role="radiogroup" className="vstudy-row">
                    {decisions.map((d) => (
                      <label key={d}>
                        <input type="radio" name="analysis-decision" data-testid={`analysis-decision-${d}`} checked={decision === d} onChange={() => setDecision(d)} />
                        {tr(d === 'attach' ? 'vc_an_attach' : 'vc_an_separate')}
                      </label>
                    ))}
                  </div>
                  {decision === 'attach' && view.foldDropsOrganization && <p className="vstudy-muted">{tr('vc_an_drops_org')}</p>}
                </div>
              )}
            </div>
          )}
        </div>
      )}
      {error && (
        <p className="vstudy-error" role="alert" data-testid="analysis-error">
          {error}
        </p>
      )}
      <div className="dialog-buttons vstudy-row">
        {canDecide && (
          <>
            <button type="button" className="primary" data-testid="analysis-confirm" disabled={busy || !draft?.lemma.trim() || !draft?.upos.trim()} onClick={() => void confirm()}>
              {tr('vc_an_confirm')}
            </button>
            <button type="button" data-testid="analysis-reject" disabled={busy} onClick={() => void reject()}>
              {tr('vc_an_reject')}
            </button>
          </>
        )}
        {view && (view.state === 'failed' || view.state === 'proposed') && (
          <button type="button" data-testid="analysis-retry" disabled={busy} onClick={() => void retry()}>
            {tr(view.state === 'failed' ? 'vc_an_retry' : 'vc_an_again')}
          </button>
        )}
        <button type="button" data-testid="analysis-close" onClick={onClose}>
          {tr('vc_an_close')}
        </button>
      </div>
    </Modal>
  );
}

export default AnalysisReviewDialog;
