// The card browser: search and filters with counts, pages of 20, 50 or 100 rows, selection and
// bulk changes, the card editor, decks and tags, possible duplicates, the analysis review and
// the export of the shown word cards.
import { useCallback, useEffect, useMemo, useState } from 'react';
import { confirmAction } from '../../../app/confirm';
import { appStore, notify, useApp } from '../../../store';
import { browserStorage } from '../../../store/storage';
import type { BrowseFilters } from '../../../store/slices/study';
import { useT } from '../../../i18n/useT';
import { AnalysisReviewDialog } from '../analysis';
import { ANALYSIS_FILTERS, activeFilterCount, CARD_STATUSES, cardsTsv, filterRows, PAGE_SIZE_KEY, PAGE_SIZES, readBrowseRow, readPageSize, readSentenceRow, type BrowseRow, type FilterKind } from './browse';
import { useDecksAndTypes } from '../cardLists';
import { CardEditor, SentenceCardEditor } from './CardEditor';
import { DeckTagManager } from './DeckTagManager';
import { DuplicatesDialog } from './DuplicatesDialog';
import { readMergeGroups } from './duplicates';
import { api } from '../../../api';
import '../cardMessages';
import '../messages';
import '../study.css';
import { useBusyWork } from '../../../shared/useBusyWork';
import { useLive } from '../../../shared/useLive';

const ANALYSIS_LABEL: Record<string, string> = { review: 'vc_f_an_review', failed: 'vc_f_an_failed', none: 'vc_f_an_none' };

const BULK_LANGS = ['en', 'es', 'fr', 'de', 'it', 'ja', 'ko', 'zh'].map((l) => ({ id: l, name: l }));

// A bulk change chosen from a list whose first entry names the change and is never sent; `unset`
// is the entry that clears the value ("").
function BulkSelect(p: { testId: string; label: string; unset?: string; options: { id: string; name: string }[]; disabled: boolean; onPick: (value: string) => void }) {
  return (
    <select data-testid={p.testId} aria-label={p.label} value="*" disabled={p.disabled} onChange={(e) => p.onPick(e.target.value)}>
      <option value="*">{p.label}</option>
      {p.unset !== undefined && <option value="">{p.unset}</option>}
      {p.options.map((o) => (
        <option key={o.id} value={o.id}>
          {o.name}
        </option>
      ))}
    </select>
  );
}

export function BrowseTab() {
  const tr = useT();
  const storage = useMemo(() => browserStorage(), []);
  const query = useApp((s) => s.browseQuery);
  const filters = useApp((s) => s.browseFilters);
  const page = useApp((s) => s.browsePage);
  const selectedIds = useApp((s) => s.browseSelected);
  const analysisCardId = useApp((s) => s.analysisReviewCardId);
  const store = appStore.getState();
  const [rows, setRows] = useState<BrowseRow[] | null>(null);
  const [raw, setRaw] = useState<Map<string, Record<string, unknown>>>(new Map());
  const [pageSize, setPageSize] = useState(() => readPageSize(storage));
  const [groups, setGroups] = useState(0);
  const [editing, setEditing] = useState<Record<string, unknown> | null>(null);
  const [showDuplicates, setShowDuplicates] = useState(false);
  const [showManage, setShowManage] = useState(false);
  const [bulkTag, setBulkTag] = useState('');
  const { decks, types, reload: reloadLists } = useDecksAndTypes();
  const live = useLive();
  const { busy, error, setError, run } = useBusyWork(live);
  const selected = useMemo(() => new Set(selectedIds), [selectedIds]);

  const reload = useCallback(async () => {
    const [cards, sentences, merge] = await Promise.allSettled([api.vocabulary.vocabListAllCards(), api.study.sentenceSrsList(), api.vocabulary.vocabMergeGroups()]);
    if (!live.current) return;
    if (cards.status === 'fulfilled') {
      const records = (v: unknown) => (Array.isArray(v) ? v : []).filter((r): r is Record<string, unknown> => !!r && typeof r === 'object');
      const list = records(cards.value);
      // Sentence cards are listed too when their list can be read.
      const sentenceList = sentences.status === 'fulfilled' ? records(sentences.value) : [];
      setRaw(new Map([...list, ...sentenceList].map((r) => [String(r.cardId), r])));
      const read = [...list.map(readBrowseRow), ...sentenceList.map(readSentenceRow)].filter((r): r is BrowseRow => !!r);
      setRows(read);
      // Cards that are gone leave the selection.
      const ids = new Set(read.map((r) => r.cardId));
      const kept = appStore.getState().browseSelected.filter((id) => ids.has(id));
      if (kept.length !== appStore.getState().browseSelected.length) appStore.getState().setBrowseSelected(kept);
    } else {
      setRows([]);
      setError(tr('vs_load_failed', { error: String(cards.reason) }));
    }
    setGroups(merge.status === 'fulfilled' ? readMergeGroups(merge.value).length : 0);
  }, [tr]);

  useEffect(() => {
    void reload();
  }, [reload]);

  const { shown, counts } = useMemo(() => filterRows(rows ?? [], query, filters), [rows, query, filters]);
  const pages = Math.max(1, Math.ceil(shown.length / pageSize));
  const at = Math.min(page, pages - 1);
  const pageRows = shown.slice(at * pageSize, (at + 1) * pageSize);
  const ids = selectedIds;
  const filterCount = activeFilterCount(filters);
  const allTags = useMemo(() => [...new Set((rows ?? []).flatMap((r) => r.tags))].sort(), [rows]);
  const sentenceTags = useMemo(() => new Set((rows ?? []).filter((r) => r.kind === 'sentence').flatMap((r) => r.tags)), [rows]);
  const deckName = (id: string) => decks.find((d) => d.id === id)?.name ?? (rows ?? []).find((r) => r.deckId === id)?.deckName ?? id;
  const typeName = (id: string) => types.find((t) => t.id === id)?.name ?? id;

  const kindOf = useMemo(() => new Map((rows ?? []).map((r) => [r.cardId, r.kind])), [rows]);
  // Each bulk change goes to the command of the cards' kind, with all of that kind's ids.
  const byKind = async (cardIds: string[], vocab: ((ids: string[]) => Promise<unknown>) | null, sentence: ((ids: string[]) => Promise<unknown>) | null) => {
    const words = cardIds.filter((id) => kindOf.get(id) !== 'sentence');
    const lines = cardIds.filter((id) => kindOf.get(id) === 'sentence');
    if (words.length && vocab) await vocab(words);
    if (lines.length && sentence) await sentence(lines);
  };

  const act = async (work: () => Promise<unknown>) => {
    await run(work);
    await Promise.all([reload(), reloadLists()]);
  };
  // A suspended or deleted card also leaves the study session that runs meanwhile.
  const suspend = (cardIds: string[], suspended: boolean) =>
    act(async () => {
      await byKind(
        cardIds,
        (ids) => api.vocabulary.vocabSetCardsSuspended({ cardIds: ids, suspended }),
        (ids) => api.study.sentenceSetCardsSuspended({ cardIds: ids, suspended }),
      );
      if (suspended) cardIds.forEach((id) => appStore.getState().dropStudyCard(id));
    });
  const wordIds = ids.filter((id) => kindOf.get(id) !== 'sentence');
  const removeSelected = async () => {
    const ok = await confirmAction({ title: tr('vs_delete_confirm', { n: ids.length }), body: tr('vs_delete_body'), confirmLabel: tr('vs_delete'), destructive: true });
    if (!ok) return;
    await act(async () => {
      const failures: string[] = [];
      for (const cardId of ids) {
        try {
          await (kindOf.get(cardId) === 'sentence' ? api.study.sentenceSrsDelete({ cardId }) : api.vocabulary.vocabDeleteCard({ cardId }));
          appStore.getState().dropStudyCard(cardId);
        } catch (e) {
          failures.push(String(e));
        }
      }
      if (live.current) store.setBrowseSelected([]);
      if (failures.length) throw failures[0];
    });
  };
  const exportTsv = () =>
    act(async () => {
      const words = shown.filter((r) => r.kind === 'vocab');
      const path = await api.media.saveTextDialog({
        defaultName: 'shadowing-vocab-cards.tsv',
        content: cardsTsv(words),
        filters: [{ name: 'TSV', extensions: ['tsv'] }],
      });
      if (path) notify(tr('vs_exported', { count: words.length }), 'success');
    });
  const confirmAnalyses = () =>
    act(async () => {
      const r = await api.vocabulary.vocabAnalysisConfirmMany({ cardIds: wordIds });
      notify(tr('vc_bulk_confirmed', { n: Number(r?.confirmed) || 0 }), 'success');
    });

  const filterSelect = (kind: Exclude<FilterKind, 'status'>, label: string, values: [string, string][]) => (
    <label className="vc-filter">
      <span>{label}</span>
      <select
        data-testid={`browse-filter-${kind}`}
        value={filters[kind] ?? '*'}
        onChange={(e) => store.setBrowseFilter(kind, (e.target.value === '*' ? null : e.target.value) as BrowseFilters[typeof kind])}
      >
        <option value="*">–</option>
        {values.map(([v, text]) => (
          <option key={v} value={v}>
            {text} ({counts[kind].get(v) ?? 0})
          </option>
        ))}
      </select>
    </label>
  );
  const valuesOf = (kind: FilterKind, name: (v: string) => string): [string, string][] => {
    const vs = new Set(counts[kind].keys());
    const chosen = filters[kind];
    if (chosen !== null) vs.add(chosen);
    return [...vs].map((v) => [v, name(v)] as [string, string]).sort((a, b) => a[1].localeCompare(b[1]));
  };

  return (
    <div className="vstudy-browse" data-testid="study-browse">
      <div className="vstudy-row">
        <input className="vstudy-search" data-testid="browse-search" placeholder={tr('vs_search')} value={query} onChange={(e) => store.setBrowseQuery(e.target.value)} />
        <label className="vstudy-deck">
          <span>{tr('vs_page_size')}</span>
          <select
            data-testid="browse-page-size"
            value={pageSize}
            onChange={(e) => {
              const n = Number(e.target.value);
              storage.setItem(PAGE_SIZE_KEY, String(n));
              setPageSize(n);
              store.setBrowsePage(0);
            }}
          >
            {PAGE_SIZES.map((n) => (
              <option key={n} value={n}>
                {n}
              </option>
            ))}
          </select>
        </label>
        <button type="button" data-testid="browse-export" onClick={() => void exportTsv()} disabled={busy || !shown.length}>
          {tr('vs_export')}
        </button>
        <button type="button" data-testid="browse-manage" aria-expanded={showManage} onClick={() => setShowManage(!showManage)}>
          {tr('vc_manage')}
        </button>
        {groups > 0 && (
          <button type="button" data-testid="browse-duplicates" onClick={() => setShowDuplicates(true)}>
            {tr('vc_dup_open', { n: groups })}
          </button>
        )}
      </div>
      {showManage && <DeckTagManager decks={decks} tags={allTags} sentenceTags={sentenceTags} onChanged={() => void Promise.all([reload(), reloadLists()])} />}
      <div className="vstudy-row" role="group" aria-label={tr('vs_status')}>
        <span>{tr('vs_status')}</span>
        {CARD_STATUSES.map((st) => (
          <button
            key={st}
            type="button"
            aria-pressed={filters.status === st}
            className={filters.status === st ? 'active' : ''}
            data-testid={`browse-status-${st}`}
            onClick={() => store.setBrowseFilter('status', filters.status === st ? null : st)}
          >
            {tr(`vs_status_${st}`)} (<span data-testid={`browse-count-${st}`}>{counts.status.get(st) ?? 0}</span>)
          </button>
        ))}
      </div>
      <div className="vc-filters">
        {filterSelect('cardType', tr('vc_f_card_types'), valuesOf('cardType', typeName))}
        {filterSelect('lang', tr('vc_f_language'), valuesOf('lang', (v) => (v ? v : tr('vc_f_lang_unset'))))}
        {filterSelect(
          'analysis',
          tr('vc_f_analysis'),
          ANALYSIS_FILTERS.map((a) => [a, tr(ANALYSIS_LABEL[a])]),
        )}
        {filterSelect('deck', tr('vc_f_decks'), valuesOf('deck', (v) => (v ? deckName(v) : tr('vc_f_no_deck'))))}
        {filterSelect('tag', tr('vc_f_tags'), valuesOf('tag', (v) => v))}
        {filterCount > 0 && (
          <button type="button" data-testid="browse-clear-filters" onClick={() => store.clearBrowseFilters()}>
            {tr('vc_f_clear_all', { n: filterCount })}
          </button>
        )}
      </div>
      <div className="vstudy-row">
        <button type="button" data-testid="browse-select-page" onClick={() => store.setBrowseSelected([...ids, ...pageRows.map((r) => r.cardId)])} disabled={!pageRows.length}>
          {tr('vs_select_page')}
        </button>
        {selected.size > 0 && (
          <>
            <span data-testid="browse-selected">{tr('vs_selected', { n: selected.size })}</span>
            <button type="button" onClick={() => store.setBrowseSelected([])}>
              {tr('vs_clear_selection')}
            </button>
            <button type="button" data-testid="browse-bulk-suspend" disabled={busy} onClick={() => void suspend(ids, true)}>
              {tr('vs_suspend')}
            </button>
            <button type="button" data-testid="browse-bulk-resume" disabled={busy} onClick={() => void suspend(ids, false)}>
              {tr('vs_resume')}
            </button>
            <BulkSelect
              testId="browse-bulk-deck"
              label={tr('vc_bulk_deck')}
              unset={tr('vc_f_no_deck')}
              options={decks}
              disabled={busy}
              onPick={(value) => {
                const deckId = value || null;
                void act(() =>
                  byKind(
                    ids,
                    (cardIds) => api.vocabulary.vocabSetCardsDeck({ cardIds, deckId }),
                    (cardIds) => api.study.sentenceSetCardsDeck({ cardIds, deckId }),
                  ),
                );
              }}
            />
            <BulkSelect
              testId="browse-bulk-type"
              label={tr('vc_bulk_type')}
              options={types}
              disabled={busy}
              onPick={(cardTypeId) => void act(() => api.vocabulary.vocabSetCardsType({ cardIds: wordIds, cardTypeId }))}
            />
            <BulkSelect
              testId="browse-bulk-lang"
              label={tr('vc_bulk_lang')}
              unset={tr('vc_f_lang_unset')}
              options={BULK_LANGS}
              disabled={busy}
              onPick={(lang) => void act(() => api.vocabulary.vocabSetCardsLang({ cardIds: wordIds, lang: lang || null }))}
            />
            <input data-testid="browse-bulk-tag" aria-label={tr('vc_bulk_tag')} placeholder={tr('vc_bulk_tag')} value={bulkTag} onChange={(e) => setBulkTag(e.target.value)} />
            {(['add', 'remove'] as const).map((mode) => (
              <button
                key={mode}
                type="button"
                data-testid={`browse-bulk-tag-${mode}`}
                disabled={busy || !bulkTag.trim()}
                onClick={() => {
                  const tag = bulkTag.trim();
                  const add = mode === 'add';
                  void act(() =>
                    byKind(
                      ids,
                      (cardIds) => api.vocabulary.vocabSetCardsTag({ cardIds, tag, add }),
                      (cardIds) => api.study.sentenceSetCardsTag({ cardIds, tag, add }),
                    ),
                  );
                }}
              >
                {tr(mode === 'add' ? 'vc_bulk_tag_add' : 'vc_bulk_tag_remove')}
              </button>
            ))}
            <button type="button" data-testid="browse-bulk-confirm" disabled={busy} onClick={() => void confirmAnalyses()}>
              {tr('vc_bulk_confirm')}
            </button>
            <button type="button" data-testid="browse-bulk-retry" disabled={busy} onClick={() => void act(() => api.vocabulary.vocabAnalysisRetry({ cardIds: wordIds }))}>
              {tr('vc_bulk_retry')}
            </button>
            <button type="button" className="destructive" data-testid="browse-bulk-delete" disabled={busy} onClick={() => void removeSelected()}>
              {tr('vs_delete')}
            </button>
          </>
        )}
      </div>
      {error && (
        <p className="vstudy-error" role="alert" data-testid="browse-error">
          {error}
        </p>
      )}
      <table className="vstudy-table" aria-busy={rows === null}>
        <thead>
          <tr>
            <th />
            <th>{tr('vs_col_word')}</th>
            <th>{tr('vs_col_sentence')}</th>
            <th>{tr('vs_col_state')}</th>
            <th />
          </tr>
        </thead>
        <tbody>
          {pageRows.map((r) => (
            <tr key={r.cardId} data-testid={`browse-row-${r.word || r.sentence}`} data-kind={r.kind}>
              <td>
                <input
                  type="checkbox"
                  aria-label={r.word}
                  checked={selected.has(r.cardId)}
                  onChange={(e) => store.setBrowseSelected(e.target.checked ? [...ids, r.cardId] : ids.filter((x) => x !== r.cardId))}
                />
              </td>
              <td>{r.kind === 'vocab' ? r.word : <span className="vstudy-muted">{tr('vc_sentence_card')}</span>}</td>
              <td>{r.sentence}</td>
              <td>
                {tr(`vs_status_${r.status}`)}
                {(r.analysis === 'review' || r.analysis === 'failed') && (
                  <>
                    {' · '}
                    <button type="button" data-testid={`browse-review-${r.word}`} onClick={() => store.openAnalysisReview(r.cardId)}>
                      {tr(r.analysis === 'review' ? 'vc_review' : 'vc_f_an_failed')}
                    </button>
                  </>
                )}
              </td>
              <td className="vstudy-row">
                <button type="button" data-testid={`browse-edit-${r.word || r.sentence}`} onClick={() => setEditing(raw.get(r.cardId) ?? null)}>
                  {tr('vc_ed_open')}
                </button>
                <button type="button" data-testid={`browse-suspend-${r.word || r.sentence}`} disabled={busy} onClick={() => void suspend([r.cardId], r.status !== 'suspended')}>
                  {tr(r.status === 'suspended' ? 'vs_resume' : 'vs_suspend')}
                </button>
              </td>
            </tr>
          ))}
        </tbody>
      </table>
      {rows !== null && !shown.length && <p className="vstudy-hint">{tr('vs_browse_empty')}</p>}
      {pages > 1 && (
        <div className="vstudy-row">
          <button type="button" disabled={at === 0} onClick={() => store.setBrowsePage(at - 1)}>
            ‹
          </button>
          <span>{tr('vs_page', { page: at + 1, pages })}</span>
          <button type="button" disabled={at >= pages - 1} onClick={() => store.setBrowsePage(at + 1)}>
            ›
          </button>
        </div>
      )}
      {editing &&
        (kindOf.get(String(editing.cardId)) === 'sentence' ? (
          <SentenceCardEditor key={String(editing.cardId)} card={editing} onClose={() => setEditing(null)} onSaved={() => void Promise.all([reload(), reloadLists()])} />
        ) : (
          <CardEditor
            key={String(editing.cardId)}
            card={editing}
            onClose={() => setEditing(null)}
            onSaved={() => void Promise.all([reload(), reloadLists(), appStore.getState().reloadStudyCard(String(editing.cardId))])}
          />
        ))}
      {showDuplicates && <DuplicatesDialog onClose={() => setShowDuplicates(false)} onChanged={() => void reload()} />}
      {analysisCardId && (
        <AnalysisReviewDialog key={analysisCardId} cardId={analysisCardId} onClose={() => store.closeAnalysisReview()} onChanged={() => void reload()} />
      )}
    </div>
  );
}
