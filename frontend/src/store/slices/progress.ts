// The streak and the progression with its celebration queue, reward notices and freeze
// announcements. One slice: setting the goal invalidates streak answers in flight.
import type { UiLang } from '../../i18n/languages';
import { plural, t } from '../../i18n/t';
import { formatDate } from '../../i18n/format';
import { isPlainObject, localDay } from '../storage';
import type { CelebrationItem, Progression, Reward, Streak } from '../types';
import type { SliceCreator } from './context';

export interface ProgressSlice {
  streak: Streak | null;
  refreshStreak(): Promise<void>;
  accrueWatch(videoId: number, activeMs: number): Promise<boolean>;
  setDailyGoal(goal: number): Promise<void>;
  progression: Progression | null;
  celebrationQueue: CelebrationItem[];
  refreshProgression(): Promise<void>;
  markCelebrated(ids: string[]): Promise<void>;
  dequeueCelebration(): void;
  markDailyCompleteCelebrated(day: string): Promise<void>;
}

function metaOf(meta: unknown): Record<string, unknown> {
  if (isPlainObject(meta)) return meta;
  if (typeof meta === 'string') {
    try {
      const v = JSON.parse(meta);
      return isPlainObject(v) ? v : {};
    } catch {
      return {};
    }
  }
  return {};
}

export function rewardNoticeText(lang: UiLang, r: Reward): string | null {
  const meta = metaOf(r.meta);
  switch (r.kind) {
    case 'lucky':
      return t(lang, 'reward_lucky', { xp: r.xpDelta, m: String(meta.mult ?? '') });
    case 'challenge':
      return t(lang, 'reward_challenge', { xp: r.xpDelta });
    case 'goal_jackpot':
      return t(lang, 'reward_goal_jackpot', { xp: r.xpDelta });
    case 'pr':
      return r.refKey === 'best_shadow_score'
        ? t(lang, 'reward_pr_shadow', { v: String(meta.value ?? '') })
        : t(lang, 'reward_pr_xp', { v: String(meta.value ?? '') });
    default:
      return null;
  }
}

// The items that a new progression adds to the celebration queue.
export function extendCelebrationQueue(
  queue: CelebrationItem[],
  previous: Progression | null,
  next: Progression,
): CelebrationItem[] {
  const out = [...queue];
  const pending = (next.badges ?? []).filter((b) => b.earned && !b.celebratedAt).map((b) => b.id);
  if (next.introPending) {
    if (pending.length > 0 && !out.some((i) => i.kind === 'intro')) out.push({ kind: 'intro', ids: pending });
  } else {
    for (const id of pending) {
      if (!out.some((i) => i.kind === 'badge' && i.id === id)) out.push({ kind: 'badge', id });
    }
  }
  if (previous && next.level > previous.level) out.push({ kind: 'level', level: next.level });
  return out;
}

export const createProgressSlice: SliceCreator<ProgressSlice> = ({ set, get, api, now, log }) => {
  let streakSeq = 0;
  let goalSeq = 0;
  let progressionSeq = 0;
  let newestRewardId: number | null = null;

  const applyStreak = (next: Streak) => {
    const prev = get().streak;
    set({ streak: next });
    if (prev && !prev.goalMetToday && next.goalMetToday) {
      get().notify(plural(get().uiLang, 'streak_goal_reached', next.streakDays, { n: next.streakDays }), 'success');
    }
  };

  const todayOf = () => localDay(new Date(now()));

  // Reward notices, the daily-complete celebration and the freeze announcements of a
  // progression that has just been stored.
  const afterProgression = async (p: Progression) => {
    const recent = p.rewards?.recent ?? [];
    const today = todayOf();
    const maxId = recent.reduce((m, r) => Math.max(m, r.id), -Infinity);
    if (newestRewardId == null) {
      newestRewardId = Number.isFinite(maxId) ? maxId : 0;
    } else {
      const seen = newestRewardId;
      for (const r of [...recent].sort((a, b) => a.id - b.id)) {
        if (r.id <= seen || r.day !== today) continue;
        const text = rewardNoticeText(get().uiLang, r);
        if (text) get().notify(text, 'reward');
      }
      if (Number.isFinite(maxId) && maxId > seen) newestRewardId = maxId;
    }

    const done = recent.find((r) => r.kind === 'daily_complete' && r.day === today);
    if (done && !get().celebrationQueue.some((i) => i.kind === 'daily_complete')) {
      try {
        const celebrated = await api.settings.settingGet({ key: 'daily_complete_celebrated' });
        if (celebrated !== today && !get().celebrationQueue.some((i) => i.kind === 'daily_complete')) {
          const freeze = metaOf(done.meta).freeze;
          set({
            celebrationQueue: [
              ...get().celebrationQueue,
              { kind: 'daily_complete', day: today, xp: done.xpDelta, freeze: typeof freeze === 'string' ? freeze : 'none' },
            ],
          });
        }
      } catch (e) {
        log('daily_complete_celebrated read failed:', e);
      }
    }

    const freezes = recent.filter((r) => r.kind === 'freeze_consume');
    if (freezes.length > 0) {
      let announced: string[];
      try {
        const raw = await api.settings.settingGet({ key: 'freeze_saves_announced' });
        const parsed = raw ? JSON.parse(raw) : [];
        announced = Array.isArray(parsed) ? parsed.filter((d): d is string => typeof d === 'string') : [];
      } catch {
        return;
      }
      let changed = false;
      for (const r of freezes) {
        if (announced.includes(r.day)) continue;
        announced.push(r.day);
        changed = true;
        get().notify(t(get().uiLang, 'reward_freeze_saved', { day: formatDate(get().uiLang, r.day, 'dayMonth') }), 'reward');
      }
      if (changed) {
        try {
          await api.settings.settingSet({ key: 'freeze_saves_announced', value: JSON.stringify(announced) });
        } catch (e) {
          log('freeze_saves_announced write failed:', e);
        }
      }
    }
  };

  return {
    streak: null,
    refreshStreak: async () => {
      const seq = ++streakSeq;
      try {
        const st = await api.study.streakStatus();
        if (seq === streakSeq) applyStreak(st);
      } catch (e) {
        log('streak_status failed:', e);
      }
    },
    accrueWatch: async (videoId, activeMs) => {
      const seq = ++streakSeq;
      try {
        const st = await api.study.watchAccrue({ videoId, activeMs });
        if (seq === streakSeq) applyStreak(st);
        return true;
      } catch (e) {
        log('watch_accrue failed:', e);
        return false;
      }
    },
    setDailyGoal: async (goal) => {
      const clamped = Math.min(999, Math.max(1, Math.round(goal)));
      const mine = ++goalSeq;
      streakSeq++;
      try {
        const st = await api.study.streakSetGoal({ goal: clamped });
        if (mine === goalSeq) set({ streak: st });
      } catch (e) {
        get().notify(String(e));
      }
    },

    progression: null,
    celebrationQueue: [],
    refreshProgression: async () => {
      const seq = ++progressionSeq;
      let p: Progression;
      try {
        p = await api.study.progressionStatus();
      } catch (e) {
        log('progression_status failed:', e);
        return;
      }
      if (seq !== progressionSeq) return;
      set({
        celebrationQueue: extendCelebrationQueue(get().celebrationQueue, get().progression, p),
        progression: p,
      });
      await afterProgression(p);
    },
    markCelebrated: async (ids) => {
      const p = await api.study.badgesMarkCelebrated({ ids });
      progressionSeq++;
      set({ progression: p });
      await afterProgression(p);
    },
    dequeueCelebration: () => set({ celebrationQueue: get().celebrationQueue.slice(1) }),
    markDailyCompleteCelebrated: async (day) => {
      await api.settings.settingSet({ key: 'daily_complete_celebrated', value: day });
    },
  };
};
