// The state of "Find words & expressions" as one record, and what each thing the learner does
// makes of it: the study language and the learner's level for it, the lines analysed before, the
// run's progress and summary, and the suggestions picked. The run itself (whether one is under
// way, the suggestions found, the cards made of them) is the store's vocabulary extraction slice,
// which the Vocabulary tab shares.
import type { Cue, ExtractCandidate } from '../../../store/types';
import { collapse } from '../translation';
import { extractionBatches } from './rules';
import { unless } from '../../../shared/reducer';

export type Cand = ExtractCandidate & {
  citation?: string;
  meaning?: string;
  expressionType?: string | null;
  unsure?: boolean;
  explanation?: string;
  analysis?: unknown;
  deck?: { kind?: string } | null;
};

export interface BatchProgress {
  batch: number;
  total: number;
  // The lines of the batch, counted from 1 over the lines sent.
  from: number;
  to: number;
}

export interface ExtractState {
  // The item's study language; null until it is known, and nothing can run before.
  studyLang: string | null;
  // The level shown: the learner profile's for the study language, "" when not set.
  level: string;
  // The lines analysed by an earlier run.
  analyzed: ReadonlySet<number>;
  hasPrevious: boolean;
  showResults: boolean;
  progress: BatchProgress | null;
  summary: string | null;
  picked: ReadonlySet<string>;
  error: string | null;
  // The cards just made from the picks, offered one batch of example sentences.
  newCards: string[];
}

export type ExtractEvent =
  | { type: 'studyLangFound'; lang: string }
  | { type: 'levelFound'; level: string }
  | { type: 'chooseLevel'; level: string }
  | { type: 'levelRefused'; level: string }
  | { type: 'analyzedFound'; ids: number[] }
  | { type: 'previousFound' }
  | { type: 'showPrevious' }
  | { type: 'runRefused'; error: string }
  | { type: 'runStarted' }
  | { type: 'batchStarted'; progress: BatchProgress }
  | { type: 'runEnded'; summary: string }
  | { type: 'runFailed'; error: string }
  | { type: 'togglePick'; key: string; on: boolean }
  | { type: 'cardsAdded'; ids: string[] }
  | { type: 'examplesStarted' };

export function initialExtract(): ExtractState {
  return {
    studyLang: null,
    level: '',
    analyzed: new Set(),
    hasPrevious: false,
    showResults: false,
    progress: null,
    summary: null,
    picked: new Set(),
    error: null,
    newCards: [],
  };
}

// The lines with text (`live`), those of them not analysed before (`fresh`), and the requests
// each would take.
export function linesOf(cues: readonly Cue[], analyzed: ReadonlySet<number>) {
  const live = cues.filter((c) => collapse(c.text));
  const fresh = live.filter((c) => !analyzed.has(c.id));
  return { live, fresh, freshRequests: extractionBatches(fresh).length };
}

// What a press of "Analyse new lines" (`all` false) or "Analyse all lines" starts: nothing before
// the item and its study language are known, a refusal while a run is under way or with no lines
// to send, else the lines and those to skip.
export function runRequest(
  s: Pick<ExtractState, 'studyLang' | 'analyzed'>,
  { videoId, running, all, cues }: { videoId: number | null; running: boolean; all: boolean; cues: readonly Cue[] },
): null | { refused: 'ex_busy' | 'ex_nothing' } | { lines: number; skip: ReadonlySet<number> } {
  if (videoId == null || !s.studyLang) return null;
  if (running) return { refused: 'ex_busy' };
  const { live, fresh } = linesOf(cues, s.analyzed);
  const list = all ? live : fresh;
  if (list.length === 0) return { refused: 'ex_nothing' };
  return { lines: list.length, skip: all ? new Set() : s.analyzed };
}

// The suggestions shown, expressions first, then words.
export function candidateGroups(candidates: readonly Cand[]) {
  return [
    { key: 'ex_expressions', list: candidates.filter((c) => c.expressionType) },
    { key: 'ex_words', list: candidates.filter((c) => !c.expressionType) },
  ];
}

export function extractReducer(s: ExtractState, e: ExtractEvent): ExtractState {
  switch (e.type) {
    case 'studyLangFound':
      return unless(s.studyLang === e.lang, s, () => ({ ...s, studyLang: e.lang }));
    case 'levelFound':
    case 'chooseLevel':
    // A level the profile could not keep goes back to the one before.
    case 'levelRefused':
      return unless(s.level === e.level, s, () => ({ ...s, level: e.level }));
    case 'analyzedFound':
      return { ...s, analyzed: new Set(e.ids) };
    case 'previousFound':
      return unless(s.hasPrevious, s, () => ({ ...s, hasPrevious: true }));
    case 'showPrevious':
      return unless(s.showResults, s, () => ({ ...s, showResults: true }));
    case 'runRefused':
      return { ...s, error: e.error };
    // A run shows its results as they come, with the last run's summary and failure gone.
    case 'runStarted':
      return { ...s, error: null, summary: null, showResults: true };
    case 'batchStarted':
      return { ...s, progress: e.progress };
    case 'runEnded':
      return { ...s, summary: e.summary, progress: null };
    case 'runFailed':
      return { ...s, error: e.error, progress: null };
    case 'togglePick': {
      if (s.picked.has(e.key) === e.on) return s;
      const picked = new Set(s.picked);
      if (e.on) picked.add(e.key);
      else picked.delete(e.key);
      return { ...s, picked };
    }
    // The picks are let go once added; the cards made of them are offered their examples.
    case 'cardsAdded':
      return { ...s, picked: new Set(), newCards: e.ids };
    case 'examplesStarted':
      return unless(s.newCards.length === 0, s, () => ({ ...s, newCards: [] }));
  }
}
