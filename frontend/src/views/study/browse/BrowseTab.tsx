// The card browser: search and filters with counts, pages of 20, 50 or 100 rows, selection and
// bulk changes, the card editor, decks and tags, possible duplicates, the analysis review and
// the export of the shown word cards. Its state is the browser's model (`browseModel`) and the
// study slice; listing the cards is its hook and what its buttons do `browseCommands`; this draws
// them.
import { useMemo } from 'react';
import { useT } from '../../../i18n/useT';
import { useModel } from '../../../shared/useModel';
import { appStore, useApp } from '../../../store';
import { browserStorage } from '../../../store/storage';
import { AnalysisReviewDialog } from '../analysis';
import { useDecksAndTypes } from '../cardLists';
import { activeFilterCount, browsePage, cardKinds, readPageSize, tagsOf } from './browse';
import { createBrowseCommands } from './browseCommands';
import { browseReducer, initialBrowse } from './browseModel';
import { BrowseToolbar, BulkBar, CardTable, FilterSelects, Pager, StatusFilter } from './BrowseParts';
import { CardEditor, SentenceCardEditor } from './CardEditor';
import { DeckTagManager } from './DeckTagManager';
import { DuplicatesDialog } from './DuplicatesDialog';
import { useBrowseLoading } from './useBrowseLoading';
import '../cardMessages';
import '../messages';
import '../study.css';

export function BrowseTab() {
  const tr = useT();
  const storage = useMemo(() => browserStorage(), []);
  const query = useApp((s) => s.browseQuery);
  const filters = useApp((s) => s.browseFilters);
  const page = useApp((s) => s.browsePage);
  const selectedIds = useApp((s) => s.browseSelected);
  const analysisCardId = useApp((s) => s.analysisReviewCardId);
  const { state, dispatch, handle: model } = useModel(browseReducer, () => initialBrowse(readPageSize(storage)));
  const { decks, types, reload: reloadLists } = useDecksAndTypes();
  const { reload, live } = useBrowseLoading(model, tr);
  const commands = useMemo(
    () => createBrowseCommands({ model, reload, reloadLists, live, storage, tr }),
    [model, reload, reloadLists, live, storage, tr],
  );

  const rows = useMemo(() => state.rows ?? [], [state.rows]);
  const { shown, counts, pages, at, pageRows } = useMemo(() => browsePage(rows, query, filters, page, state.pageSize), [rows, query, filters, page, state.pageSize]);
  const tags = useMemo(() => tagsOf(rows), [rows]);
  const kinds = useMemo(() => cardKinds(rows), [rows]);
  const selected = useMemo(() => new Set(selectedIds), [selectedIds]);
  const editing = state.editing;
  const close = () => dispatch({ type: 'closeEditor' });

  return (
    <div className="vstudy-browse" data-testid="study-browse">
      <BrowseToolbar state={state} query={query} canExport={shown.length > 0} commands={commands} dispatch={dispatch} />
      {state.manage && <DeckTagManager decks={decks} tags={tags.all} sentenceTags={tags.sentence} onChanged={() => void commands.refresh()} />}
      <StatusFilter chosen={filters.status} counts={counts} />
      <FilterSelects filters={filters} filterCount={activeFilterCount(filters)} counts={counts} decks={decks} types={types} rows={rows} />
      <BulkBar selected={selected.size} pageRows={pageRows} state={state} decks={decks} types={types} commands={commands} dispatch={dispatch} />
      {state.error && (
        <p className="vstudy-error" role="alert" data-testid="browse-error">
          {state.error}
        </p>
      )}
      <CardTable pageRows={pageRows} loading={state.rows === null} selected={selected} busy={state.busy} commands={commands} dispatch={dispatch} />
      {state.rows !== null && !shown.length && <p className="vstudy-hint">{tr('vs_browse_empty')}</p>}
      <Pager at={at} pages={pages} />
      {editing &&
        (kinds.get(String(editing.cardId)) === 'sentence' ? (
          <SentenceCardEditor key={String(editing.cardId)} card={editing} onClose={close} onSaved={() => void commands.refresh()} />
        ) : (
          <CardEditor
            key={String(editing.cardId)}
            card={editing}
            onClose={close}
            onSaved={() => void Promise.all([commands.refresh(), appStore.getState().reloadStudyCard(String(editing.cardId))])}
          />
        ))}
      {state.duplicates && <DuplicatesDialog onClose={() => dispatch({ type: 'closeDuplicates' })} onChanged={() => void reload()} />}
      {analysisCardId && (
        <AnalysisReviewDialog key={analysisCardId} cardId={analysisCardId} onClose={() => appStore.getState().closeAnalysisReview()} onChanged={() => void reload()} />
      )}
    </div>
  );
}
