import { describe, expect, it } from 'vitest';
import { streakRecord } from '../../test/records';
import { fillDays, mascotTips, readCardStats, readProgress } from './statsRules';

describe('statistics answers', () => {
  it('reads broken or missing fields as empty and names sentence cards by their text', () => {
    const s = readCardStats({ total: 2, matureCount: 'x', heatmap: [{ day: '2026-12-01', count: 3 }, { count: 1 }], recentCards: [{ cardId: 'a', text: 'Hi there.' }, null] });
    expect(s.total).toBe(2);
    expect(s.states.find((x) => x.key === 'mature')?.count).toBe(0);
    expect(s.heatmap).toEqual([{ day: '2026-12-01', count: 3 }]);
    expect(s.recent).toEqual([{ cardId: 'a', label: 'Hi there.', state: 'new' }]);
    expect(readCardStats(null).intervals).toEqual([]);
  });

  it('fills every day of the range, oldest first', () => {
    const days = fillDays([{ day: '2026-12-18', count: 4 }], 3, Date.UTC(2026, 11, 19, 10));
    expect(days).toEqual([
      { day: '2026-12-17', count: 0 },
      { day: '2026-12-18', count: 4 },
      { day: '2026-12-19', count: 0 },
    ]);
  });
});

describe('progress', () => {
  const progression = {
    xp: 300,
    level: 2,
    levelProgress: 1.7,
    badges: [
      { id: 'streak_7', earned: true, progress: 7, threshold: 7 },
      { id: 'streak_30', earned: false, progress: 7, threshold: 30 },
      { id: 'pron_10', earned: false, progress: 9, threshold: 10 },
      { id: 'reviews_100', earned: false, progress: 50, threshold: 100 },
      { id: 'watch_1h', earned: false, progress: 0, threshold: 3_600_000 },
    ],
    rewards: { challenges: [{ id: 'review_cards', progress: 20, target: 15, completed: true }, { id: 'mystery', progress: 0, target: 1 }], freezeBalance: 1 },
  };

  it('shows the earned badges and the three closest to being earned, and keeps unknown challenges', () => {
    const f = readProgress(progression as never);
    expect(f.levelProgress).toBe(1);
    expect(f.earned.map((b) => b.id)).toEqual(['streak_7']);
    expect(f.upNext.map((b) => b.id)).toEqual(['pron_10', 'reviews_100', 'streak_30']);
    expect(f.challenges.map((c) => [c.id, c.key, c.completed])).toEqual([
      ['review_cards', 'dash_ch_review_cards', true],
      ['mystery', null, false],
    ]);
  });

  it.each([
    ['no streak yet', null, 'dash_tip_start_streak'],
    ['a streak with today unfinished', streakRecord({ streakDays: 3, todayCount: 2, dailyGoal: 10, goalMetToday: false }), 'dash_tip_keep_streak'],
    ['today done', streakRecord({ streakDays: 3, todayCount: 12, dailyGoal: 10, goalMetToday: true }), 'dash_tip_challenge'],
  ])('the first tip for %s', (_name, streak, tip) => {
    expect(mascotTips(readProgress(progression as never), streak)[0]).toBe(tip);
  });
});
