// The card browser's rows, its status filter with counts, the stored page size and the
// tab-separated export of word cards.
import type { KeyValueStorage } from '../../store/storage';

export type CardStatus = 'new' | 'scheduled' | 'suspended';
export const CARD_STATUSES: CardStatus[] = ['new', 'scheduled', 'suspended'];

export interface BrowseRow {
  cardId: string;
  word: string;
  sentence: string;
  note: string;
  deckName: string;
  tags: string[];
  citation: string;
  surfaceForm: string;
  status: CardStatus;
}

const str = (v: unknown): string => (typeof v === 'string' ? v : '');

export function readBrowseRow(v: unknown): BrowseRow | null {
  if (!v || typeof v !== 'object') return null;
  const r = v as Record<string, unknown>;
  const cardId = str(r.cardId);
  if (!cardId) return null;
  const status: CardStatus = r.suspendedAt != null ? 'suspended' : r.lastReviewMs == null ? 'new' : 'scheduled';
  return {
    cardId,
    word: str(r.targetWord),
    sentence: str(r.sentence),
    note: str(r.userNote),
    deckName: str(r.deckName),
    tags: Array.isArray(r.tags) ? r.tags.filter((t): t is string => typeof t === 'string') : [],
    citation: str(r.citation),
    surfaceForm: str(r.surfaceForm),
    status,
  };
}

// The rows that match the search and the status, and the count of each status among the rows
// that match the search, in one pass.
export function filterRows(rows: BrowseRow[], query: string, status: CardStatus | null) {
  const q = query.trim().toLowerCase();
  const counts: Record<CardStatus, number> = { new: 0, scheduled: 0, suspended: 0 };
  const shown: BrowseRow[] = [];
  for (const r of rows) {
    if (q && !r.word.toLowerCase().includes(q) && !r.sentence.toLowerCase().includes(q)) continue;
    counts[r.status]++;
    if (!status || r.status === status) shown.push(r);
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

export function cardsTsv(rows: BrowseRow[]): string {
  const lines = ['#separator:tab', '#html:true', '#deck column:5', '#tags column:6'];
  for (const r of rows) {
    const fields = [r.word, r.sentence, r.note, '', r.deckName, tsvTags(r.tags), r.citation, r.citation ? r.surfaceForm : ''];
    lines.push([...fields.slice(0, 5).map(tsvField), fields[5], ...fields.slice(6).map(tsvField)].join('\t'));
  }
  return `${lines.join('\n')}\n`;
}
