// The prosody subtitle mode's rules: which timed words belong to a line and how strongly each
// is emphasised, as a colour and a mark on its most prominent syllable.
import type { Cue } from '../../../store/types';
import type { WordTiming as TimedWord } from '../../../api/subtitles';
export type { TimedWord };

interface Syllable {
  text?: string;
  prominence?: number | null;
}

export interface EmphasisedWord {
  text: string;
  // 0 (least) to 1 (most emphasised within the line).
  emphasis: number;
  colour: string;
  // Where the emphasis mark sits along the word (0..1), or null without syllables.
  markAt: number | null;
}

// The words of a line: those whose midpoint lies inside it, by start time.
export function wordsOfCue(words: readonly TimedWord[], cue: Pick<Cue, 'start_time' | 'end_time'>): TimedWord[] {
  const a = cue.start_time * 1000;
  const b = cue.end_time * 1000;
  return words
    .filter((w) => {
      const mid = (w.start_time + w.end_time) / 2;
      return mid >= a && mid < b;
    })
    .sort((x, y) => x.start_time - y.start_time);
}

function syllablesOf(w: TimedWord): Syllable[] {
  if (!w.prosody_json) return [];
  try {
    const j = JSON.parse(w.prosody_json) as { syllables?: unknown };
    return Array.isArray(j?.syllables) ? (j.syllables as Syllable[]).filter((s) => s && typeof s === 'object') : [];
  } catch {
    return [];
  }
}

const prominence = (s: Syllable) => (typeof s.prominence === 'number' && Number.isFinite(s.prominence) ? s.prominence : null);

const LOW = [0x8e, 0xa2, 0xc4];
const HIGH = [0xff, 0xd2, 0x4a];

// The colour ramp from #8ea2c4 (no emphasis) to #ffd24a (most).
export function emphasisColour(e: number): string {
  const t = Math.min(1, Math.max(0, e));
  return (
    '#' +
    LOW.map((lo, i) =>
      Math.round(lo + (HIGH[i] - lo) * t)
        .toString(16)
        .padStart(2, '0'),
    ).join('')
  );
}

// Each word's emphasis is the highest prominence of its syllables, normalised between the lowest
// and highest of the line (0.5 when they are all equal or none is known).
export function emphasise(words: readonly TimedWord[]): EmphasisedWord[] {
  const rows = words.map((w) => {
    const syl = syllablesOf(w);
    let top: number | null = null;
    let topIndex = -1;
    syl.forEach((s, i) => {
      const p = prominence(s);
      if (p != null && (top == null || p > top)) {
        top = p;
        topIndex = i;
      }
    });
    return { w, syl, top: top as number | null, topIndex };
  });
  const known = rows.map((r) => r.top).filter((p): p is number => p != null);
  const lo = known.length ? Math.min(...known) : 0;
  const hi = known.length ? Math.max(...known) : 0;
  return rows.map(({ w, syl, top, topIndex }) => {
    const emphasis = top == null || hi === lo ? 0.5 : (top - lo) / (hi - lo);
    let markAt: number | null = null;
    if (topIndex >= 0) {
      const lengths = syl.map((s) => (typeof s.text === 'string' ? s.text.length : 0));
      const total = lengths.reduce((a, b) => a + b, 0);
      if (total > 0) {
        const before = lengths.slice(0, topIndex).reduce((a, b) => a + b, 0);
        markAt = (before + lengths[topIndex] / 2) / total;
      } else markAt = (topIndex + 0.5) / syl.length;
    }
    return { text: w.text, emphasis, colour: emphasisColour(emphasis), markAt };
  });
}
