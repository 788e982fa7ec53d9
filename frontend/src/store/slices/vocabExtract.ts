// Progress and results of the vocabulary extraction job.
import type { ExtractCandidate } from '../types';
import type { SliceCreator } from './context';

export interface VocabExtractSlice {
  vocabExtracting: boolean;
  vocabExtractProgress: { done: number; total: number } | null;
  vocabExtractSummary: unknown;
  vocabExtractCancelRequested: boolean;
  vocabExtractVideoId: number | null;
  vocabExtractExplainLang: string | null;
  vocabExtractCandidates: ExtractCandidate[];
  // The card made from each candidate, by the candidate's key.
  vocabExtractAdded: Record<string, string>;
  vocabExtractDropped: { invalid: number; unlocated: number; failedLines: number };
  vocabExtractOpen: boolean;
  setVocabExtractResults(
    videoId: number,
    explainLang: string | null,
    rows: { candidate: ExtractCandidate; cardId?: string | null }[],
  ): void;
  startVocabExtractRun(total: number): void;
  setVocabExtractProgress(p: { done: number; total: number }): void;
  appendVocabExtract(batch: { candidates: ExtractCandidate[]; invalid: number; unlocated: number }): void;
  addVocabExtractFailedLines(n: number): void;
  markVocabExtractAdded(key: string, cardId: string): void;
  requestVocabExtractCancel(): void;
  finishVocabExtractRun(summary: unknown): void;
  setVocabExtractOpen(open: boolean): void;
}

// Candidates are merged by key; a known key gains the occurrences it does not hold yet (same
// cue and start count as the same occurrence).
export function mergeCandidates(old: ExtractCandidate[], incoming: ExtractCandidate[]): ExtractCandidate[] {
  const out = old.map((c) => ({ ...c, occurrences: [...(c.occurrences ?? [])] }));
  const byKey = new Map(out.map((c) => [c.key, c]));
  for (const c of incoming) {
    const known = byKey.get(c.key);
    if (!known) {
      const fresh = { ...c, occurrences: [...(c.occurrences ?? [])] };
      out.push(fresh);
      byKey.set(c.key, fresh);
      continue;
    }
    for (const occ of c.occurrences ?? []) {
      if (!known.occurrences.some((o) => o.subtitleId === occ.subtitleId && o.start === occ.start)) {
        known.occurrences.push(occ);
      }
    }
  }
  return out;
}

export const createVocabExtractSlice: SliceCreator<VocabExtractSlice> = ({ set, get }) => ({
  vocabExtracting: false,
  vocabExtractProgress: null,
  vocabExtractSummary: null,
  vocabExtractCancelRequested: false,
  vocabExtractVideoId: null,
  vocabExtractExplainLang: null,
  vocabExtractCandidates: [],
  vocabExtractAdded: {},
  vocabExtractDropped: { invalid: 0, unlocated: 0, failedLines: 0 },
  vocabExtractOpen: false,
  setVocabExtractResults: (videoId, explainLang, rows) => {
    const added: Record<string, string> = {};
    for (const r of rows) if (r.cardId != null) added[r.candidate.key] = r.cardId;
    set({
      vocabExtractVideoId: videoId,
      vocabExtractExplainLang: explainLang,
      vocabExtractCandidates: mergeCandidates([], rows.map((r) => r.candidate)),
      vocabExtractAdded: added,
    });
  },
  startVocabExtractRun: (total) =>
    set({
      vocabExtracting: true,
      vocabExtractProgress: { done: 0, total },
      vocabExtractSummary: null,
      vocabExtractCancelRequested: false,
      vocabExtractCandidates: [],
      vocabExtractAdded: {},
      vocabExtractDropped: { invalid: 0, unlocated: 0, failedLines: 0 },
    }),
  setVocabExtractProgress: (vocabExtractProgress) => set({ vocabExtractProgress }),
  appendVocabExtract: ({ candidates, invalid, unlocated }) => {
    const d = get().vocabExtractDropped;
    set({
      vocabExtractCandidates: mergeCandidates(get().vocabExtractCandidates, candidates),
      vocabExtractDropped: { ...d, invalid: d.invalid + invalid, unlocated: d.unlocated + unlocated },
    });
  },
  addVocabExtractFailedLines: (n) => {
    const d = get().vocabExtractDropped;
    set({ vocabExtractDropped: { ...d, failedLines: d.failedLines + n } });
  },
  markVocabExtractAdded: (key, cardId) => set({ vocabExtractAdded: { ...get().vocabExtractAdded, [key]: cardId } }),
  requestVocabExtractCancel: () => set({ vocabExtractCancelRequested: true }),
  finishVocabExtractRun: (summary) =>
    set({ vocabExtracting: false, vocabExtractSummary: summary, vocabExtractCancelRequested: false }),
  setVocabExtractOpen: (vocabExtractOpen) => set({ vocabExtractOpen }),
});
