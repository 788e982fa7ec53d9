// Pure rules of shadowing and the test popup: the composite score of a take (also the sentence
// study's), which line the popup opens on, how a take is scored, how a checked dictation is
// marked and when the popup opens by itself.
import type { Cue } from '../../../store/types';
import type { ShadowComparison, CloudComparison, Contour, BreakdownWord, PhonemeScore } from '../../../api/prosody';
import type { TakeScores } from '../../../api/practice';
import type { DictationToken } from '../../../api/study';
export type { CloudComparison, ShadowComparison };

// ---- the composite score of a recorded take ----

export const COMPOSITE_WEIGHTS: Record<string, number> = {
  accuracy: 0.25,
  fluency: 0.15,
  completeness: 0.1,
  prosody: 0.2,
  pitch: 0.2,
  timing: 0.1,
};
const FULL_PARTS = ['accuracy', 'fluency', 'completeness', 'prosody'];

export interface Composite {
  score: number;
  kind: 'full' | 'partial';
}

// Only parts that are numbers count; their weights are scaled to sum to one.
export function compositeScore(parts: Record<string, unknown>): Composite | null {
  let sum = 0;
  let weights = 0;
  for (const [name, w] of Object.entries(COMPOSITE_WEIGHTS)) {
    const v = parts[name];
    if (typeof v !== 'number' || !Number.isFinite(v)) continue;
    sum += Math.min(100, Math.max(0, v)) * w;
    weights += w;
  }
  if (weights === 0) return null;
  const full = FULL_PARTS.some((p) => typeof parts[p] === 'number' && Number.isFinite(parts[p] as number));
  return { score: Math.round(sum / weights), kind: full ? 'full' : 'partial' };
}

export function scoreLabel(score: number): 'excellent' | 'good' | 'fair' | 'poor' {
  if (score >= 90) return 'excellent';
  if (score >= 75) return 'good';
  if (score >= 60) return 'fair';
  return 'poor';
}

export function scoreColour(score: number): string {
  if (score >= 80) return '#4ade80';
  if (score >= 60) return '#fbbf24';
  return '#f87171';
}

// ---- the test popup ----

// The line the popup opens on: the active cue, else the cue under the playhead, else the last
// cue that started before it.
export function popupTargetCue(cues: readonly Cue[], activeId: number | null, t: number): Cue | null {
  if (activeId != null) {
    const active = cues.find((c) => c.id === activeId);
    if (active) return active;
  }
  const under = cues.find((c) => c.start_time <= t && t < c.end_time);
  if (under) return under;
  let last: Cue | null = null;
  for (const c of cues) if (c.start_time <= t && (!last || c.start_time >= last.start_time)) last = c;
  return last;
}

const num = (v: unknown): number | undefined => (typeof v === 'number' && Number.isFinite(v) ? v : undefined);

// The local composite of a take: its own scores where it has them, plus the comparison.
export function localComposite(take: Partial<TakeScores> | null, shadow: ShadowComparison | null): Composite | null {
  return compositeScore({
    accuracy: num(take?.accuracy_score),
    fluency: num(take?.fluency_score),
    completeness: num(take?.completeness_score),
    pitch: num(shadow?.pitch?.similarity),
    timing: num(shadow?.timing),
  });
}

// The cloud comparison's answer as far as the popup reads it.
// A cloud-scored take's composite is the report's overall score (clamped and rounded); the
// accuracy it carries makes it "full". Without an overall score the parts decide.
export function cloudComposite(answer: CloudComparison | null, shadow: ShadowComparison | null): Composite | null {
  const parts = localComposite({ accuracy_score: answer?.accuracy ?? null }, shadow);
  const overall = num(answer?.report?.overall);
  if (overall == null) return parts;
  return { score: Math.round(Math.min(100, Math.max(0, overall))), kind: parts?.kind ?? 'full' };
}

// ---- dictation ----

export type TokenStatus = 'correct' | 'wrong' | 'missing' | 'extra';

export const TOKEN_COLOURS: Record<TokenStatus, string> = {
  correct: '#4ade80',
  wrong: '#f87171',
  missing: '#fbbf24',
  extra: '#a78bfa',
};

export interface TokenMark {
  text: string;
  status: TokenStatus;
  colour: string;
  // What the learner typed in place of a wrong word.
  typed?: string;
}

// The words as shown: the reference word for correct, wrong and missing words, the typed word
// for an extra one. A status the page does not know counts as wrong rather than correct.
export function dictationMarks(tokens: readonly DictationToken[] | null | undefined): TokenMark[] {
  if (!Array.isArray(tokens)) return [];
  const out: TokenMark[] = [];
  for (const tok of tokens) {
    const status: TokenStatus = (['correct', 'wrong', 'missing', 'extra'] as const).includes(tok?.status as TokenStatus)
      ? (tok.status as TokenStatus)
      : 'wrong';
    const text = (status === 'extra' ? tok.typed : tok.ref) ?? tok.typed ?? tok.ref ?? '';
    if (!text) continue;
    const mark: TokenMark = { text, status, colour: TOKEN_COLOURS[status] };
    if (status === 'wrong' && tok.typed) mark.typed = tok.typed;
    out.push(mark);
  }
  return out;
}

// ---- automatic popups ----

export interface AutoOpenInput {
  endedCue: Cue | null;
  manualSeek: boolean;
  autoPause: boolean;
  pronunciation: boolean;
  practice: boolean;
  dictation: boolean;
  segmentReplay: boolean;
  popupOpenFor: number | null;
  hiddenSpeakers: ReadonlySet<string>;
}

// The tab the popup opens in by itself when a line ended, or null when it stays shut.
export function autoOpenTab(i: AutoOpenInput): 'shadowing' | 'mock' | 'dictation' | null {
  const c = i.endedCue;
  if (!c || i.manualSeek || !i.autoPause || i.segmentReplay) return null;
  if (i.popupOpenFor === c.id || !c.text.trim()) return null;
  // With some speakers hidden, only their lines are tested.
  if (i.hiddenSpeakers.size > 0 && (c.entity_id == null || !i.hiddenSpeakers.has(c.entity_id))) return null;
  if (i.pronunciation) return 'shadowing';
  if (i.practice) return 'mock';
  if (i.dictation) return 'dictation';
  return null;
}

// The language of a take: the media's speech locale ("en-US"); its part before "-" is the
// content language.
export const contentLangOfLocale = (locale: string) => locale.split('-')[0].toLowerCase();

// ---- pitch comparison chart ----

const voiced = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v) && v !== -1;

// The polylines ("x,y x,y …") of contours drawn across the same width, each stretched to the
// full width so their shapes line up; a run of unvoiced frames breaks the line. The vertical
// range is shared by all contours (higher pitch higher up).
export function contourLines(contours: readonly (Contour | null | undefined)[], width: number, height: number): string[][] {
  const all = contours.flatMap((c) => (Array.isArray(c?.semitones) ? c.semitones.filter(voiced) : []));
  if (all.length === 0) return contours.map(() => []);
  const lo = Math.min(...all);
  const hi = Math.max(...all);
  const span = hi - lo || 1;
  return contours.map((c) => {
    const s = Array.isArray(c?.semitones) ? c.semitones : [];
    const lines: string[] = [];
    let run: string[] = [];
    const step = s.length > 1 ? width / (s.length - 1) : 0;
    s.forEach((v, i) => {
      if (!voiced(v)) {
        if (run.length > 1) lines.push(run.join(' '));
        run = [];
        return;
      }
      const y = hi === lo ? height / 2 : height - ((v - lo) / span) * height;
      run.push(`${(i * step).toFixed(1)},${y.toFixed(1)}`);
    });
    if (run.length > 1) lines.push(run.join(' '));
    return lines;
  });
}

export const similarityColour = (pct: number) => (pct >= 75 ? '#4ade80' : pct >= 50 ? '#facc15' : '#f87171');

// ---- phoneme breakdown of a cloud-scored take ----

export interface ScoredWord {
  text: string;
  // The mean accuracy of its phonemes, rounded; null without phonemes.
  score: number | null;
  // The weakest phoneme and its tip, for the word's hint.
  weakest: { ipa: string; accuracy: number; tip: string | null } | null;
}

export function scoredWords(words: readonly BreakdownWord[] | null | undefined): ScoredWord[] {
  if (!Array.isArray(words)) return [];
  return words
    .filter((w) => w && typeof w.text === 'string' && w.text)
    .map((w) => {
      const all: PhonemeScore[] = Array.isArray(w.phonemes) ? w.phonemes : [];
      const ph = all.filter((p) => p && typeof p.accuracy === 'number' && Number.isFinite(p.accuracy));
      if (ph.length === 0) return { text: w.text as string, score: null, weakest: null };
      const mean = ph.reduce((a: number, p) => a + (p.accuracy as number), 0) / ph.length;
      const low = ph.reduce((a: PhonemeScore, p) => ((p.accuracy as number) < (a.accuracy as number) ? p : a));
      return {
        text: w.text as string,
        score: Math.round(mean),
        weakest: { ipa: low.expected_ipa ?? '', accuracy: Math.round(low.accuracy as number), tip: low.tip ?? null },
      };
    });
}
