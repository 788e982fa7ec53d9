// What the Vocabulary, Sentences and Progress tabs read from the back end's answers.
import { formatDate } from '../../i18n/format';
import type { Badge, Progression, Streak } from '../../store/types';

const num = (v: unknown): number => (typeof v === 'number' && Number.isFinite(v) ? v : 0);
const obj = (v: unknown): Record<string, unknown> => (v && typeof v === 'object' && !Array.isArray(v) ? (v as Record<string, unknown>) : {});
const list = (v: unknown): Record<string, unknown>[] => (Array.isArray(v) ? v.filter((x) => x && typeof x === 'object') : []);

export interface DayCount {
  day: string;
  count: number;
}
export interface Bin {
  x: number;
  count: number;
}

export type StateKey = 'new' | 'learning' | 'young' | 'mature' | 'relearning';

export interface CardStats {
  total: number;
  dueNow: number;
  todayReviewed: number;
  states: { key: StateKey; count: number }[];
  dailyReviews: DayCount[];
  dailyAdded: DayCount[];
  heatmap: DayCount[];
  intervals: Bin[];
  stability: Bin[];
  difficulty: Bin[];
  recent: { cardId: string; label: string; state: StateKey }[];
}

// A card's stored learning state ("New", "Learning", "Review", "Relearning") as the states chart
// counts it: a card in review is young below 21 days' interval and mature from there. A state
// this page does not know counts as new.
export function stateKeyOf(learningState: unknown, intervalDays: unknown): StateKey {
  switch (learningState) {
    case 'Learning':
      return 'learning';
    case 'Relearning':
      return 'relearning';
    case 'Review':
      return num(intervalDays) >= 21 ? 'mature' : 'young';
    default:
      return 'new';
  }
}

const days = (v: unknown): DayCount[] => list(v).filter((d) => typeof d.day === 'string').map((d) => ({ day: d.day as string, count: num(d.count) }));
const bins = (v: unknown): Bin[] => list(v).map((b) => ({ x: num(b.x), count: num(b.count) }));

// `vocab_get_stats` and `sentence_get_stats` answer the same shape; word cards name their word,
// sentence cards their text.
export function readCardStats(v: unknown): CardStats {
  const r = obj(v);
  return {
    total: num(r.total),
    dueNow: num(r.dueNow),
    todayReviewed: num(r.todayReviewed),
    states: [
      { key: 'new', count: num(r.newCount) },
      { key: 'learning', count: num(r.learningCount) },
      { key: 'young', count: num(r.youngCount) },
      { key: 'mature', count: num(r.matureCount) },
      { key: 'relearning', count: num(r.relearningCount) },
    ],
    dailyReviews: days(r.dailyReviews),
    dailyAdded: days(r.dailyAdded),
    heatmap: days(r.heatmap),
    intervals: bins(r.intervalHistogram),
    stability: bins(r.stabilityHistogram),
    difficulty: bins(r.difficultyHistogram),
    recent: list(r.recentCards).map((c) => ({
      cardId: String(c.cardId ?? ''),
      label: String(c.targetWord ?? c.text ?? ''),
      state: stateKeyOf(c.learningState, c.intervalDays),
    })),
  };
}

export function matureCount(s: CardStats): number {
  return s.states.find((x) => x.key === 'mature')?.count ?? 0;
}

// Each day of the range, oldest first, with 0 where the back end sent none, so the charts keep
// one bar per day.
export function fillDays(data: DayCount[], rangeDays: number, todayMs: number): DayCount[] {
  const counts = new Map(data.map((d) => [d.day, d.count]));
  const out: DayCount[] = [];
  for (let i = rangeDays - 1; i >= 0; i--) {
    const day = new Date(todayMs - i * 86_400_000).toISOString().slice(0, 10);
    out.push({ day, count: counts.get(day) ?? 0 });
  }
  return out;
}

// A chart's rows with each day written as the interface language writes a day and month, for
// the axis and the tooltip.
export function withDayLabels<T extends { day: string }>(rows: T[], lang: string): (T & { label: string })[] {
  return rows.map((r) => ({ ...r, label: formatDate(lang, r.day, 'dayMonth') }));
}

export const CHALLENGE_KEYS: Record<string, string> = {
  shadow_lines: 'dash_ch_shadow_lines',
  pron_score: 'dash_ch_pron_score',
  review_cards: 'dash_ch_review_cards',
  dictation: 'dash_ch_dictation',
  new_video: 'dash_ch_new_video',
  earn_xp: 'dash_ch_earn_xp',
  watch_minutes: 'dash_ch_watch_minutes',
};

export interface Challenge {
  id: string;
  key: string | null;
  progress: number;
  target: number;
  completed: boolean;
}

export interface ProgressFigures {
  xp: number;
  level: number;
  levelProgress: number;
  sources: { key: 'pron' | 'dictation' | 'reviews' | 'watch' | 'instant' | 'bonus'; xp: number }[];
  earned: Badge[];
  upNext: (Badge & { progress: number; threshold: number })[];
  challenges: Challenge[];
  freezes: number;
  bestDailyXp: number;
  bestShadowScore: number | null;
}

export function readProgress(p: Progression | null): ProgressFigures {
  const r = obj(p);
  const src = obj(r.xpBySource);
  const rewards = obj(r.rewards);
  const badges = list(r.badges).map((b) => ({
    id: String(b.id ?? ''),
    earned: b.earned === true,
    celebratedAt: (b.celebratedAt ?? null) as Badge['celebratedAt'],
    progress: num(b.progress),
    threshold: num(b.threshold),
  }));
  const ratio = (b: { progress: number; threshold: number }) => (b.threshold > 0 ? b.progress / b.threshold : 0);
  return {
    xp: num(r.xp),
    level: num(r.level),
    levelProgress: Math.min(1, Math.max(0, num(r.levelProgress))),
    sources: (['pron', 'dictation', 'reviews', 'watch', 'instant', 'bonus'] as const).map((key) => ({ key, xp: num(src[key]) })),
    earned: badges.filter((b) => b.earned),
    // The three closest to being earned.
    upNext: badges
      .filter((b) => !b.earned)
      .sort((a, b) => ratio(b) - ratio(a))
      .slice(0, 3),
    challenges: list(rewards.challenges).map((c) => {
      const id = String(c.id ?? '');
      return { id, key: CHALLENGE_KEYS[id] ?? null, progress: num(c.progress), target: num(c.target), completed: c.completed === true };
    }),
    freezes: num(rewards.freezeBalance),
    bestDailyXp: num(rewards.bestDailyXp),
    bestShadowScore: typeof rewards.bestShadowScore === 'number' ? rewards.bestShadowScore : null,
  };
}

// The mascot's tips for the learner's state, most pressing first.
export function mascotTips(f: ProgressFigures, streak: Streak | null): string[] {
  const tips: string[] = [];
  const today = num(streak?.todayCount);
  const goal = num(streak?.dailyGoal) || 10;
  if (!streak || num(streak.streakDays) === 0) tips.push('dash_tip_start_streak');
  else if (!streak.goalMetToday && today < goal) tips.push('dash_tip_keep_streak');
  const open = f.challenges.find((c) => !c.completed);
  if (open) tips.push('dash_tip_challenge');
  if (f.freezes === 0) tips.push('dash_tip_freeze');
  if (f.sources.find((s) => s.key === 'pron')?.xp === 0) tips.push('dash_tip_shadow');
  tips.push('dash_tip_review', 'dash_tip_dictation');
  return tips;
}
