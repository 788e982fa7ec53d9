// The card browser's state as one record, and what each thing the learner does (and each answer
// of the back end) makes of it. The search, the filters, the page and the selection are the study
// slice's, kept while the learner studies or leaves the view; the decks and card types are the
// editors' shared lists.
import { readBrowseRow, readSentenceRow, type BrowseRow } from './browse';
import { readMergeGroups } from './duplicates';

type CardRecord = Record<string, unknown>;

export interface BrowseState {
  // The cards as listed, null until the first list is read.
  rows: BrowseRow[] | null;
  // Each card's record as listed, by id: what its editor opens with.
  records: Map<string, CardRecord>;
  // How many groups of possible duplicates there are.
  groups: number;
  pageSize: number;
  // The record of the card open in its editor.
  editing: CardRecord | null;
  manage: boolean;
  duplicates: boolean;
  // The tag a bulk change adds or takes away, as typed.
  bulkTag: string;
  // A change runs; the last one's failure, or the list's, as the learner reads it.
  busy: boolean;
  error: string | null;
}

export type BrowseEvent =
  // The word cards' list and, where they could be read, the sentence cards and the groups of
  // possible duplicates (null when they could not).
  | { type: 'listed'; cards: unknown; sentences: unknown; merge: unknown }
  | { type: 'listFailed'; text: string; merge: unknown }
  | { type: 'choosePageSize'; size: number }
  | { type: 'openEditor'; cardId: string }
  | { type: 'closeEditor' }
  | { type: 'toggleManage' }
  | { type: 'openDuplicates' }
  | { type: 'closeDuplicates' }
  | { type: 'typeBulkTag'; text: string }
  | { type: 'changeStarted' }
  | { type: 'changeFailed'; text: string }
  | { type: 'changeEnded' };

export function initialBrowse(pageSize: number): BrowseState {
  return { rows: null, records: new Map(), groups: 0, pageSize, editing: null, manage: false, duplicates: false, bulkTag: '', busy: false, error: null };
}

const records = (v: unknown): CardRecord[] => (Array.isArray(v) ? v : []).filter((r): r is CardRecord => !!r && typeof r === 'object');

// Word cards first, then sentence cards; a record that is no card is left out.
function listed(s: BrowseState, e: Extract<BrowseEvent, { type: 'listed' }>): BrowseState {
  const words = records(e.cards);
  const sentences = records(e.sentences);
  const rows = [...words.map(readBrowseRow), ...sentences.map(readSentenceRow)].filter((r): r is BrowseRow => !!r);
  return { ...s, rows, records: new Map([...words, ...sentences].map((r) => [String(r.cardId), r])), groups: readMergeGroups(e.merge).length };
}

// A change that leaves the record as it was answers the record itself.
const unless = (same: boolean, s: BrowseState, next: () => BrowseState) => (same ? s : next());

export function browseReducer(s: BrowseState, e: BrowseEvent): BrowseState {
  switch (e.type) {
    case 'listed':
      return listed(s, e);
    // Without the word cards the list is empty and says why; what was shown before goes.
    case 'listFailed':
      return { ...s, rows: [], error: e.text, groups: readMergeGroups(e.merge).length };
    case 'choosePageSize':
      return unless(s.pageSize === e.size, s, () => ({ ...s, pageSize: e.size }));
    case 'openEditor':
      return { ...s, editing: s.records.get(e.cardId) ?? null };
    case 'closeEditor':
      return unless(s.editing == null, s, () => ({ ...s, editing: null }));
    case 'toggleManage':
      return { ...s, manage: !s.manage };
    case 'openDuplicates':
      return unless(s.duplicates, s, () => ({ ...s, duplicates: true }));
    case 'closeDuplicates':
      return unless(!s.duplicates, s, () => ({ ...s, duplicates: false }));
    case 'typeBulkTag':
      return unless(s.bulkTag === e.text, s, () => ({ ...s, bulkTag: e.text }));
    // A change starts with no failure shown; it ends, failed or not, no longer busy.
    case 'changeStarted':
      return { ...s, busy: true, error: null };
    case 'changeFailed':
      return { ...s, error: e.text };
    case 'changeEnded':
      return unless(!s.busy, s, () => ({ ...s, busy: false }));
  }
}
