// The card browser's rows, its status filter with counts, the stored page size and the
// tab-separated export of word cards.
import type { KeyValueStorage } from '../../../store/storage';
import type { AnalysisFilter, BrowseFilters, BrowseStatus } from '../../../store/slices/study';

export type CardStatus = BrowseStatus;
export const CARD_STATUSES: CardStatus[] = ['new', 'learning', 'review', 'relearning', 'suspended'];
export const ANALYSIS_FILTERS: AnalysisFilter[] = ['review', 'failed', 'none'];

export interface BrowseRow {
  kind: 'vocab' | 'sentence';
  cardId: string;
  word: string;
  sentence: string;
  note: string;
  deckName: string;
  tags: string[];
  citation: string;
  surfaceForm: string;
  status: CardStatus;
  deckId: string;
  cardTypeId: string;
  lang: string;
  analysis: AnalysisFilter | 'pending' | 'confirmed';
  mediaPath: string;
  mediaKind: string;
}

// The analysis states as the browser groups them: a proposal waits for review, a failure for a
// retry, a card never analysed (or still waiting for the worker) is not analysed.
function analysisGroup(state: string): BrowseRow['analysis'] {
  if (state === 'proposed') return 'review';
  if (state === 'failed') return 'failed';
  if (state === 'confirmed') return 'confirmed';
  if (state === 'pending') return 'pending';
  return 'none';
}

const str = (v: unknown): string => (typeof v === 'string' ? v : '');

// A card's status is its stored learning state ("New", "Learning", "Review", "Relearning"), or
// suspended while it is; a state the browser does not know counts as new.
function statusOf(r: Record<string, unknown>): CardStatus {
  if (r.suspendedAt != null) return 'suspended';
  const state = str(r.learningState).toLowerCase();
  return (CARD_STATUSES as string[]).includes(state) && state !== 'suspended' ? (state as CardStatus) : 'new';
}

export function readBrowseRow(v: unknown): BrowseRow | null {
  if (!v || typeof v !== 'object') return null;
  const r = v as Record<string, unknown>;
  const cardId = str(r.cardId);
  if (!cardId) return null;
  const status = statusOf(r);
  return {
    kind: 'vocab',
    cardId,
    word: str(r.targetWord),
    sentence: str(r.sentence),
    note: str(r.userNote),
    deckName: str(r.deckName),
    tags: Array.isArray(r.tags) ? r.tags.filter((t): t is string => typeof t === 'string') : [],
    citation: str(r.citation),
    surfaceForm: str(r.surfaceForm),
    status,
    deckId: str(r.deckId),
    cardTypeId: str(r.cardTypeId),
    lang: str(r.lang),
    analysis: analysisGroup(str(r.analysisState)),
    mediaPath: str(r.mediaPath),
    mediaKind: str(r.mediaKind),
  };
}

export type FilterKind = keyof BrowseFilters;
export const FILTER_KINDS: FilterKind[] = ['status', 'cardType', 'lang', 'analysis', 'deck', 'tag'];
export type FilterCounts = Record<FilterKind, Map<string, number>>;

function facetMatches(r: BrowseRow, kind: FilterKind, want: string): boolean {
  if (r.kind === 'sentence' && WORD_ONLY.includes(kind)) return false;
  switch (kind) {
    case 'status':
      return r.status === want;
    case 'cardType':
      return r.cardTypeId === want;
    case 'lang':
      return r.lang === want;
    case 'analysis':
      return want === 'none' ? r.analysis === 'none' || r.analysis === 'pending' : r.analysis === want;
    case 'deck':
      return r.deckId === want;
    case 'tag':
      return r.tags.includes(want);
  }
}

function facetValues(r: BrowseRow, kind: FilterKind): string[] {
  if (r.kind === 'sentence' && WORD_ONLY.includes(kind)) return [];
  switch (kind) {
    case 'status':
      return [r.status];
    case 'cardType':
      return r.cardTypeId ? [r.cardTypeId] : [];
    case 'lang':
      return [r.lang];
    case 'analysis':
      return r.analysis === 'confirmed' ? [] : [r.analysis === 'pending' ? 'none' : r.analysis];
    case 'deck':
      return [r.deckId];
    case 'tag':
      return [...new Set(r.tags)];
  }
}

export function activeFilterCount(f: BrowseFilters): number {
  return FILTER_KINDS.filter((k) => f[k] !== null).length;
}

// A sentence card (`sentence_srs_list`) as a row: its text is its sentence; the filters of word
// cards (card type, language, analysis) do not apply to it.
export function readSentenceRow(v: unknown): BrowseRow | null {
  if (!v || typeof v !== 'object') return null;
  const r = v as Record<string, unknown>;
  const cardId = str(r.cardId);
  if (!cardId) return null;
  return {
    kind: 'sentence',
    cardId,
    word: '',
    sentence: str(r.text),
    note: str(r.note),
    deckName: str(r.deckName),
    tags: Array.isArray(r.tags) ? r.tags.filter((t): t is string => typeof t === 'string') : [],
    citation: '',
    surfaceForm: '',
    status: statusOf(r),
    deckId: str(r.deckId),
    cardTypeId: '',
    lang: '',
    analysis: 'confirmed',
    mediaPath: '',
    mediaKind: '',
  };
}

const WORD_ONLY: FilterKind[] = ['cardType', 'lang', 'analysis'];

// The rows that match the search and every chosen filter, and for each filter the count of
// each of its values among the rows that match the search and all the other filters (what
// choosing that value would show), in one pass.
export function filterRows(rows: BrowseRow[], query: string, filters: BrowseFilters) {
  const q = query.trim().toLowerCase();
  const counts = Object.fromEntries(FILTER_KINDS.map((k) => [k, new Map<string, number>()])) as FilterCounts;
  const shown: BrowseRow[] = [];
  const active = FILTER_KINDS.filter((k) => filters[k] !== null);
  const bump = (kind: FilterKind, r: BrowseRow) => {
    for (const v of facetValues(r, kind)) counts[kind].set(v, (counts[kind].get(v) ?? 0) + 1);
  };
  for (const r of rows) {
    if (q && !r.word.toLowerCase().includes(q) && !r.sentence.toLowerCase().includes(q)) continue;
    const missed = active.filter((k) => !facetMatches(r, k, filters[k] as string));
    if (missed.length === 0) {
      shown.push(r);
      for (const k of FILTER_KINDS) bump(k, r);
    } else if (missed.length === 1) {
      bump(missed[0], r);
    }
  }
  return { shown, counts };
}

export const PAGE_SIZES = [20, 50, 100] as const;
export const PAGE_SIZE_KEY = 'browse.pageSize';

export function readPageSize(storage: KeyValueStorage): number {
  const n = Number(storage.getItem(PAGE_SIZE_KEY));
  return (PAGE_SIZES as readonly number[]).includes(n) ? n : 20;
}

// One field of the export: the importer reads the file as markup, so the markup characters are
// escaped first, then tabs become spaces and line breaks "<br>".
export function tsvField(s: string): string {
  return s
    .replace(/&/g, '&amp;')
    .replace(/</g, '&lt;')
    .replace(/>/g, '&gt;')
    .replace(/\t/g, ' ')
    .replace(/\r\n|\r|\n/g, '<br>');
}

export function tsvTags(tags: string[]): string {
  return tags
    .map((t) => t.trim().replace(/\s+/g, '_'))
    .filter(Boolean)
    .map(tsvField)
    .join(' ');
}

// Word cards only; sentence cards among the rows are left out.
export function cardsTsv(rows: BrowseRow[]): string {
  const lines = ['#separator:tab', '#html:true', '#deck column:5', '#tags column:6'];
  for (const r of rows) {
    if (r.kind !== 'vocab') continue;
    const fields = [r.word, r.sentence, r.note, '', r.deckName, tsvTags(r.tags), r.citation, r.citation ? r.surfaceForm : ''];
    lines.push([...fields.slice(0, 5).map(tsvField), fields[5], ...fields.slice(6).map(tsvField)].join('\t'));
  }
  return `${lines.join('\n')}\n`;
}

// What the browser shows of the rows: those the search and filters let through with the counts
// of each filter's values, and the page of them at `page` (the last page when fewer are left).
export function browsePage(rows: BrowseRow[], query: string, filters: BrowseFilters, page: number, pageSize: number) {
  const { shown, counts } = filterRows(rows, query, filters);
  const pages = Math.max(1, Math.ceil(shown.length / pageSize));
  const at = Math.min(page, pages - 1);
  return { shown, counts, pages, at, pageRows: shown.slice(at * pageSize, (at + 1) * pageSize) };
}

// The values a filter offers, by the name shown: those counted, and the chosen one even when no
// row has it any more.
export function filterOptions(counts: FilterCounts, kind: FilterKind, chosen: string | null, name: (v: string) => string): [string, string][] {
  const vs = new Set(counts[kind].keys());
  if (chosen !== null) vs.add(chosen);
  return [...vs].map((v) => [v, name(v)] as [string, string]).sort((a, b) => a[1].localeCompare(b[1]));
}

// Every tag of the cards, sorted, and those that sentence cards carry.
export function tagsOf(rows: BrowseRow[]) {
  return {
    all: [...new Set(rows.flatMap((r) => r.tags))].sort(),
    sentence: new Set(rows.filter((r) => r.kind === 'sentence').flatMap((r) => r.tags)),
  };
}

// A deck's name: the deck list's, else the name a card of it carries, else its id.
export function deckNameOf(id: string, decks: { id: string; name: string }[], rows: BrowseRow[]): string {
  return decks.find((d) => d.id === id)?.name ?? rows.find((r) => r.deckId === id)?.deckName ?? id;
}

export type CardKinds = ReadonlyMap<string, BrowseRow['kind']>;
export const cardKinds = (rows: BrowseRow[]): CardKinds => new Map(rows.map((r) => [r.cardId, r.kind]));

// Chosen cards by the command of their kind; a card the list no longer has counts as a word card.
export function splitByKind(ids: readonly string[], kinds: CardKinds) {
  return { words: ids.filter((id) => kinds.get(id) !== 'sentence'), sentences: ids.filter((id) => kinds.get(id) === 'sentence') };
}

// The selection without the cards that are gone, or null when none is.
export function keptSelection(selected: readonly string[], rows: BrowseRow[]): string[] | null {
  const ids = new Set(rows.map((r) => r.cardId));
  const kept = selected.filter((id) => ids.has(id));
  return kept.length === selected.length ? null : kept;
}
