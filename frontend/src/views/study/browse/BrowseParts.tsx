// What the card browser draws: its tool row, the status and other filters with their counts, the
// bulk changes of the selection, the table of a page of cards and the pager.
import { useRef } from 'react';
import { useT } from '../../../i18n/useT';
import { focusOn } from '../../../shared/focus';
import { appStore } from '../../../store';
import type { BrowseFilters } from '../../../store/slices/study';
import type { CardTypeInfo, DeckInfo } from '../cardLists';
import { ANALYSIS_FILTERS, CARD_STATUSES, deckNameOf, filterOptions, PAGE_SIZES, type BrowseRow, type FilterCounts, type FilterKind } from './browse';
import type { BrowseCommands } from './browseCommands';
import type { BrowseEvent, BrowseState } from './browseModel';

type Dispatch = (e: BrowseEvent) => unknown;
const st = () => appStore.getState();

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

export function BrowseToolbar(p: { state: BrowseState; query: string; canExport: boolean; commands: BrowseCommands; dispatch: Dispatch }) {
  const tr = useT();
  const { state, commands, dispatch } = p;
  return (
    <div className="vstudy-row">
      <input className="vstudy-search" data-testid="browse-search" placeholder={tr('vs_search')} value={p.query} onChange={(e) => st().setBrowseQuery(e.target.value)} />
      <label className="vstudy-deck">
        <span>{tr('vs_page_size')}</span>
        <select data-testid="browse-page-size" value={state.pageSize} onChange={(e) => commands.choosePageSize(Number(e.target.value))}>
          {PAGE_SIZES.map((n) => (
            <option key={n} value={n}>
              {n}
            </option>
          ))}
        </select>
      </label>
      <button type="button" data-testid="browse-export" onClick={() => void commands.exportShown()} disabled={state.busy || !p.canExport}>
        {tr('vs_export')}
      </button>
      <button type="button" data-testid="browse-manage" aria-expanded={state.manage} onClick={() => dispatch({ type: 'toggleManage' })}>
        {tr('vc_manage')}
      </button>
      {state.groups > 0 && (
        <button type="button" data-testid="browse-duplicates" onClick={() => dispatch({ type: 'openDuplicates' })}>
          {tr('vc_dup_open', { n: state.groups })}
        </button>
      )}
    </div>
  );
}

export function StatusFilter({ chosen, counts }: { chosen: BrowseFilters['status']; counts: FilterCounts }) {
  const tr = useT();
  return (
    <div className="vstudy-row" role="group" aria-label={tr('vs_status')}>
      <span>{tr('vs_status')}</span>
      {CARD_STATUSES.map((status) => (
        <button
          key={status}
          type="button"
          aria-pressed={chosen === status}
          className={chosen === status ? 'active' : ''}
          data-testid={`browse-status-${status}`}
          onClick={() => st().setBrowseFilter('status', chosen === status ? null : status)}
        >
          {tr(`vs_status_${status}`)} (<span data-testid={`browse-count-${status}`}>{counts.status.get(status) ?? 0}</span>)
        </button>
      ))}
    </div>
  );
}

function FilterSelect({ kind, label, chosen, values, counts }: { kind: Exclude<FilterKind, 'status'>; label: string; chosen: string | null; values: [string, string][]; counts: FilterCounts }) {
  return (
    <label className="vc-filter">
      <span>{label}</span>
      <select
        data-testid={`browse-filter-${kind}`}
        value={chosen ?? '*'}
        onChange={(e) => st().setBrowseFilter(kind, (e.target.value === '*' ? null : e.target.value) as BrowseFilters[typeof kind])}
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
}

export function FilterSelects(p: { filters: BrowseFilters; filterCount: number; counts: FilterCounts; decks: DeckInfo[]; types: CardTypeInfo[]; rows: BrowseRow[] }) {
  const tr = useT();
  const { filters, counts } = p;
  const select = (kind: Exclude<FilterKind, 'status'>, label: string, values: [string, string][]) => (
    <FilterSelect kind={kind} label={label} chosen={filters[kind]} values={values} counts={counts} />
  );
  const options = (kind: FilterKind, name: (v: string) => string) => filterOptions(counts, kind, filters[kind], name);
  const group = useRef<HTMLDivElement>(null);
  return (
    <div ref={group} className="vc-filters" role="group" aria-label={tr('vc_filters')} tabIndex={-1} data-testid="browse-filters">
      {select('cardType', tr('vc_f_card_types'), options('cardType', (v) => p.types.find((t) => t.id === v)?.name ?? v))}
      {select('lang', tr('vc_f_language'), options('lang', (v) => (v ? v : tr('vc_f_lang_unset'))))}
      {select(
        'analysis',
        tr('vc_f_analysis'),
        ANALYSIS_FILTERS.map((a) => [a, tr(ANALYSIS_LABEL[a])]),
      )}
      {select('deck', tr('vc_f_decks'), options('deck', (v) => (v ? deckNameOf(v, p.decks, p.rows) : tr('vc_f_no_deck'))))}
      {select('tag', tr('vc_f_tags'), options('tag', (v) => v))}
      {p.filterCount > 0 && (
        <button
          type="button"
          data-testid="browse-clear-filters"
          onClick={() => {
            // The button goes with the filters it clears: the focus stays on the filters, from
            // where Tab goes on to the first of them.
            focusOn(group.current);
            st().clearBrowseFilters();
          }}
        >
          {tr('vc_f_clear_all', { n: p.filterCount })}
        </button>
      )}
    </div>
  );
}

// The selection and its bulk changes, shown once a card is chosen.
export function BulkBar(p: { selected: number; pageRows: BrowseRow[]; state: BrowseState; decks: DeckInfo[]; types: CardTypeInfo[]; commands: BrowseCommands; dispatch: Dispatch }) {
  const tr = useT();
  const { state, commands } = p;
  const busy = state.busy;
  return (
    <div className="vstudy-row">
      <button type="button" data-testid="browse-select-page" onClick={() => commands.selectPage(p.pageRows.map((r) => r.cardId))} disabled={!p.pageRows.length}>
        {tr('vs_select_page')}
      </button>
      {p.selected > 0 && (
        <>
          <span data-testid="browse-selected">{tr('vs_selected', { n: p.selected })}</span>
          <button type="button" onClick={() => st().setBrowseSelected([])}>
            {tr('vs_clear_selection')}
          </button>
          <button type="button" data-testid="browse-bulk-suspend" disabled={busy} onClick={() => void commands.suspendSelected(true)}>
            {tr('vs_suspend')}
          </button>
          <button type="button" data-testid="browse-bulk-resume" disabled={busy} onClick={() => void commands.suspendSelected(false)}>
            {tr('vs_resume')}
          </button>
          <BulkSelect testId="browse-bulk-deck" label={tr('vc_bulk_deck')} unset={tr('vc_f_no_deck')} options={p.decks} disabled={busy} onPick={(v) => void commands.setDeck(v)} />
          <BulkSelect testId="browse-bulk-type" label={tr('vc_bulk_type')} options={p.types} disabled={busy} onPick={(v) => void commands.setType(v)} />
          <BulkSelect testId="browse-bulk-lang" label={tr('vc_bulk_lang')} unset={tr('vc_f_lang_unset')} options={BULK_LANGS} disabled={busy} onPick={(v) => void commands.setLang(v)} />
          <input
            data-testid="browse-bulk-tag"
            aria-label={tr('vc_bulk_tag')}
            placeholder={tr('vc_bulk_tag')}
            value={state.bulkTag}
            onChange={(e) => p.dispatch({ type: 'typeBulkTag', text: e.target.value })}
          />
          {(['add', 'remove'] as const).map((mode) => (
            <button key={mode} type="button" data-testid={`browse-bulk-tag-${mode}`} disabled={busy || !state.bulkTag.trim()} onClick={() => void commands.tag(mode === 'add')}>
              {tr(mode === 'add' ? 'vc_bulk_tag_add' : 'vc_bulk_tag_remove')}
            </button>
          ))}
          <button type="button" data-testid="browse-bulk-confirm" disabled={busy} onClick={() => void commands.confirmAnalyses()}>
            {tr('vc_bulk_confirm')}
          </button>
          <button type="button" data-testid="browse-bulk-retry" disabled={busy} onClick={() => void commands.retryAnalyses()}>
            {tr('vc_bulk_retry')}
          </button>
          <button type="button" className="destructive" data-testid="browse-bulk-delete" disabled={busy} onClick={() => void commands.deleteSelected()}>
            {tr('vs_delete')}
          </button>
        </>
      )}
    </div>
  );
}

function CardRow({ r, chosen, busy, commands, dispatch }: { r: BrowseRow; chosen: boolean; busy: boolean; commands: BrowseCommands; dispatch: Dispatch }) {
  const tr = useT();
  const name = r.word || r.sentence;
  return (
    <tr data-testid={`browse-row-${name}`} data-kind={r.kind}>
      <td>
        <input type="checkbox" aria-label={r.word} checked={chosen} onChange={(e) => commands.toggleCard(r.cardId, e.target.checked)} />
      </td>
      <td>{r.kind === 'vocab' ? r.word : <span className="vstudy-muted">{tr('vc_sentence_card')}</span>}</td>
      <td>{r.sentence}</td>
      <td>
        {tr(`vs_status_${r.status}`)}
        {(r.analysis === 'review' || r.analysis === 'failed') && (
          <>
            {' · '}
            <button type="button" data-testid={`browse-review-${r.word}`} onClick={() => st().openAnalysisReview(r.cardId)}>
              {tr(r.analysis === 'review' ? 'vc_review' : 'vc_f_an_failed')}
            </button>
          </>
        )}
      </td>
      <td className="vstudy-row">
        <button type="button" data-testid={`browse-edit-${name}`} onClick={() => dispatch({ type: 'openEditor', cardId: r.cardId })}>
          {tr('vc_ed_open')}
        </button>
        <button type="button" data-testid={`browse-suspend-${name}`} disabled={busy} onClick={() => void commands.suspend([r.cardId], r.status !== 'suspended')}>
          {tr(r.status === 'suspended' ? 'vs_resume' : 'vs_suspend')}
        </button>
      </td>
    </tr>
  );
}

export function CardTable(p: { pageRows: BrowseRow[]; loading: boolean; selected: ReadonlySet<string>; busy: boolean; commands: BrowseCommands; dispatch: Dispatch }) {
  const tr = useT();
  return (
    <table className="vstudy-table" aria-busy={p.loading}>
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
        {p.pageRows.map((r) => (
          <CardRow key={r.cardId} r={r} chosen={p.selected.has(r.cardId)} busy={p.busy} commands={p.commands} dispatch={p.dispatch} />
        ))}
      </tbody>
    </table>
  );
}

export function Pager({ at, pages }: { at: number; pages: number }) {
  const tr = useT();
  if (pages <= 1) return null;
  return (
    <div className="vstudy-row">
      <button type="button" disabled={at === 0} onClick={() => st().setBrowsePage(at - 1)}>
        ‹
      </button>
      <span>{tr('vs_page', { page: at + 1, pages })}</span>
      <button type="button" disabled={at >= pages - 1} onClick={() => st().setBrowsePage(at + 1)}>
        ›
      </button>
    </div>
  );
}
