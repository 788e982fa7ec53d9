// The study session: the queue of due cards, the cards waiting out a short learning step and the
// session's counts. Scheduling itself is the back end's; this only orders what it answered.
import type { SliceCreator } from './context';
import { RATINGS, type Rating, type RateAnswer } from '../records';
import { formatInterval } from '../../i18n/format';

export { RATINGS, type Rating, type RateAnswer };

export type StudyKind = 'vocab' | 'shadowing' | 'dictation';

export interface StudyItem {
  kind: StudyKind;
  cardId: string;
  learningState: string;
  currentStepIndex: number;
  dueAtMs: number | null;
  // Word cards: the card as the back end answered it.
  card?: Record<string, unknown>;
  // Sentence cards: the sentence, and the clip of the media's audio when there is one.
  text?: string;
  clipAudioPath?: string;
}

export interface SessionCounts {
  total: number;
  Again: number;
  Hard: number;
  Good: number;
  Easy: number;
}

export interface StudySession {
  // Which session this is: an answer that arrives for an earlier one is not applied.
  id: number;
  queue: StudyItem[];
  waiting: StudyItem[];
  counts: SessionCounts;
}

export const WAITING_POLL_MS = 5000;

const SHORT_STEP_STATES = new Set(['Learning', 'Relearning']);

function inShortStep(it: { learningState: string; dueAtMs: number | null }): boolean {
  return SHORT_STEP_STATES.has(it.learningState) && typeof it.dueAtMs === 'number';
}

function byDue(a: StudyItem, b: StudyItem): number {
  return (a.dueAtMs ?? 0) - (b.dueAtMs ?? 0);
}

// Reads one item of `study_queue_due`; anything without a card id is dropped.
export function readStudyItem(raw: unknown): StudyItem | null {
  if (!raw || typeof raw !== 'object') return null;
  const r = raw as Record<string, unknown>;
  const kind = r.kind === 'vocab' || r.kind === 'shadowing' || r.kind === 'dictation' ? r.kind : null;
  if (!kind) return null;
  const body = (r.card && typeof r.card === 'object' ? r.card : r) as Record<string, unknown>;
  const cardId = typeof body.cardId === 'string' ? body.cardId : typeof body.id === 'string' ? body.id : null;
  if (!cardId) return null;
  return {
    kind,
    cardId,
    learningState: typeof body.learningState === 'string' ? body.learningState : 'New',
    currentStepIndex: typeof body.currentStepIndex === 'number' ? body.currentStepIndex : 0,
    dueAtMs: typeof body.dueAtMs === 'number' ? body.dueAtMs : null,
    card: kind === 'vocab' ? body : undefined,
    text: typeof body.text === 'string' ? body.text : undefined,
    clipAudioPath: kind !== 'vocab' && typeof body.clipAudioPath === 'string' && body.clipAudioPath ? body.clipAudioPath : undefined,
  };
}

export function startSession(items: StudyItem[], now: number, id = 0): StudySession {
  const queue: StudyItem[] = [];
  const waiting: StudyItem[] = [];
  for (const it of items) {
    if (inShortStep(it) && (it.dueAtMs as number) > now) waiting.push(it);
    else queue.push(it);
  }
  waiting.sort(byDue);
  return { id, queue, waiting, counts: { total: 0, Again: 0, Hard: 0, Good: 0, Easy: 0 } };
}

export function currentCard(s: StudySession): StudyItem | null {
  return s.queue[0] ?? null;
}

// The front card was rated and the back end answered its new schedule: a card still in a short
// step comes back when it is due, any other card leaves the session.
export function applyRating(s: StudySession, rating: Rating, answer: RateAnswer): StudySession {
  const [head, ...rest] = s.queue;
  if (!head) return s;
  const counts = { ...s.counts, total: s.counts.total + 1, [rating]: s.counts[rating] + 1 };
  const waiting = [...s.waiting];
  if (inShortStep(answer)) {
    waiting.push({ ...head, ...answer });
    waiting.sort(byDue);
  }
  return { ...s, queue: rest, waiting, counts };
}

// Moves the waiting cards whose time has come to the end of the queue.
export function releaseDue(s: StudySession, now: number): StudySession {
  const due = s.waiting.filter((w) => (w.dueAtMs ?? 0) <= now);
  if (!due.length) return s;
  return { ...s, queue: [...s.queue, ...due], waiting: s.waiting.filter((w) => (w.dueAtMs ?? 0) > now) };
}

// Takes a card out of the session wherever it is (suspended, deleted elsewhere).
export function dropCard(s: StudySession, cardId: string): StudySession {
  return { ...s, queue: s.queue.filter((q) => q.cardId !== cardId), waiting: s.waiting.filter((w) => w.cardId !== cardId) };
}

export type SessionPhase = 'front' | 'waiting' | 'complete';

export function sessionPhase(s: StudySession): SessionPhase {
  if (s.queue.length) return 'front';
  return s.waiting.length ? 'waiting' : 'complete';
}

// The interval a rating would give, short: "<1m", "10m", "3h", "7d", "2mo", "1y" in English.
export function intervalLabel(ms: number, lang = 'en'): string {
  return formatInterval(lang, ms);
}

// `study_queue_counts` answers [today's queue, every card]; anything else reads as nothing due.
export function readQueueCounts(v: unknown): { pending: number; total: number } {
  if (Array.isArray(v) && v.length >= 2) return { pending: Number(v[0]) || 0, total: Number(v[1]) || 0 };
  return { pending: 0, total: 0 };
}

export type AnswerVerdict = 'empty' | 'right' | 'form' | 'wrong';

function norm(s: string): string {
  return s.normalize('NFC').trim().toLowerCase().replace(/\s+/g, ' ');
}

// A typed answer against the card's word: the word itself (or the form in the sentence) is right;
// the citation form, or a form built on it, is the right word in another form.
export function checkTypedAnswer(typed: string, target: string, citation?: string | null, surface?: string | null): AnswerVerdict {
  const t = norm(typed);
  if (!t) return 'empty';
  const goals = [target, surface].filter((x): x is string => !!x).map(norm);
  if (goals.includes(t)) return 'right';
  const stems = [citation, target].filter((x): x is string => !!x).map(norm);
  for (const c of stems) {
    if (!c) continue;
    if (t === c) return 'form';
    const stem = c.length > 4 ? c.slice(0, -1) : c;
    if (stem.length >= 3 && t.startsWith(stem) && Math.abs(t.length - c.length) <= 4) return 'form';
  }
  return 'wrong';
}

// ---- the study views' shared state: the browser's search, filters, page and selection (kept
// while the learner studies or leaves the view) and the card whose analysis is being checked (opened
// from the study views and from the subtitle panel).


export type BrowseStatus = 'new' | 'learning' | 'review' | 'relearning' | 'suspended';
export type AnalysisFilter = 'review' | 'failed' | 'none';

// One chosen value per kind of filter; '' for language and deck means "not set" / no deck.
export interface BrowseFilters {
  status: BrowseStatus | null;
  cardType: string | null;
  lang: string | null;
  analysis: AnalysisFilter | null;
  deck: string | null;
  tag: string | null;
}

export const NO_FILTERS: BrowseFilters = { status: null, cardType: null, lang: null, analysis: null, deck: null, tag: null };

export interface StudySlice {
  // The running study session, kept while the learner leaves the view and comes back, until it
  // completes or the learner ends it; null when none runs.
  studySession: StudySession | null;
  beginStudySession(items: StudyItem[], now: number): void;
  // Applies the back end's answer to a rating of `cardId` in session `sessionId`; an answer for a
  // card that is no longer the one shown (the session was ended or started again meanwhile)
  // changes nothing.
  rateStudyCard(sessionId: number, cardId: string, rating: Rating, answer: RateAnswer): void;
  releaseStudyWaiting(now: number): void;
  dropStudyCard(cardId: string): void;
  // Reads a word card of the session again after it was edited; a failed read keeps it as it was.
  reloadStudyCard(cardId: string): Promise<void>;
  endStudySession(): void;
  browseQuery: string;
  browseFilters: BrowseFilters;
  browsePage: number;
  browseSelected: string[];
  analysisReviewCardId: string | null;
  setBrowseQuery(query: string): void;
  setBrowseFilter<K extends keyof BrowseFilters>(kind: K, value: BrowseFilters[K]): void;
  clearBrowseFilters(): void;
  setBrowsePage(page: number): void;
  setBrowseSelected(ids: string[]): void;
  openAnalysisReview(cardId: string): void;
  closeAnalysisReview(): void;
}

let sessions = 0;

export const createStudySlice: SliceCreator<StudySlice> = ({ set, get, api }) => ({
  studySession: null,
  beginStudySession: (items, now) => set({ studySession: items.length ? startSession(items, now, ++sessions) : null }),
  rateStudyCard: (sessionId, cardId, rating, answer) => {
    const s = get().studySession;
    if (!s || s.id !== sessionId || currentCard(s)?.cardId !== cardId) return;
    set({ studySession: applyRating(s, rating, answer) });
  },
  releaseStudyWaiting: (now) => {
    const s = get().studySession;
    if (!s) return;
    const next = releaseDue(s, now);
    if (next !== s) set({ studySession: next });
  },
  dropStudyCard: (cardId) => {
    const s = get().studySession;
    if (s) set({ studySession: dropCard(s, cardId) });
  },
  reloadStudyCard: async (cardId) => {
    const has = (s: StudySession | null) => !!s && [...s.queue, ...s.waiting].some((q) => q.kind === 'vocab' && q.cardId === cardId);
    const before = get().studySession;
    if (!has(before)) return;
    let card: unknown;
    try {
      card = await api.vocabulary.vocabGetStudyCard({ cardId });
    } catch {
      return;
    }
    const s = get().studySession;
    if (!s || s.id !== before!.id || !card || typeof card !== 'object') return;
    const fresh = (q: StudyItem): StudyItem => (q.kind === 'vocab' && q.cardId === cardId ? { ...q, card: card as Record<string, unknown> } : q);
    set({ studySession: { ...s, queue: s.queue.map(fresh), waiting: s.waiting.map(fresh) } });
  },
  endStudySession: () => set({ studySession: null }),
  browseQuery: '',
  browseFilters: NO_FILTERS,
  browsePage: 0,
  browseSelected: [],
  analysisReviewCardId: null,
  // A new search or filter starts again on the first page.
  setBrowseQuery: (browseQuery) => set({ browseQuery, browsePage: 0 }),
  setBrowseFilter: (kind, value) => set({ browseFilters: { ...get().browseFilters, [kind]: value }, browsePage: 0 }),
  clearBrowseFilters: () => set({ browseFilters: NO_FILTERS, browsePage: 0 }),
  setBrowsePage: (browsePage) => set({ browsePage: Math.max(0, Math.floor(browsePage) || 0) }),
  setBrowseSelected: (ids) => set({ browseSelected: [...new Set(ids)] }),
  openAnalysisReview: (cardId) => set({ analysisReviewCardId: cardId || null }),
  closeAnalysisReview: () => set({ analysisReviewCardId: null }),
});
