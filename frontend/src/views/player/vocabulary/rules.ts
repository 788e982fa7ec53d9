// The Vocabulary tab's pure rules: the fallback reason of a word analysis, word sorting, and the
// status of a card in "My cards".

export interface VocabWord {
  text: string;
  count: number;
  first_start_time?: number;
  pos?: string | null;
  is_phrase?: boolean;
}

export const CEFR_RANK: Record<string, number> = { a1: 1, a2: 2, b1: 3, b2: 4, c1: 5, c2: 6 };
const rank = (level: string | undefined) => (level ? (CEFR_RANK[level.toLowerCase()] ?? 7) : 0);

// By difficulty: the harder level first (words without a level last), then by frequency.
export function sortWords(words: readonly VocabWord[], by: 'frequency' | 'difficulty', levels: Record<string, string>): VocabWord[] {
  const out = [...words];
  out.sort((a, b) => {
    if (by === 'difficulty') {
      const d = rank(levels[b.text]) - rank(levels[a.text]);
      if (d !== 0) return d;
    }
    return b.count - a.count || a.text.localeCompare(b.text);
  });
  return out;
}

export const FALLBACK_KEYS: Record<string, string> = {
  offline: 'voc_fallback_offline',
  not_configured: 'voc_fallback_unavailable',
  not_signed_in: 'voc_fallback_sign_in',
  auth: 'voc_fallback_expired',
  api_error: 'voc_fallback_error',
};

export interface ListedCard {
  cardId: string;
  targetWord: string;
  intervalDays?: number;
  lastReviewMs?: number | null;
}

const DAY_MS = 86_400_000;

// "New" before the first review, "Due" once the interval has passed, else "D+{days}" to go.
export function cardStatus(c: ListedCard, nowMs: number): { key: 'voc_status_new' | 'voc_status_due' | 'voc_status_days'; days?: number } {
  if (c.lastReviewMs == null) return { key: 'voc_status_new' };
  const due = c.lastReviewMs + (c.intervalDays ?? 0) * DAY_MS;
  if (due <= nowMs) return { key: 'voc_status_due' };
  return { key: 'voc_status_days', days: Math.ceil((due - nowMs) / DAY_MS) };
}
