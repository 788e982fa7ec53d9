// The feedback session's state as one record, and what each step of the session and each thing
// the learner does makes of it: the item's lines, the answers with their analyses as they come
// in, the findings over the session, and the answer shown.
import type { MistakeCluster, WeakPointTotal } from '../../api/memory';
import type { Cue, MediaItem } from '../../store/types';
import { answersOf, reconstructionOf, reportSummary, type Answer, type FeedbackRequest, type Report, type ReportEntry } from './rules';
import { unless } from '../../shared/reducer';

// The learner's weak points shown, the most frequent first.
const WEAK_SHOWN = 5;

export interface SessionState {
  // The item's lines; null until they are read.
  cues: Cue[] | null;
  entries: ReportEntry[];
  // The index of the answer being analysed, null once all are.
  running: number | null;
  // The answer shown.
  current: number;
  // An export, a save or a kept expression is under way.
  busy: boolean;
  weak: WeakPointTotal[];
  clusters: MistakeCluster[];
  // Expressions the learner kept before that fit these answers.
  suggested: string[];
  // The versions kept as expressions in this session.
  kept: ReadonlySet<string>;
  strategy: { text: string | null; error: string | null; running: boolean };
  rebuilding: boolean;
}

export type SessionEvent =
  | { type: 'cuesLoaded'; cues: Cue[] }
  | { type: 'analysisStarted'; answers: readonly Answer[] }
  | { type: 'suggestionsFound'; texts: string[] }
  | { type: 'analysing'; index: number }
  | { type: 'answerAnalysed'; index: number; analysis: string | null; error: string | null; score: number | null }
  | { type: 'analysisDone' }
  | { type: 'weakPointsFound'; weak: WeakPointTotal[] }
  | { type: 'clustersFound'; clusters: MistakeCluster[] }
  | { type: 'strategyAsked' }
  | { type: 'strategyWritten'; text: string | null }
  | { type: 'strategyFailed'; error: string }
  | { type: 'nextAnswer' }
  | { type: 'actionStarted' }
  | { type: 'actionEnded' }
  | { type: 'expressionKept'; text: string }
  | { type: 'rebuildStarted' }
  | { type: 'rebuildEnded' };

// The lines are those of the store when it holds the item, else they are read.
export function initialSession(cues: Cue[] | null): SessionState {
  return {
    cues,
    entries: [],
    running: null,
    current: 0,
    busy: false,
    weak: [],
    clusters: [],
    suggested: [],
    kept: new Set(),
    strategy: { text: null, error: null, running: false },
    rebuilding: false,
  };
}

// The learner's answers among the selected lines.
export function answersIn(cues: readonly Cue[] | null, req: FeedbackRequest): Answer[] {
  const ids = new Set(req.cueIds);
  return answersOf((cues ?? []).filter((c) => ids.has(c.id)), req.speakerId);
}

export const reportOf = (s: SessionState, req: FeedbackRequest, title: string): Report => ({ title, speaker: req.speakerName, entries: s.entries });

// What the session shows of its state: the summary, the answer shown with its more natural
// version, and whether every answer is analysed (the report can then be saved).
export function sessionView(s: SessionState, report: Report) {
  const entry = s.entries[s.current] as ReportEntry | undefined;
  return {
    summary: reportSummary(report),
    entry,
    version: entry?.analysis ? reconstructionOf(entry.analysis) : null,
    done: s.running == null && s.entries.length > 0,
    hasNext: s.current + 1 < s.entries.length,
  };
}

// The media file the conversation audio is cut from, when the item is the one selected.
export function mediaSource(media: MediaItem | null, videoId: number): string {
  return media?.id === videoId ? String(media.activated_path || media.path || '') : '';
}

// The name the exports start from: the item's title without what a file name cannot hold.
export function reportBaseName(title: string): string {
  return (title || 'feedback').replace(/[\\/:*?"<>|]/g, '_').replace(/^[.\s]+|[.\s]+$/g, '') || 'feedback';
}

export function sessionReducer(s: SessionState, e: SessionEvent): SessionState {
  switch (e.type) {
    case 'cuesLoaded':
      return { ...s, cues: e.cues };
    case 'analysisStarted':
      return { ...s, entries: e.answers.map((answer) => ({ answer, analysis: null, error: null, score: null })) };
    case 'suggestionsFound':
      return { ...s, suggested: e.texts };
    case 'analysing':
      return { ...s, running: e.index };
    // Each answer shows as soon as its reply is in; a failed one says why in its place.
    case 'answerAnalysed':
      return {
        ...s,
        entries: s.entries.map((x) => (x.answer.index === e.index ? { ...x, analysis: e.analysis, error: e.error, score: e.score } : x)),
      };
    case 'analysisDone':
      return unless(s.running == null, s, () => ({ ...s, running: null }));
    case 'weakPointsFound':
      return { ...s, weak: e.weak.slice(0, WEAK_SHOWN) };
    case 'clustersFound':
      return { ...s, clusters: e.clusters };
    case 'strategyAsked':
      return { ...s, strategy: { text: null, error: null, running: true } };
    case 'strategyWritten':
      return { ...s, strategy: { text: e.text, error: null, running: false } };
    case 'strategyFailed':
      return { ...s, strategy: { text: null, error: e.error, running: false } };
    // Next stops at the last answer.
    case 'nextAnswer':
      return unless(s.current + 1 >= s.entries.length, s, () => ({ ...s, current: s.current + 1 }));
    case 'actionStarted':
      return unless(s.busy, s, () => ({ ...s, busy: true }));
    case 'actionEnded':
      return unless(!s.busy, s, () => ({ ...s, busy: false }));
    case 'expressionKept':
      return unless(s.kept.has(e.text), s, () => ({ ...s, kept: new Set(s.kept).add(e.text) }));
    case 'rebuildStarted':
      return unless(s.rebuilding, s, () => ({ ...s, rebuilding: true }));
    case 'rebuildEnded':
      return unless(!s.rebuilding, s, () => ({ ...s, rebuilding: false }));
  }
}
