// Matching a spoken utterance of instant shadowing to the lines around the playhead: words are
// normalised alike on both sides, the utterance is aligned locally against the nearby reference
// words, and a word diff of the aligned span gives the similarity and the line it belongs to.
import type { Cue } from '../../../store/types';

const CONTRACTIONS: Record<string, string> = {
  "i'm": 'i am',
  "you're": 'you are',
  "we're": 'we are',
  "they're": 'they are',
  "it's": 'it is',
  "that's": 'that is',
  "there's": 'there is',
  "here's": 'here is',
  "what's": 'what is',
  "who's": 'who is',
  "he's": 'he is',
  "she's": 'she is',
  "let's": 'let us',
  "i've": 'i have',
  "you've": 'you have',
  "we've": 'we have',
  "they've": 'they have',
  "i'll": 'i will',
  "you'll": 'you will',
  "he'll": 'he will',
  "she'll": 'she will',
  "we'll": 'we will',
  "they'll": 'they will',
  "it'll": 'it will',
  "i'd": 'i would',
  "you'd": 'you would',
  "he'd": 'he would',
  "she'd": 'she would',
  "we'd": 'we would',
  "they'd": 'they would',
  "can't": 'can not',
  "won't": 'will not',
  "don't": 'do not',
  "doesn't": 'does not',
  "didn't": 'did not',
  "isn't": 'is not',
  "aren't": 'are not',
  "wasn't": 'was not',
  "weren't": 'were not',
  "haven't": 'have not',
  "hasn't": 'has not',
  "hadn't": 'had not',
  "couldn't": 'could not',
  "wouldn't": 'would not',
  "shouldn't": 'should not',
  // Casual forms.
  gonna: 'going to',
  wanna: 'want to',
  gotta: 'got to',
  kinda: 'kind of',
  sorta: 'sort of',
  outta: 'out of',
  lotta: 'lot of',
  lemme: 'let me',
  gimme: 'give me',
  dunno: 'do not know',
  cuz: 'because',
  "'cause": 'because',
  "c'mon": 'come on',
  "y'all": 'you all',
  okay: 'ok',
};

const FILLERS = new Set(['um', 'uh', 'uhm', 'erm', 'mm', 'hmm', 'mhm', 'huh', 'ehm', 'eh', 'ehh']);
export const isFiller = (w: string) => FILLERS.has(w);

const ONES = [
  'zero', 'one', 'two', 'three', 'four', 'five', 'six', 'seven', 'eight', 'nine', 'ten',
  'eleven', 'twelve', 'thirteen', 'fourteen', 'fifteen', 'sixteen', 'seventeen', 'eighteen', 'nineteen',
];
const TENS = ['', '', 'twenty', 'thirty', 'forty', 'fifty', 'sixty', 'seventy', 'eighty', 'ninety'];

function below100(n: number): string[] {
  if (n < 20) return [ONES[n]];
  const t = TENS[Math.floor(n / 10)];
  return n % 10 ? [t, ONES[n % 10]] : [t];
}

function cardinal(n: number): string[] {
  if (n < 100) return below100(n);
  if (n < 1000) {
    const rest = n % 100;
    return [ONES[Math.floor(n / 100)], 'hundred', ...(rest ? below100(rest) : [])];
  }
  const rest = n % 1000;
  return [ONES[Math.floor(n / 1000)], 'thousand', ...(rest ? cardinal(rest) : [])];
}

// Numbers of one to four digits as spoken English words; 1900-2099 read as years.
export function numberWords(digits: string): string[] {
  const n = Number(digits);
  if (n >= 2000 && n <= 2009) return n === 2000 ? ['two', 'thousand'] : ['two', 'thousand', ONES[n - 2000]];
  if (n >= 1900 && n <= 2099) {
    const century = below100(Math.floor(n / 100));
    const pair = n % 100;
    if (pair === 0) return [...century, 'hundred'];
    if (pair < 10) return [...century, 'oh', ONES[pair]];
    return [...century, ...below100(pair)];
  }
  return cardinal(n);
}

// The words of a text as both sides are compared.
export function normaliseWords(text: string): string[] {
  const s = text
    .normalize('NFC')
    .replace(/[\u2018\u2019\u02bc]/g, "'")
    .replace(/%/g, ' percent ')
    .toLowerCase();
  const out: string[] = [];
  for (const piece of s.split(/[\s\-\u2010\u2011\u2012\u2013\u2014\u2015]+/u)) {
    let w = piece.replace(/[^\p{L}\p{N}']/gu, '');
    if (!(w in CONTRACTIONS)) w = w.replace(/^'+|'+$/g, '');
    if (!w) continue;
    const expanded = CONTRACTIONS[w];
    if (expanded) out.push(...expanded.split(' '));
    else if (/^\d{1,4}$/.test(w)) out.push(...numberWords(w));
    else out.push(w);
  }
  return out;
}

export interface RefWord {
  word: string;
  cueId: number;
}

// The reference words near the playhead: lines starting before it plus 15 s and no earlier than
// 75 s before it, leaving out lines that ended 15 s before it and empty ones.
export function candidateWords(cues: readonly Cue[], t: number): RefWord[] {
  const out: RefWord[] = [];
  const sorted = [...cues].sort((a, b) => a.start_time - b.start_time);
  for (const c of sorted) {
    if (c.start_time >= t + 15 || c.start_time < t - 75 || c.end_time <= t - 15) continue;
    for (const word of normaliseWords(c.text ?? '')) out.push({ word, cueId: c.id });
  }
  return out;
}

// The best-scoring local alignment (match +2, mismatch -1, gap -1): the reference and
// utterance ranges [start, end) it covers, or null when nothing matches.
export function localAlign(ref: readonly string[], utt: readonly string[]) {
  const n = ref.length;
  const m = utt.length;
  const H = Array.from({ length: n + 1 }, () => new Int32Array(m + 1));
  let best = 0;
  let bi = 0;
  let bj = 0;
  for (let i = 1; i <= n; i++) {
    for (let j = 1; j <= m; j++) {
      const diag = H[i - 1][j - 1] + (ref[i - 1] === utt[j - 1] ? 2 : -1);
      const v = Math.max(0, diag, H[i - 1][j] - 1, H[i][j - 1] - 1);
      H[i][j] = v;
      if (v > best) {
        best = v;
        bi = i;
        bj = j;
      }
    }
  }
  if (best === 0) return null;
  let i = bi;
  let j = bj;
  while (i > 0 && j > 0 && H[i][j] > 0) {
    const v = H[i][j];
    if (v === H[i - 1][j - 1] + (ref[i - 1] === utt[j - 1] ? 2 : -1)) {
      i--;
      j--;
    } else if (v === H[i - 1][j] - 1) i--;
    else j--;
  }
  return { refStart: i, refEnd: bi, uttStart: j, uttEnd: bj, score: best };
}

export type RefStatus = 'correct' | 'wrong' | 'missing';
export type UttStatus = 'correct' | 'wrong' | 'extra' | 'filler' | 'retry';

export interface WordDiff {
  ref: { word: string; status: RefStatus }[];
  utt: { word: string; status: UttStatus }[];
}

// A longest-common-subsequence diff; between two common words, unmatched reference and utterance
// words pair up as wrong, the rest are missing (reference) or extra (utterance). Fillers and an
// immediate repeat of the previous spoken word (a retry) take no part.
export function wordDiff(ref: readonly string[], uttAll: readonly string[]): WordDiff {
  const utt: { word: string; status: UttStatus }[] = uttAll.map((w, k) => ({
    word: w,
    status: isFiller(w) ? 'filler' : k > 0 && uttAll[k - 1] === w ? 'retry' : 'extra',
  }));
  const idx = utt.map((u, k) => (u.status === 'extra' ? k : -1)).filter((k) => k >= 0);
  const u = idx.map((k) => uttAll[k]);
  const n = ref.length;
  const m = u.length;
  const L = Array.from({ length: n + 1 }, () => new Int32Array(m + 1));
  for (let i = n - 1; i >= 0; i--)
    for (let j = m - 1; j >= 0; j--) L[i][j] = ref[i] === u[j] ? L[i + 1][j + 1] + 1 : Math.max(L[i + 1][j], L[i][j + 1]);
  const out: WordDiff = { ref: ref.map((word) => ({ word, status: 'missing' as RefStatus })), utt };
  let i = 0;
  let j = 0;
  let pendRef: number[] = [];
  let pendUtt: number[] = [];
  const flush = () => {
    const k = Math.min(pendRef.length, pendUtt.length);
    for (let x = 0; x < k; x++) {
      out.ref[pendRef[x]].status = 'wrong';
      utt[idx[pendUtt[x]]].status = 'wrong';
    }
    pendRef = [];
    pendUtt = [];
  };
  while (i < n && j < m) {
    if (ref[i] === u[j]) {
      flush();
      out.ref[i].status = 'correct';
      utt[idx[j]].status = 'correct';
      i++;
      j++;
    } else if (L[i + 1][j] >= L[i][j + 1]) pendRef.push(i++);
    else pendUtt.push(j++);
  }
  while (i < n) pendRef.push(i++);
  while (j < m) pendUtt.push(j++);
  flush();
  return out;
}

export interface ShadowMatch {
  cueId: number;
  similarity: number;
  accuracy: number;
  diff: WordDiff;
}

// The line a spoken utterance shadows and how well, or null when it records nothing: fewer than
// two words that are not fillers, no alignment, or a similarity below 0.35.
export function matchUtterance(text: string, cues: readonly Cue[], t: number): ShadowMatch | null {
  const uttAll = normaliseWords(text);
  const spoken = uttAll.filter((w) => !isFiller(w));
  if (spoken.length < 2) return null;
  const refs = candidateWords(cues, t);
  if (refs.length === 0) return null;
  const al = localAlign(
    refs.map((r) => r.word),
    spoken,
  );
  if (!al) return null;
  let lo = Math.max(0, al.refStart - Math.min(3, al.uttStart));
  let hi = Math.min(refs.length, al.refEnd + Math.min(3, spoken.length - al.uttEnd));
  let diff = wordDiff(
    refs.slice(lo, hi).map((r) => r.word),
    uttAll,
  );
  // Reference words missing at either end were never said: trim them and compare again.
  let a = 0;
  let b = diff.ref.length;
  while (a < b && diff.ref[a].status === 'missing') a++;
  while (b > a && diff.ref[b - 1].status === 'missing') b--;
  if (a > 0 || b < diff.ref.length) {
    lo += a;
    hi = lo + (b - a);
    diff = wordDiff(
      refs.slice(lo, hi).map((r) => r.word),
      uttAll,
    );
  }
  const span = refs.slice(lo, hi);
  if (span.length === 0) return null;
  const correct = diff.ref.filter((r) => r.status === 'correct').length;
  const said = diff.utt.filter((w) => w.status !== 'filler' && w.status !== 'retry').length;
  const similarity = correct / Math.max(span.length, said);
  if (similarity < 0.35) return null;
  // The line that gives the span most words; the earlier one on a tie.
  const counts = new Map<number, number>();
  for (const r of span) counts.set(r.cueId, (counts.get(r.cueId) ?? 0) + 1);
  let cueId = span[0].cueId;
  for (const [id, c] of counts) if (c > (counts.get(cueId) ?? 0)) cueId = id;
  return { cueId, similarity, accuracy: Math.round(similarity * 100), diff };
}
