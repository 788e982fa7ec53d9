// The rules of the analysis review: reading the back end's view of a card's analysis, which
// decisions the learner may take, and what the back end's refusals mean to the learner.
import type { AnalysisDecision as Decision, AnalysisProposal, AnalysisView as AnalysisRecord, ExistingCard } from '../../../api/vocabulary';

export type { Decision };

// What the learner edits is the analysis the back end proposed, field for field.
export type AnalysisDraft = AnalysisProposal;

export type ExistingEntry = ExistingCard;

// The back end's view of a card's analysis as the review keeps it: the proposal as a draft.
export type AnalysisView = Omit<AnalysisRecord, 'proposed' | 'allowedFeatures'> & { proposed: AnalysisDraft | null };

const str = (v: unknown): string => (typeof v === 'string' ? v : '');
const obj = (v: unknown): Record<string, unknown> | null => (v && typeof v === 'object' && !Array.isArray(v) ? (v as Record<string, unknown>) : null);

function features(v: unknown): Record<string, string> {
  const o = obj(v);
  const out: Record<string, string> = {};
  if (!o) return out;
  for (const [k, val] of Object.entries(o)) if (typeof val === 'string') out[k] = val;
  return out;
}

export function readDraft(v: unknown): AnalysisDraft | null {
  const o = obj(v);
  if (!o) return null;
  return {
    entryKind: str(o.entryKind) || 'word',
    lemma: str(o.lemma),
    upos: str(o.upos),
    lexicalFeatures: features(o.lexicalFeatures),
    occurrenceFeatures: features(o.occurrenceFeatures),
    uncertainty: str(o.uncertainty) || null,
  };
}

export function readExisting(v: unknown): ExistingEntry | null {
  const o = obj(v);
  if (!o || !str(o.cardId)) return null;
  return { cardId: str(o.cardId), citation: str(o.citation), forms: Number(o.forms) || 0 };
}

export function readAnalysisView(v: unknown): AnalysisView | null {
  const o = obj(v);
  if (!o || !str(o.cardId)) return null;
  return {
    cardId: str(o.cardId),
    state: str(o.state) || 'none',
    surface: str(o.surface),
    sentence: str(o.sentence),
    lang: str(o.lang),
    proposed: readDraft(o.proposed),
    error: str(o.error) || null,
    proposedCitation: str(o.proposedCitation) || null,
    existing: readExisting(o.existing),
    foldable: o.foldable === true,
    foldDropsOrganization: o.foldDropsOrganization === true,
  };
}

// What the learner may decide: a word without an entry becomes a new entry; a word with one is
// added to it as a form or kept separate, and a card that has history of its own (reviews, a
// note, media) may only be kept separate.
export function allowedDecisions(existing: ExistingEntry | null, foldable: boolean): Decision[] {
  if (!existing) return ['new'];
  return foldable ? ['attach', 'separate'] : ['separate'];
}

// The arguments of `vocab_analysis_confirm`; the entry a form is added to is named only then.
export function confirmArgs(cardId: string, draft: AnalysisDraft, decision: Decision, existing: ExistingEntry | null) {
  return {
    cardId,
    analysis: {
      entryKind: draft.entryKind,
      lemma: draft.lemma.trim(),
      upos: draft.upos.trim(),
      lexicalFeatures: draft.lexicalFeatures,
      occurrenceFeatures: draft.occurrenceFeatures,
      uncertainty: draft.uncertainty,
    },
    decision,
    attachTo: decision === 'attach' && existing ? existing.cardId : null,
  };
}

// The back end refuses a decision that no longer fits the entries ("not-foldable",
// "no-such-entry", "entry-exists: {id}"): the learner checks the word again. Anything else is
// shown as it came.
export function isStaleEntryError(error: string): boolean {
  return /^(not-foldable|no-such-entry|entry-exists: )/.test(error);
}
