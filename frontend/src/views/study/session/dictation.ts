// Sentence-card results as the study screen shows them: the dictation check, the assessment of a
// spoken take, the shadow comparison, their composite score, and the rating they suggest.
import { compositeScore, type Composite } from '../../player/shadowing';
import { RATINGS, type Rating } from '../../../store/slices/study';

export type TokenStatus = 'correct' | 'wrong' | 'missing' | 'extra';

export interface DictationToken {
  ref: string | null;
  typed: string | null;
  status: TokenStatus;
}

export interface DictationCheck {
  accuracy: number;
  tokens: DictationToken[];
  suggested: Rating | null;
}

export interface Assessment {
  pron: number | null;
  accuracy: number | null;
  fluency: number | null;
  completeness: number | null;
  prosody: number | null;
  status: string;
  suggested: Rating | null;
}

export interface ShadowComparison {
  pitch: number | null;
  timing: number | null;
}

const STATUSES: readonly TokenStatus[] = ['correct', 'wrong', 'missing', 'extra'];

function num(v: unknown): number | null {
  return typeof v === 'number' && Number.isFinite(v) ? v : null;
}

function text(v: unknown): string | null {
  return typeof v === 'string' ? v : null;
}

function obj(v: unknown): Record<string, unknown> | null {
  return v && typeof v === 'object' && !Array.isArray(v) ? (v as Record<string, unknown>) : null;
}

export function readRating(v: unknown): Rating | null {
  return typeof v === 'string' && (RATINGS as readonly string[]).includes(v) ? (v as Rating) : null;
}

// The answer of `sentence_srs_dictation_check`; tokens of an unknown status are dropped.
export function readDictationCheck(v: unknown): DictationCheck | null {
  const r = obj(v);
  if (!r) return null;
  const tokens: DictationToken[] = [];
  for (const t of Array.isArray(r.tokens) ? r.tokens : []) {
    const o = obj(t);
    const status = o && typeof o.status === 'string' ? o.status.toLowerCase() : '';
    if (!o || !(STATUSES as readonly string[]).includes(status)) continue;
    tokens.push({ ref: text(o.ref), typed: text(o.typed), status: status as TokenStatus });
  }
  return { accuracy: Math.round(num(r.accuracyScore) ?? 0), tokens, suggested: readRating(r.suggestedRating) };
}

// What a token shows: the word heard, or what was typed where nothing was to be heard.
export function tokenWord(t: DictationToken): string {
  return t.ref ?? t.typed ?? '';
}

// The answer of `sentence_srs_assess`.
export function readAssessment(v: unknown): Assessment | null {
  const r = obj(v);
  if (!r) return null;
  return {
    pron: num(r.pronScore),
    accuracy: num(r.accuracyScore),
    fluency: num(r.fluencyScore),
    completeness: num(r.completenessScore),
    prosody: num(r.prosodyScore),
    status: text(r.status) ?? '',
    suggested: readRating(r.suggestedRating),
  };
}

// The answer of `sentence_srs_shadow_compare`: pitch similarity and timing, in per cent.
export function readShadowComparison(v: unknown): ShadowComparison | null {
  const r = obj(v);
  if (!r) return null;
  return { pitch: num(obj(r.pitch)?.similarity), timing: num(r.timing) };
}

// The take's composite from whatever parts were scored (the assessment may have failed).
export function takeComposite(a: Assessment | null, c: ShadowComparison | null): Composite | null {
  return compositeScore({
    accuracy: a?.accuracy,
    fluency: a?.fluency,
    completeness: a?.completeness,
    prosody: a?.prosody,
    pitch: c?.pitch,
    timing: c?.timing,
  });
}

// The rating the back suggests: the back end's, unless the learner turned suggestions off.
export function suggestedRating(
  result: { dictation?: DictationCheck | null; assessment?: Assessment | null },
  suggestionsOn: boolean,
): Rating | null {
  if (!suggestionsOn) return null;
  return result.dictation?.suggested ?? result.assessment?.suggested ?? null;
}

// Enter takes the suggested rating only when it was pressed and released while the back showed,
// so an Enter that revealed the card (or is held down from it) never rates it as well.
export class EnterGate {
  private pressed = false;

  // A new back: whatever Enter was down before does not count.
  reset(): void {
    this.pressed = false;
  }

  down(e: { key: string; repeat: boolean }): void {
    if (e.key === 'Enter' && !e.repeat) this.pressed = true;
  }

  // True when this release completes a press made on the back.
  up(e: { key: string }): boolean {
    if (e.key !== 'Enter') return false;
    const fire = this.pressed;
    this.pressed = false;
    return fire;
  }
}

// Whether the learner wants the suggested rating (on unless turned off).
export const SUGGEST_KEY = 'vstudy-suggest-ratings';

export function readSuggestionsOn(storage: { getItem(k: string): string | null }): boolean {
  return storage.getItem(SUGGEST_KEY) !== '0';
}
